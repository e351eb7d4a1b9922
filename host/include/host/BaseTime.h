// Host time: a rational number of seconds (numerator over denominator, both held as doubles).
#pragma once

#include <compare>

#include "host/Types.h"

namespace host {

class BaseTime {
public:
    BaseTime() = default;
    // numerator / denominator seconds; a zero denominator is kept as given.
    BaseTime(Float numerator, Float denominator);
    // A whole number of seconds or a fraction given as a double (made exact when it is a
    // multiple of 1/1000000).
    explicit BaseTime(Float seconds);
    // The time of a frame at a frame rate.
    static BaseTime FromFrame(Int64 frame, Int32 fps) {
        return BaseTime(static_cast<Float>(frame), static_cast<Float>(fps));
    }

    Float GetNumerator() const { return num_; }
    Float GetDenominator() const { return den_; }
    // Seconds; 0 when the denominator is 0.
    Float Get() const { return den_ == 0.0 ? 0.0 : num_ / den_; }
    // The frame at a frame rate, rounded to the nearest frame.
    Int64 GetFrame(Int32 fps) const;

    BaseTime operator+(const BaseTime& o) const;
    BaseTime operator-(const BaseTime& o) const;
    // Compares by cross multiplication, as rational numbers.
    std::partial_ordering operator<=>(const BaseTime& o) const;
    bool operator==(const BaseTime& o) const { return (*this <=> o) == 0; }

private:
    void Reduce();

    Float num_ = 0.0;
    Float den_ = 1.0;
};

}  // namespace host
