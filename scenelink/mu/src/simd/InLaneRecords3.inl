// W float3 records to x, y and z vectors and back, for builds whose loadChunks3 and
// storeChunks3 arrange the records four to a 128-bit lane. Included by such a build's vector
// primitives after vshuffle and vblend.

// Four records per 128-bit lane, deinterleaved to x, y and z (and back). Within a lane, the
// chunks hold m0 = x0 y0 z0 x1, m1 = y1 z1 x2 y2, m2 = z2 x3 y3 z3; blending them gives
// x0 x3 x2 x1, y1 y0 y3 y2 and z2 z1 z0 z3, and one permute each restores the order (every
// permute is its own inverse, so the way back is the same steps reversed).
inline void deinterleave3(VF m0, VF m1, VF m2, VF& x, VF& y, VF& z) {
    const VF xs = vblend<0b0100>(vblend<0b0010>(m0, m2), m1);
    const VF ys = vblend<0b0100>(vblend<0b0010>(m1, m0), m2);
    const VF zs = vblend<0b0100>(vblend<0b0010>(m2, m1), m0);
    x = vshuffle<_MM_SHUFFLE(1, 2, 3, 0)>(xs, xs);
    y = vshuffle<_MM_SHUFFLE(2, 3, 0, 1)>(ys, ys);
    z = vshuffle<_MM_SHUFFLE(3, 0, 1, 2)>(zs, zs);
}
inline void interleave3(VF x, VF y, VF z, VF& m0, VF& m1, VF& m2) {
    const VF xs = vshuffle<_MM_SHUFFLE(1, 2, 3, 0)>(x, x);
    const VF ys = vshuffle<_MM_SHUFFLE(2, 3, 0, 1)>(y, y);
    const VF zs = vshuffle<_MM_SHUFFLE(3, 0, 1, 2)>(z, z);
    m0 = vblend<0b0100>(vblend<0b0010>(xs, ys), zs);
    m1 = vblend<0b0100>(vblend<0b0010>(ys, zs), xs);
    m2 = vblend<0b0100>(vblend<0b0010>(zs, xs), ys);
}
inline void loadRecords3(const float* p, VF& x, VF& y, VF& z) {
    VF m0, m1, m2;
    loadChunks3(p, m0, m1, m2);
    deinterleave3(m0, m1, m2, x, y, z);
}
inline void storeRecords3(float* p, VF x, VF y, VF z) {
    VF m0, m1, m2;
    interleave3(x, y, z, m0, m1, m2);
    storeChunks3(p, m0, m1, m2);
}
