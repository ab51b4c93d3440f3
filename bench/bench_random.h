// The benchmarks' one generator of seeded inputs: xorshift64 (shifts 13, 7, 17). No other include, so
// that a program on the public library alone (lib_timing) takes it too.
#pragma once

#include <cstdint>

// The next value of the sequence from *s, which is never 0.
inline uint64_t bench_next(uint64_t *s)
{
    uint64_t x = *s;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    *s = x;
    return x;
}
