// Shared inputs of the benchmarks: eight consecutive stereo blocks of seeded full-scale noise, fed in
// order as the capture ring hands them over, and the sine window in double precision for the float anchors.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int BENCH_FRAMES = 1024;           // stereo frames per block
constexpr int BENCH_SAMPLES = 2 * BENCH_FRAMES;  // interleaved int16 values per block
constexpr int BENCH_BLOCKS = 8;

struct BenchInput {
    int16_t blocks[BENCH_BLOCKS][BENCH_SAMPLES];
    double window[2 * BENCH_FRAMES];  // sin(pi * (n + 1/2) / 2048)
};

inline const BenchInput *bench_input(void)
{
    static BenchInput input;
    static bool made = false;
    if (!made) {
        uint64_t x = 0x5EED;
        for (auto &b : input.blocks) {
            for (int16_t &v : b) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                v = (int16_t)(uint16_t)(x >> 48);
            }
        }
        for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
            input.window[n] = std::sin(3.14159265358979323846 * (n + 0.5) / 2048.0);
        }
        made = true;
    }
    return &input;
}
