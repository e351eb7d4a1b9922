// The fuzz targets' assertion: a property that does not hold is a finding, like a crash.
#pragma once

inline void check(bool condition) {
    if (!condition)
        __builtin_trap();
}
