// Value types of the mesh math: packed float records, rotations and column-major matrices.
#pragma once

namespace mu {

template <class T>
struct tvec2 {
    T x, y;
    friend bool operator==(const tvec2&, const tvec2&) = default;
};

template <class T>
struct tvec3 {
    T x, y, z;
    friend bool operator==(const tvec3&, const tvec3&) = default;
};

template <class T>
struct tvec4 {
    T x, y, z, w;
    friend bool operator==(const tvec4&, const tvec4&) = default;
};

using float2 = tvec2<float>;
using float3 = tvec3<float>;
using float4 = tvec4<float>;

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16,
              "arrays of records are packed");

// Rotation as a unit quaternion, vector part first; the identity is (0, 0, 0, 1).
struct Quaternion {
    float x, y, z, w;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

// 4x4 transform, column-major: element (column c, row r) is m[c * 4 + r]; the translation is
// m[12..14], and a point p maps to M * (p, 1).
struct Matrix4x4 {
    float m[16];

    float& at(int column, int row) { return m[column * 4 + row]; }
    float at(int column, int row) const { return m[column * 4 + row]; }

    static constexpr Matrix4x4 identity() {
        return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    friend bool operator==(const Matrix4x4&, const Matrix4x4&) = default;
};

static_assert(sizeof(Quaternion) == 16 && sizeof(Matrix4x4) == 64);

}  // namespace mu
