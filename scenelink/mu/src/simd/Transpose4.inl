// 4x4 transpose of the floats in every 128-bit lane of four vectors: rows a b c d (for example
// four records x y z w) become columns (x, y, z and w vectors), and the same steps turn columns
// back into rows. Included by a build's vector primitives after vshuffle.

inline void transpose4(VF& a, VF& b, VF& c, VF& d) {
    const VF ab0 = vshuffle<_MM_SHUFFLE(1, 0, 1, 0)>(a, b);  // a0 a1 b0 b1
    const VF ab1 = vshuffle<_MM_SHUFFLE(3, 2, 3, 2)>(a, b);  // a2 a3 b2 b3
    const VF cd0 = vshuffle<_MM_SHUFFLE(1, 0, 1, 0)>(c, d);
    const VF cd1 = vshuffle<_MM_SHUFFLE(3, 2, 3, 2)>(c, d);
    a = vshuffle<_MM_SHUFFLE(2, 0, 2, 0)>(ab0, cd0);  // a0 b0 c0 d0
    b = vshuffle<_MM_SHUFFLE(3, 1, 3, 1)>(ab0, cd0);
    c = vshuffle<_MM_SHUFFLE(2, 0, 2, 0)>(ab1, cd1);
    d = vshuffle<_MM_SHUFFLE(3, 1, 3, 1)>(ab1, cd1);
}
