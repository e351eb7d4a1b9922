// Rational host time.
#include "host/BaseTime.h"

#include <cmath>
#include <numeric>

namespace host {

BaseTime::BaseTime(Float numerator, Float denominator) : num_(numerator), den_(denominator) {
    Reduce();
}

// Stores microseconds over 10^6 when that is exact within the tolerance, and seconds over 1
// otherwise. For example, 0.5 becomes 500000/1000000, which reduces to 1/2.
BaseTime::BaseTime(Float seconds) : num_(std::round(seconds * 1e6)), den_(1e6) {
    if (std::abs(num_ / den_ - seconds) > 1e-12 * std::max(1.0, std::abs(seconds))) {
        num_ = seconds;
        den_ = 1.0;
    }
    Reduce();
}

// Moves any sign to the numerator. Only whole numbers below 2^53 are reduced by their gcd, so
// 90/30 becomes 3/1.
void BaseTime::Reduce() {
    if (den_ < 0.0) {
        num_ = -num_;
        den_ = -den_;
    }
    // Only whole numbers that fit 2^53 reduce exactly.
    constexpr Float kLimit = 9007199254740992.0;
    if (den_ == 0.0 || std::abs(num_) >= kLimit || den_ >= kLimit)
        return;
    if (num_ != std::floor(num_) || den_ != std::floor(den_))
        return;
    const auto g = std::gcd(static_cast<Int64>(std::abs(num_)), static_cast<Int64>(den_));
    if (g > 1) {
        num_ /= static_cast<Float>(g);
        den_ /= static_cast<Float>(g);
    }
}

Int64 BaseTime::GetFrame(Int32 fps) const {
    // Rounds halves up: 0.5 s at 25 fps is 12.5, which gives frame 13.
    return static_cast<Int64>(std::floor(Get() * fps + 0.5));
}

BaseTime BaseTime::operator+(const BaseTime& o) const {
    // Equal denominators are added directly, so the denominator does not grow.
    if (den_ == o.den_)
        return BaseTime(num_ + o.num_, den_);
    return BaseTime(num_ * o.den_ + o.num_ * den_, den_ * o.den_);
}

BaseTime BaseTime::operator-(const BaseTime& o) const {
    if (den_ == o.den_)
        return BaseTime(num_ - o.num_, den_);
    return BaseTime(num_ * o.den_ - o.num_ * den_, den_ * o.den_);
}

std::partial_ordering BaseTime::operator<=>(const BaseTime& o) const {
    // Compares by cross-multiplying. The result is a partial ordering because the values are
    // floating point.
    return num_ * o.den_ <=> o.num_ * den_;
}

}  // namespace host
