// Matrix inversion and the heading-pitch-bank rotation conversions.
#include "host/Types.h"

#include <cmath>

namespace host {

Float Length(const Vector& v) {
    return std::sqrt(Dot(v, v));
}

Matrix Invert(const Matrix& m) {
    const Float det = Dot(m.v1, Cross(m.v2, m.v3));
    if (det == 0.0)
        return Matrix{};
    // Rows of the inverse 3x3 part are the cross products of the axes divided by the determinant.
    const Vector r1 = Cross(m.v2, m.v3) * (1.0 / det);
    const Vector r2 = Cross(m.v3, m.v1) * (1.0 / det);
    const Vector r3 = Cross(m.v1, m.v2) * (1.0 / det);
    Matrix inv;
    inv.v1 = {r1.x, r2.x, r3.x};
    inv.v2 = {r1.y, r2.y, r3.y};
    inv.v3 = {r1.z, r2.z, r3.z};
    inv.off = -inv.TransformDirection(m.off);
    return inv;
}

Matrix HPBToMatrix(const Vector& hpb, Int32 /*order*/) {
    const Float ch = std::cos(hpb.x), sh = std::sin(hpb.x);
    const Float cp = std::cos(hpb.y), sp = std::sin(hpb.y);
    const Float cb = std::cos(hpb.z), sb = std::sin(hpb.z);
    Matrix m;
    m.v1 = {cb * ch - sb * sp * sh, sb * cp, -cb * sh - sb * sp * ch};
    m.v2 = {-sb * ch - cb * sp * sh, cb * cp, sb * sh - cb * sp * ch};
    m.v3 = {cp * sh, sp, cp * ch};
    return m;
}

Vector MatrixToHPB(const Matrix& m, Int32 /*order*/) {
    auto unit = [](const Vector& v) {
        const Float len = Length(v);
        return len == 0.0 ? v : v * (1.0 / len);
    };
    const Vector x = unit(m.v1), y = unit(m.v2), z = unit(m.v3);
    // atan2 keeps the pitch well conditioned near the poles, where asin is not.
    const Float pitch = std::atan2(z.y, std::hypot(z.x, z.z));
    if (std::hypot(x.y, y.y) < 1e-12) {
        // Looking straight up or down: heading and bank turn about the same axis.
        return {std::atan2(-x.z, x.x), pitch, 0.0};
    }
    return {std::atan2(z.x, z.z), pitch, std::atan2(x.y, y.y)};
}

}  // namespace host
