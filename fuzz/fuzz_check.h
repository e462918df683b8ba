#pragma once
// What every fuzz target shares: a check that stops the run (libFuzzer then
// keeps the input) when a property the code promises does not hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                                    \
    do {                                                                                                    \
        if (!(cond)) {                                                                                      \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);          \
            std::abort();                                                                                   \
        }                                                                                                   \
    } while (0)
