// A colour parsed from a "#RRGGBB" text, each channel in 0 to 1.
#pragma once

namespace orvel::connector {

struct OrvelColor {
    // Throws std::runtime_error naming the failed condition for a null text, a text that does
    // not start with '#', or one that is not seven characters long. Characters other than
    // hexadecimal digits are not rejected.
    explicit OrvelColor(const char* text);

    float r = 0;
    float g = 0;
    float b = 0;
};

}  // namespace orvel::connector
