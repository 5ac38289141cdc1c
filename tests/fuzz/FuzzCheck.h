#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise names its line and stops, for libFuzzer to keep the input.
inline void check(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
