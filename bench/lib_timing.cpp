// lib_timing [BLOCKS [ROUNDS]]: libmdctscope's mdctscope_transform_blocks on one long array, as a C program
// calls it: ns per stereo block, the median of ROUNDS calls on BLOCKS consecutive blocks of full-scale noise
// (defaults 2,000 and 15), the output arrays allocated once. bench/python_bench.py compares the Python
// module's Engine.transform on the same kind of array with this figure.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_random.h"
#include "mdctscope/mdctscope.h"

int main(int argc, char **argv)
{
    const size_t blocks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (blocks == 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: lib_timing [BLOCKS [ROUNDS]]\n");
        return 1;
    }
    std::vector<int16_t> samples(blocks * MDCTSCOPE_BLOCK_SAMPLES);
    uint64_t x = 0x5EED;
    for (int16_t &s : samples)
        s = static_cast<int16_t>(static_cast<uint16_t>(bench_next(&x) >> 48));
    std::vector<int32_t> coeffs(blocks * MDCTSCOPE_BLOCK_COEFFS);
    std::vector<int32_t> exponents(blocks * MDCTSCOPE_CHANNELS);
    MdctscopeState *state = mdctscope_state_new();
    mdctscope_transform_blocks(state, samples.data(), blocks, coeffs.data(), exponents.data());  // warm
    std::vector<double> ns(static_cast<size_t>(rounds));
    for (double &t : ns) {
        const auto start = std::chrono::steady_clock::now();
        mdctscope_transform_blocks(state, samples.data(), blocks, coeffs.data(), exponents.data());
        t = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ns.begin(), ns.end());
    std::printf("path %s mdctscope_transform_blocks %.0f ns per block (%zu blocks a call)\n", mdctscope_path(),
                ns[ns.size() / 2] / static_cast<double>(blocks), blocks);
    mdctscope_state_free(state);
    return 0;
}
