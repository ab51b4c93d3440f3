// Shared inputs of the benchmarks: eight consecutive stereo blocks of seeded full-scale noise, fed in
// order as the capture ring hands them over, one FFT input of seeded noise, and the sine window in double
// precision for the float anchors.
#pragma once

#include <cmath>
#include <cstdint>

#include "bench_random.h"
#include "q31.h"

constexpr int BENCH_FRAMES = 1024;               // stereo frames per block
constexpr int BENCH_SAMPLES = 2 * BENCH_FRAMES;  // interleaved int16 values per block
constexpr int BENCH_BLOCKS = 8;

struct BenchInput {
    int16_t blocks[BENCH_BLOCKS][BENCH_SAMPLES];
    double window[2 * BENCH_FRAMES];  // sin(pi * (n + 1/2) / 2048)
};

// 512 elements with every field uniform over -2^29 ... 2^29 - 1, the FFT's input in the benchmarks.
inline void bench_fft_input(ComplexQ31 *x)
{
    uint64_t seed = 0xF17;
    for (int k = 0; k < 512; k++) {
        x[k].re = (int32_t)(bench_next(&seed) >> 34) - (1 << 29);
        x[k].im = (int32_t)(bench_next(&seed) >> 34) - (1 << 29);
    }
}

inline const BenchInput *bench_input(void)
{
    static BenchInput input;
    static bool made = false;
    if (!made) {
        uint64_t x = 0x5EED;
        for (auto &b : input.blocks) {
            for (int16_t &v : b) {
                v = (int16_t)(uint16_t)(bench_next(&x) >> 48);
            }
        }
        for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
            input.window[n] = std::sin(3.14159265358979323846 * (n + 0.5) / 2048.0);
        }
        made = true;
    }
    return &input;
}

// The sine window in single precision, for the float anchors.
inline void bench_window_float(float w[2 * BENCH_FRAMES])
{
    const BenchInput *input = bench_input();
    for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
        w[n] = (float)input->window[n];
    }
}

// The windowing fold of a float anchor for one channel: 2,048 windowed inputs (the previous block h,
// then this one) to 1,024 values, (z1 reversed + z2, z3 - z4 reversed); this block then becomes h.
inline void bench_fold_float(const int16_t *block, int ch, const float w[2 * BENCH_FRAMES], float h[BENCH_FRAMES],
                             float folded[BENCH_FRAMES])
{
    alignas(64) float cur[BENCH_FRAMES];
    for (int n = 0; n < BENCH_FRAMES; n++) {
        cur[n] = (float)block[2 * n + ch];
    }
    for (int j = 0; j < 512; j++) {
        folded[j] = h[511 - j] * w[511 - j] + h[512 + j] * w[512 + j];
        folded[512 + j] = cur[j] * w[1024 + j] - cur[1023 - j] * w[2047 - j];
    }
    for (int n = 0; n < BENCH_FRAMES; n++) {
        h[n] = cur[n];
    }
}
