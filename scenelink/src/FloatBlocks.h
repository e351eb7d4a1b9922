// Per-component tests and blends of the scene model's float records (vectors, pairs, quaternions,
// matrices and single floats), shared by the entity kinds.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace ms::detail {

inline constexpr float kNearEnough = 0.0001f;

template <class Block>
concept FloatBlock = std::is_trivially_copyable_v<Block> && sizeof(Block) % sizeof(float) == 0;

template <FloatBlock Block>
constexpr std::size_t floatCount() {
    return sizeof(Block) / sizeof(float);
}

template <FloatBlock Block>
const float* floatsOf(const Block& block) {
    return reinterpret_cast<const float*>(&block);
}

// Announced unless every component is +infinity or NaN (the "not set" marks).
template <FloatBlock Block>
bool isSet(const Block& block) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float* c = floatsOf(block);
    for (std::size_t i = 0; i < floatCount<Block>(); ++i) {
        if (c[i] != kInf && !std::isnan(c[i]))
            return true;
    }
    return false;
}

// Every component within kNearEnough; a NaN difference counts as near.
template <FloatBlock Block>
bool nearOrNaN(const Block& a, const Block& b) {
    const float* ca = floatsOf(a);
    const float* cb = floatsOf(b);
    for (std::size_t i = 0; i < floatCount<Block>(); ++i) {
        if (std::fabs(ca[i] - cb[i]) >= kNearEnough)
            return false;
    }
    return true;
}

// Every component within kNearEnough; a NaN difference counts as apart.
template <FloatBlock Block>
bool nearStrictly(const Block& a, const Block& b) {
    const float* ca = floatsOf(a);
    const float* cb = floatsOf(b);
    for (std::size_t i = 0; i < floatCount<Block>(); ++i) {
        if (!(std::fabs(ca[i] - cb[i]) < kNearEnough))
            return false;
    }
    return true;
}

// a * (1 - t) + b * t per component.
template <FloatBlock Block>
Block mix(const Block& a, const Block& b, float t) {
    Block out = a;
    float* c = reinterpret_cast<float*>(&out);
    const float* cb = floatsOf(b);
    for (std::size_t i = 0; i < floatCount<Block>(); ++i)
        c[i] = c[i] * (1 - t) + cb[i] * t;
    return out;
}

}  // namespace ms::detail
