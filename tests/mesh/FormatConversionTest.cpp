// The vertex format conversions in every build the processor supports: against the scalar
// reference on random data and over whole input domains (every half, every float for the half
// encoder, every 8-, 16- and 24-bit stored value), on the encodings' decisive values, with
// flush-to-zero, and against fenced memory.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "mu/KernelBuilds.h"
#include "mu/KernelReference.h"

namespace {

using mu::KernelBuild;
using mu::KernelSet;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using mu::Conversion;
using mu::Encoding;

const Conversion& conversion(const std::string& name) {
    for (const Conversion& c : mu::conversions()) {
        if (name == c.name)
            return c;
    }
    throw std::invalid_argument(name);
}

int intBytes(const Conversion& c) {
    return mu::storedBytes(c.encoding);
}

std::size_t srcBytes(const Conversion& c) {
    return c.encodes ? 4 : static_cast<std::size_t>(intBytes(c));
}
std::size_t dstBytes(const Conversion& c) {
    return c.encodes ? static_cast<std::size_t>(intBytes(c)) : 4;
}

// The stored value of intBytes little-endian bytes, and back.
std::int64_t storedValue(const Conversion& c, const unsigned char* p) {
    std::uint64_t u = 0;
    for (int i = 0; i < intBytes(c); ++i)
        u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    const int bits = 8 * intBytes(c);
    if (mu::storedSigned(c.encoding) && (u >> (bits - 1)) != 0)
        return static_cast<std::int64_t>(u) - (std::int64_t{1} << bits);
    return static_cast<std::int64_t>(u);
}
void putStored(const Conversion& c, unsigned char* p, std::int64_t v) {
    for (int i = 0; i < intBytes(c); ++i)
        p[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

bool isHalfNaN(std::uint16_t h) {
    return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0;
}

// Nearest half by integer arithmetic on the float's fields, halfway cases to the even half.
std::uint16_t nearestEvenHalf(float f) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(f);
    const auto sign = static_cast<std::uint16_t>((b >> 16) & 0x8000u);
    const std::uint32_t a = b & 0x7FFFFFFFu, e = a >> 23;
    if (a >= 0x7F800000u)
        return static_cast<std::uint16_t>(sign | (a > 0x7F800000u ? 0x7E00u : 0x7C00u));
    const std::uint32_t mantissa = (a & 0x7FFFFFu) | 0x800000u;
    // Bits of the 24-bit mantissa below the half's last place: 13 for normal halves, more
    // below 2^-14 where the half's exponent is pinned.
    const std::uint32_t shift = e >= 113 ? 13 : 13 + (113 - e);
    if (shift > 24)
        return sign;  // below 2^-25
    std::uint32_t h = mantissa >> shift;
    if (e >= 113)
        h = ((e - 112) << 10) | (h & 0x3FFu);
    const std::uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (h & 1u) != 0))
        ++h;  // a carry moves into the exponent, up to infinity
    return static_cast<std::uint16_t>(sign | std::min<std::uint32_t>(h, 0x7C00u));
}

bool isAvx512(const KernelSet* s) {
    return s == mu::supportedKernelSet(KernelBuild::AVX512);
}

// One element of a build's output against the reference's: bit for bit, except where the AVX-512
// half conversions may differ (halfway cases, NaN payloads).
bool outputAcceptable(const KernelSet* set, const Conversion& c, const unsigned char* src,
                      const unsigned char* got, const unsigned char* want) {
    if (std::memcmp(got, want, dstBytes(c)) == 0)
        return true;
    if (c.encoding != Encoding::Half || !isAvx512(set))
        return false;
    if (c.encodes) {
        float f;
        std::memcpy(&f, src, 4);
        std::uint16_t h;
        std::memcpy(&h, got, 2);
        if (std::isnan(f))
            return isHalfNaN(h) && (h >> 15) == std::bit_cast<std::uint32_t>(f) >> 31;
        return h == nearestEvenHalf(f);
    }
    std::uint16_t h;
    std::memcpy(&h, src, 2);
    float g;
    std::memcpy(&g, got, 4);
    return isHalfNaN(h) && std::isnan(g) && std::signbit(g) == ((h >> 15) != 0);
}

class ConversionTest : public ::testing::TestWithParam<std::tuple<KernelBuild, int>> {
protected:
    void SetUp() override {
        set_ = mu::supportedKernelSet(build());
        if (set_ == nullptr)
            GTEST_SKIP() << "this processor does not support the " << mu::test::buildName(build());
    }
    KernelBuild build() const { return std::get<0>(GetParam()); }
    const Conversion& kernel() const { return mu::conversions()[std::get<1>(GetParam())]; }

    bool acceptable(const unsigned char* src, const unsigned char* got,
                    const unsigned char* want) const {
        return outputAcceptable(set_, kernel(), src, got, want);
    }

    const KernelSet* set_ = nullptr;
};

// Random input: floats with every special value, or random stored values.
void fillSource(const Conversion& c, unsigned char* p, std::size_t n, std::uint32_t seed) {
    if (n == 0)
        return;
    if (c.encodes) {
        mu::test::fillFloats(reinterpret_cast<float*>(p), n, seed, true);
        auto* f = reinterpret_cast<float*>(p);
        for (std::size_t i = 0; i < n; i += 3)
            f[i] = f[i] / 8.0f;  // more of them inside [-1, 1]
    } else {
        std::vector<std::uint32_t> words((n * srcBytes(c) + 3) / 4);
        mu::test::fillWords(words.data(), words.size(), seed);
        std::memcpy(p, words.data(), n * srcBytes(c));
    }
}

TEST_P(ConversionTest, MatchesTheReference) {
    const Conversion& c = kernel();
    for (int count : mu::test::kernelTestCounts()) {
        for (std::size_t offset : {0, 4, 12}) {
            const std::size_t n = static_cast<std::size_t>(count);
            std::vector<unsigned char> src(n * srcBytes(c) + offset);
            fillSource(c, src.data() + offset, n, static_cast<std::uint32_t>(count * 7 + offset));
            // destinations one element longer than count, which must keep its pattern
            std::vector<unsigned char> got((n + 1) * dstBytes(c) + offset, 0xA5);
            std::vector<unsigned char> want(got.size(), 0x5A);
            c.run(*set_, got.data() + offset, src.data() + offset, count);
            c.run(mu::reference::kernelSet(), want.data() + offset, src.data() + offset, count);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(acceptable(src.data() + offset + i * srcBytes(c),
                                       got.data() + offset + i * dstBytes(c),
                                       want.data() + offset + i * dstBytes(c)))
                    << "count " << count << " offset " << offset << " element " << i;
            }
            for (std::size_t b = n * dstBytes(c) + offset; b < got.size(); ++b)
                ASSERT_EQ(got[b], 0xA5) << "count " << count << ": byte past the output";
        }
    }
}

// Five elements: one block of 4 and a tail of 1 in the SSE4 build, all tail in the others.
// Sources and destinations flush against guard pages before and after them.
TEST_P(ConversionTest, CountFiveTouchesNothingPastTheArrays) {
    const Conversion& c = kernel();
    const std::size_t in = 5 * srcBytes(c), out = 5 * dstBytes(c);
    for (bool atHead : {true, false}) {
        mu::test::GuardedRegion rs(in), rd(out);
        auto* src = static_cast<unsigned char*>(atHead ? rs.head() : rs.tail(in));
        auto* dst = static_cast<unsigned char*>(atHead ? rd.head() : rd.tail(out));
        fillSource(c, src, 5, 77);
        c.run(*set_, dst, src, 5);
        std::vector<unsigned char> want(out);
        c.run(mu::reference::kernelSet(), want.data(), src, 5);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(acceptable(src + i * srcBytes(c), dst + i * dstBytes(c),
                                   want.data() + i * dstBytes(c)))
                << i;
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<KernelBuild, int>>& info) {
    return mu::test::buildName(std::get<0>(info.param)) + "_" +
           mu::conversions()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(AllConversions, ConversionTest,
                         ::testing::Combine(::testing::Values(KernelBuild::SSE4, KernelBuild::AVX,
                                                              KernelBuild::AVX512),
                                            ::testing::Range(0, 16)),
                         caseName);

// The builds the processor supports.
std::vector<const KernelSet*> builds() {
    std::vector<const KernelSet*> sets;
    for (KernelBuild b : {KernelBuild::SSE4, KernelBuild::AVX, KernelBuild::AVX512}) {
        if (const KernelSet* s = mu::supportedKernelSet(b))
            sets.push_back(s);
    }
    return sets;
}

// The reference and the supported builds: where the encodings' decisive values are checked.
std::vector<const KernelSet*> allSets() {
    std::vector<const KernelSet*> sets = builds();
    sets.insert(sets.begin(), &mu::reference::kernelSet());
    return sets;
}

// Runs c over n elements of src in the reference and in every build and compares them element
// by element; the first unacceptable element is reported.
::testing::AssertionResult buildsMatchTheReference(const Conversion& c, const void* src,
                                                   std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(src);
    std::vector<unsigned char> got(n * dstBytes(c)), want(n * dstBytes(c));
    c.run(mu::reference::kernelSet(), want.data(), src, static_cast<int>(n));
    for (const KernelSet* set : builds()) {
        c.run(*set, got.data(), src, static_cast<int>(n));
        if (got == want)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (!outputAcceptable(set, c, in + i * srcBytes(c), got.data() + i * dstBytes(c),
                                  want.data() + i * dstBytes(c))) {
                return ::testing::AssertionFailure()
                       << set->name << " " << c.name << ": element " << i;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Every 8- and 16-bit stored value, and every 24-bit one, decoded in every build.
TEST(Conversions, DecodersOverTheirWholeDomain) {
    for (const Conversion& c : mu::conversions()) {
        if (c.encodes || intBytes(c) == 4)
            continue;
        const std::size_t n = std::size_t{1} << (8 * intBytes(c));
        std::vector<unsigned char> src(n * srcBytes(c));
        for (std::size_t i = 0; i < n; ++i)
            putStored(c, src.data() + i * srcBytes(c), static_cast<std::int64_t>(i));
        EXPECT_TRUE(buildsMatchTheReference(c, src.data(), n));
    }
}

// Encoders in every build over every 4099th float bit pattern (all exponents, both signs, NaNs
// and infinities) and a dense run through [-1.5, 1.5].
TEST(Conversions, EncodersOverASweep) {
    std::vector<float> src;
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 4099)
        src.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    for (float f = -1.5f; f <= 1.5f; f += 1.0f / 4096.0f)
        src.push_back(f);
    for (const Conversion& c : mu::conversions()) {
        if (c.encodes) {
            EXPECT_TRUE(buildsMatchTheReference(c, src.data(), src.size()));
        }
    }
}

TEST(Conversions, EncodedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* kernel;
        float input;
        std::int64_t stored;
        bool sameInAvx512 = true;  // the hardware half conversion rounds ties to even
    };
    const Row rows[] = {
        {.kernel = "FloatToSnorm8", .input = 1.0f, .stored = 127},
        {.kernel = "FloatToSnorm8", .input = -1.0f, .stored = -127},
        {.kernel = "FloatToSnorm8", .input = 0.5f, .stored = 63},
        {.kernel = "FloatToSnorm8", .input = -0.5f, .stored = -63},
        {.kernel = "FloatToSnorm8", .input = 0.999f, .stored = 126},
        {.kernel = "FloatToSnorm8", .input = nan, .stored = -127},
        {.kernel = "FloatToSnorm8", .input = 2.0f, .stored = 127},
        {.kernel = "FloatToSnorm8", .input = -inf, .stored = -127},
        {.kernel = "FloatToUnorm8", .input = 0.5f, .stored = 127},
        {.kernel = "FloatToUnorm8", .input = -0.5f, .stored = 0},
        {.kernel = "FloatToUnorm8", .input = nan, .stored = 0},
        {.kernel = "FloatToUnorm8", .input = inf, .stored = 255},
        {.kernel = "FloatToUnorm16", .input = 0.5f, .stored = 32767},
        {.kernel = "FloatToUnorm16", .input = 1.0f, .stored = 65535},
        {.kernel = "FloatToUnorm8Biased", .input = -1.0f, .stored = 0},
        {.kernel = "FloatToUnorm8Biased", .input = -0.5f, .stored = 63},
        {.kernel = "FloatToUnorm8Biased", .input = 0.0f, .stored = 127},
        {.kernel = "FloatToUnorm8Biased", .input = 0.5f, .stored = 191},
        {.kernel = "FloatToUnorm8Biased", .input = 1.0f, .stored = 255},
        {.kernel = "FloatToUnorm8Biased", .input = nan, .stored = 0},
        {.kernel = "FloatToSnorm16", .input = -1.0f, .stored = -32767},
        {.kernel = "FloatToSnorm16", .input = 1.0f, .stored = 32767},
        {.kernel = "FloatToSnorm32", .input = 1.0f, .stored = 2147483647},
        {.kernel = "FloatToSnorm32", .input = -1.0f, .stored = -2147483647},
        {.kernel = "FloatToSnorm32", .input = nan, .stored = -2147483647},
        {.kernel = "FloatToSnorm24", .input = 1.0f, .stored = 0x7FFFFF},    // FF FF 7F
        {.kernel = "FloatToSnorm24", .input = -1.0f, .stored = -0x800000},  // 00 00 80
        {.kernel = "FloatToSnorm24", .input = 0.5f, .stored = 0x3FFFFF},    // FF FF 3F
        {.kernel = "FloatToSnorm24", .input = -0.5f, .stored = -0x400000},  // 00 00 C0
        {.kernel = "FloatToHalf", .input = 1.0f, .stored = 0x3C00},
        {.kernel = "FloatToHalf", .input = 65504.0f, .stored = 0x7BFF},
        {.kernel = "FloatToHalf", .input = 65520.0f, .stored = 0x7C00},
        {.kernel = "FloatToHalf", .input = 0x1p-24f, .stored = 0x0001},
        {.kernel = "FloatToHalf", .input = 0x1p-25f, .stored = 0x0001, .sameInAvx512 = false},
        {.kernel = "FloatToHalf", .input = -0.0f, .stored = 0x8000},
        {.kernel = "FloatToHalf", .input = -inf, .stored = 0xFC00},
        {.kernel = "FloatToHalf", .input = nan, .stored = 0x7E00, .sameInAvx512 = false},
        {.kernel = "FloatToHalf", .input = -nan, .stored = 0xFE00, .sameInAvx512 = false},
    };
    for (const KernelSet* set : allSets()) {
        for (const Row& row : rows) {
            if (isAvx512(set) && !row.sameInAvx512)
                continue;
            const Conversion& c = conversion(row.kernel);
            unsigned char out[4] = {};
            c.run(*set, out, &row.input, 1);
            EXPECT_EQ(storedValue(c, out), row.stored)
                << set->name << " " << row.kernel << "(" << row.input << ")";
        }
    }
    if (const KernelSet* avx512 = mu::supportedKernelSet(KernelBuild::AVX512)) {
        std::uint16_t h[3];
        const float in[3] = {0x1p-25f, nan, -nan};
        avx512->floatToHalf(h, in, 3);
        EXPECT_EQ(h[0], 0x0000);  // the tie goes to the even half
        EXPECT_TRUE(isHalfNaN(h[1]) && (h[1] & 0x8000) == 0);
        EXPECT_TRUE(isHalfNaN(h[2]) && (h[2] & 0x8000) != 0);
    }
}

TEST(Conversions, DecodedValues) {
    struct Row {
        const char* kernel;
        std::int64_t stored;
        float value;
        bool exact = true;  // else within 4 units in the last place of the printed value
    };
    const Row rows[] = {
        {.kernel = "Unorm8ToFloat", .stored = 255, .value = 1.0f},
        {.kernel = "Unorm16ToFloat", .stored = 65535, .value = 1.0f},
        {.kernel = "Snorm8ToFloat", .stored = 127, .value = 1.0f},
        {.kernel = "Snorm8ToFloat", .stored = -128, .value = -1.007874f, .exact = false},
        {.kernel = "Snorm16ToFloat", .stored = 32767, .value = 1.0f},
        {.kernel = "Snorm32ToFloat", .stored = 2147483647, .value = 1.0f},
        {.kernel = "Unorm8BiasedToFloat", .stored = 0, .value = -1.0f},
        {.kernel = "Unorm8BiasedToFloat", .stored = 127, .value = -0.0039215088f, .exact = false},
        {.kernel = "Unorm8BiasedToFloat", .stored = 128, .value = 0.003921628f, .exact = false},
        {.kernel = "Unorm8BiasedToFloat", .stored = 255, .value = 1.0f},
        {.kernel = "Snorm24ToFloat",
         .stored = 0x7FFFFF,
         .value = std::bit_cast<float>(0x3F7FFFFEu)},
        {.kernel = "Snorm24ToFloat", .stored = -0x800000, .value = -1.0f},
        {.kernel = "HalfToFloat", .stored = 0x3C00, .value = 1.0f},
        {.kernel = "HalfToFloat", .stored = 0x0001, .value = 0x1p-24f},
        {.kernel = "HalfToFloat",
         .stored = 0x7C00,
         .value = std::numeric_limits<float>::infinity()},
        {.kernel = "HalfToFloat", .stored = 0x8000, .value = -0.0f},
        {.kernel = "HalfToFloat", .stored = 0x7BFF, .value = 65504.0f},
        {.kernel = "HalfToFloat", .stored = 0x83FF, .value = -0x3FFp-24f},
    };
    for (const KernelSet* set : allSets()) {
        for (const Row& row : rows) {
            const Conversion& c = conversion(row.kernel);
            unsigned char in[4] = {};
            putStored(c, in, row.stored);
            float out = 0;
            c.run(*set, &out, in, 1);
            if (row.exact) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(out),
                          std::bit_cast<std::uint32_t>(row.value))
                    << set->name << " " << row.kernel << "(" << row.stored << ") = " << out;
            } else {
                EXPECT_FLOAT_EQ(out, row.value) << set->name << " " << row.kernel;
            }
        }
    }
}

// Every half decodes to its exact value (denormals included, -0 kept) and a NaN keeps its payload
// in the reference and the SSE4 and AVX builds; the value is recomputed here from the fields.
TEST(Conversions, HalfToFloatOverAllHalves) {
    std::vector<std::uint16_t> halves(65536);
    for (std::size_t i = 0; i < halves.size(); ++i)
        halves[i] = static_cast<std::uint16_t>(i);
    std::vector<float> want(halves.size());
    mu::reference::kernelSet().halfToFloat(want.data(), halves.data(), 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const std::uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
        const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
        if (exponent == 31) {
            const std::uint32_t bits = (h & 0x8000u) << 16 | 0x7F800000u | mantissa << 13;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(want[h]), bits) << h;
            continue;
        }
        const float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                          : std::ldexp(static_cast<float>(mantissa | 0x400),
                                                       static_cast<int>(exponent) - 25);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(want[h]), std::bit_cast<std::uint32_t>(sign * value))
            << h;
    }
}

// With flush-to-zero set, the SSE4 and AVX builds turn results below the smallest normal half
// into zero of the input's sign; the state is the calling thread's, so it is restored after.
TEST(Conversions, FlushToZeroGivesSignedZeroHalves) {
    const float in[6] = {0x1p-24f, -0x1p-20f, 0x1.8p-15f, -0x1p-25f, 0x1p-14f, -1.0f};
    const std::uint16_t flushed[6] = {0x0000, 0x8000, 0x0000, 0x8000, 0x0400, 0xBC00};
    for (KernelBuild b : {KernelBuild::SSE4, KernelBuild::AVX}) {
        const KernelSet* set = mu::supportedKernelSet(b);
        if (set == nullptr)
            continue;
        std::uint16_t out[6];
        set->floatToHalf(out, in, 6);
        EXPECT_EQ(out[0], 0x0001) << mu::test::buildName(b) << ": denormal without flush-to-zero";
        const unsigned int saved = _mm_getcsr();
        _mm_setcsr(saved | _MM_FLUSH_ZERO_ON);
        set->floatToHalf(out, in, 6);
        _mm_setcsr(saved);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[i], flushed[i]) << mu::test::buildName(b) << " input " << in[i];
    }
}

// Calls fn(first, count) for blocks of `block` values covering [0, 2^32), those whose index is
// a multiple of `stride`, on all hardware threads.
template <class Fn>
void forBlocksOfAllFloats(std::uint64_t block, std::uint64_t stride, Fn fn) {
    const std::uint64_t blocks = (std::uint64_t{1} << 32) / block;
    std::atomic<std::uint64_t> next{0};
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::uint64_t b = next.fetch_add(stride); b < blocks; b = next.fetch_add(stride))
                fn(b * block, block);
        });
    }
    for (std::thread& t : pool)
        t.join();
}

// Every float (every 256th block of them in the sanitizer build). SSE4 and AVX give the
// reference's bits. AVX-512 must give the nearest-even half: checked directly wherever it
// differs from the reference (ties, NaN payloads) and on every 97th input, the rest being the
// reference's own nearest half.
TEST(Conversions, FloatToHalfOverAllFloats) {
    constexpr std::uint64_t kBlock = 1 << 16;
    const std::vector<const KernelSet*> sets = builds();
    const KernelSet* avx512 = mu::supportedKernelSet(KernelBuild::AVX512);
    std::atomic<std::uint64_t> failures{0}, firstFailure{~std::uint64_t{0}}, ties{0};
    auto fail = [&](std::uint64_t bits) {
        if (failures.fetch_add(1) == 0)
            firstFailure = bits;
    };
    forBlocksOfAllFloats(kBlock, kSanitized ? 256 : 1, [&](std::uint64_t first, std::uint64_t n) {
        std::vector<std::uint32_t> src(n);
        for (std::uint64_t i = 0; i < n; ++i)
            src[i] = static_cast<std::uint32_t>(first + i);
        const auto* f = reinterpret_cast<const float*>(src.data());
        std::vector<std::uint16_t> want(n), got(n);
        auto checkNearestEven = [&](std::uint64_t i) {
            if (std::isnan(f[i])) {
                if (!isHalfNaN(got[i]) || (got[i] >> 15) != (src[i] >> 31))
                    fail(src[i]);
            } else if (got[i] != nearestEvenHalf(f[i])) {
                fail(src[i]);
            } else if (got[i] != want[i]) {
                ties.fetch_add(1, std::memory_order_relaxed);
            }
        };
        mu::reference::kernelSet().floatToHalf(want.data(), f, static_cast<int>(n));
        for (const KernelSet* set : sets) {
            set->floatToHalf(got.data(), f, static_cast<int>(n));
            if (set != avx512) {
                if (std::memcmp(got.data(), want.data(), n * 2) != 0)
                    fail(first);
                continue;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                if (i % 256 == 0 &&
                    std::memcmp(&got[i], &want[i], 2 * std::min<std::uint64_t>(256, n - i)) == 0) {
                    i += 255;  // the common case: a run equal to the reference
                    continue;
                }
                if (got[i] != want[i])
                    checkNearestEven(i);
            }
            for (std::uint64_t i = 0; i < n; i += 97)
                checkNearestEven(i);
        }
    });
    EXPECT_EQ(failures.load(), 0u) << "first at float bits " << std::hex << firstFailure.load();
    if (avx512 != nullptr) {
        EXPECT_GT(ties.load(), 0u);  // the rounding difference was met and checked
    }
}

}  // namespace
