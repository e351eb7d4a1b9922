// Basic value types of the host stand-in: integers, reals, 3-vectors and affine matrices.
#pragma once

#include <cstdint>

namespace host {

using Int32 = std::int32_t;
using Int64 = std::int64_t;
using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using Float = double;
using Bool = bool;

// The id the host gives a four-letter code of a message, setting or device ("drcl").
constexpr Int32 HostCode(const char (&code)[5]) {
    return static_cast<Int32>((static_cast<UInt32>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<UInt32>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<UInt32>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<UInt32>(static_cast<unsigned char>(code[3])));
}

// A 3-vector of doubles (positions, directions, colours).
struct Vector {
    Float x = 0.0;
    Float y = 0.0;
    Float z = 0.0;

    constexpr Vector() = default;
    constexpr Vector(Float ax, Float ay, Float az) : x(ax), y(ay), z(az) {}
    constexpr explicit Vector(Float all) : x(all), y(all), z(all) {}

    constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector operator-() const { return {-x, -y, -z}; }
    constexpr Vector operator*(Float s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Vector&) const = default;
    Vector& operator+=(const Vector& o) { return *this = *this + o; }
};

// A pair of doubles (texture scales and offsets of node graphs).
struct Vector2 {
    Float x = 0.0;
    Float y = 0.0;

    constexpr Vector2() = default;
    constexpr Vector2(Float ax, Float ay) : x(ax), y(ay) {}
    constexpr bool operator==(const Vector2&) const = default;
};

constexpr Float Dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Float Length(const Vector& v);

// An affine transform: a point p maps to off + p.x * v1 + p.y * v2 + p.z * v3.
struct Matrix {
    Vector off;
    Vector v1{1.0, 0.0, 0.0};
    Vector v2{0.0, 1.0, 0.0};
    Vector v3{0.0, 0.0, 1.0};

    constexpr bool operator==(const Matrix&) const = default;

    constexpr Vector operator*(const Vector& p) const {
        return off + v1 * p.x + v2 * p.y + v3 * p.z;
    }
    // Applies only the three axes (directions).
    constexpr Vector TransformDirection(const Vector& d) const {
        return v1 * d.x + v2 * d.y + v3 * d.z;
    }
    // this x other: other is applied first.
    constexpr Matrix operator*(const Matrix& o) const {
        return {*this * o.off, TransformDirection(o.v1), TransformDirection(o.v2),
                TransformDirection(o.v3)};
    }
};

// The inverse transform; a singular matrix inverts to the identity.
Matrix Invert(const Matrix& m);

// Rotation orders; only the heading-pitch-bank order is supported.
constexpr Int32 ROTATIONORDER_HPB = 6;

// Heading turns about the Y axis, pitch about the X axis, bank about the Z axis; the matrix is
// heading x pitch x bank. Angles in radians. HPBToMatrix and MatrixToHPB are exact inverses for
// heading and bank in (-pi, pi] and pitch in [-pi/2, pi/2]; at the poles the bank reads as 0.
Matrix HPBToMatrix(const Vector& hpb, Int32 order = ROTATIONORDER_HPB);
Vector MatrixToHPB(const Matrix& m, Int32 order = ROTATIONORDER_HPB);

}  // namespace host
