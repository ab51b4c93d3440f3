// The one seeded generator of the tests: xorshift64 (shifts 13, 7, 17). Deterministic: the same seed
// gives the same sequence on every machine and build, so a failure is repeated by running the test again.
#pragma once

#include <cstdint>

struct Xorshift {
    uint64_t state;  // never 0
};

inline Xorshift xorshift_seed(uint64_t seed)
{
    Xorshift g;
    g.state = seed ? seed : 0x9E3779B97F4A7C15ull;
    return g;
}

inline uint64_t xorshift_next(Xorshift *g)
{
    uint64_t x = g->state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    g->state = x;
    return x;
}

// Uniform in lo ... hi inclusive (the modulo bias is below 2^-31 for the ranges used here).
inline int64_t xorshift_range(Xorshift *g, int64_t lo, int64_t hi)
{
    const uint64_t span = (uint64_t)(hi - lo) + 1;
    return lo + (int64_t)(xorshift_next(g) % span);
}

inline int32_t xorshift_i32(Xorshift *g)
{
    return (int32_t)(uint32_t)(xorshift_next(g) >> 32);
}
