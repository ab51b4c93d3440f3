// Frozen results. The engine is bit-exact, so its output over a long seeded stream is fixed to the last
// bit: a 64-bit FNV-1a hash of every coefficient and exponent, plus spot values that say where a change
// shows first. Any change to the arithmetic (operand order of a subtraction, a floor, a rounding, a
// reordered butterfly, a vector path) changes the hash. A changed hash is a fault to understand; the
// frozen values are never updated to make a change pass. The stream: regression_stream.h.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "engine_path_test.h"
#include "regression_stream.h"
#include "signals.h"

namespace {

struct Spot {
    int block, ch, k;
    int32_t value;
};

// Frozen: the hash over all blocks and a few coefficients along the way.
const uint64_t MDCT_STREAM_HASH = 0x6d2b8f9e52cfd16bull;
const Spot MDCT_SPOTS[] = {
    {5, 1, 0, -23726386},   {5, 1, 485, 0},       {28, 0, 0, 180},        {28, 0, 668, -1},
    {51, 1, 870, 20415},    {51, 1, 851, -5871},  {74, 0, 137, -24993},   {74, 0, 10, 5915},
    {97, 1, 810, 4945971},  {97, 1, 193, 17990},  {120, 0, 1, -23412822}, {120, 0, 376, -34507},
    {143, 1, 0, 179},       {143, 1, 559, 1},     {166, 0, 113, 84843},   {166, 0, 742, -6671},
    {189, 1, 341, -23330},  {189, 1, 925, 4884},  {212, 0, 1, -21485123}, {212, 0, 84, 197034},
    {235, 1, 0, -18962914}, {235, 1, 267, 59526}, {258, 0, 763, 4706},    {258, 0, 450, -271},
    {281, 1, 715, -158053}, {281, 1, 633, 38900}, {304, 0, 484, 524965},  {304, 0, 816, -263936},
    {327, 1, 136, 210},     {327, 1, 999, 21},    {350, 0, 50, -785085},  {350, 0, 158, 6},
};

// The same hashes on every engine path.
class Regression : public EnginePathTest {};

TEST_P(Regression, MdctStream)
{
    const std::vector<int16_t> stream = regression_stream();
    Fnv1a h = fnv1a_start();
    size_t spot = 0;
    int count_min = 1000;
    int count_max = -1000;
    for (int b = 0; b < REGRESSION_BLOCKS; b++) {
        mdct_stereo_frame(&state, &stream[(size_t)b * BLOCK_SAMPLES]);
        for (int ch = 0; ch < 2; ch++) {
            fnv1a_add_i32(&h, state.exponent[ch]);
            fnv1a_add_array(&h, state.coeffs[ch], MDCT_BLOCK);
            count_min = std::min(count_min, (int)mdct_shift_count(&state, ch));
            count_max = std::max(count_max, (int)mdct_shift_count(&state, ch));
        }
        while (spot < std::size(MDCT_SPOTS) && MDCT_SPOTS[spot].block == b) {
            const Spot &s = MDCT_SPOTS[spot];
            EXPECT_EQ(state.coeffs[s.ch][s.k], s.value) << "block " << b << " ch " << s.ch << " k " << s.k;
            spot++;
        }
    }
    EXPECT_EQ(spot, std::size(MDCT_SPOTS));
    std::printf("MDCT stream: %d blocks, shift counts %d ... %d, hash 0x%016" PRIx64 "\n", REGRESSION_BLOCKS, count_min,
                count_max, h.h);
    EXPECT_EQ(h.h, MDCT_STREAM_HASH);
}

const uint64_t FFT_HASH = 0xa375d61c8fab4383ull;

// fft512_bfp on inputs of every scale: uniform over +-2^bits (bits 0 ... 31), sparse, extremes, impulses.
TEST_P(Regression, FftInputs)
{
    Xorshift g = xorshift_seed(0xFF7);
    Fnv1a h = fnv1a_start();
    for (int round = 0; round < 320; round++) {
        ComplexQ31 x[512];
        const int bits = round % 32;
        const int kind = (round / 32) % 4;
        const int64_t lim = ((int64_t)1 << bits) - (bits == 31);
        for (int n = 0; n < 512; n++) {
            switch (kind) {
            case 0:
                x[n].re = (int32_t)xorshift_range(&g, -lim - (bits == 31), lim);
                x[n].im = (int32_t)xorshift_range(&g, -lim - (bits == 31), lim);
                break;
            case 1:
                x[n].re = xorshift_range(&g, 0, 31) == 0 ? (int32_t)xorshift_range(&g, -lim, lim) : 0;
                x[n].im = xorshift_range(&g, 0, 31) == 0 ? (int32_t)xorshift_range(&g, -lim, lim) : 0;
                break;
            case 2:
                x[n].re = (xorshift_next(&g) >> 63) ? INT32_MIN : INT32_MAX;
                x[n].im = (xorshift_next(&g) >> 63) ? (int32_t)lim : -(int32_t)lim;
                break;
            case 3:
                x[n].re = n == round % 512 ? (int32_t)lim : 0;
                x[n].im = n == (round * 7) % 512 ? -(int32_t)lim : 0;
                break;
            }
        }
        int32_t e = (int32_t)xorshift_range(&g, -100, 100);
        fft512_bfp(x, &e);
        fnv1a_add_i32(&h, e);
        fnv1a_add_array(&h, &x[0].re, 1024);
    }
    std::printf("FFT inputs: hash 0x%016" PRIx64 "\n", h.h);
    EXPECT_EQ(h.h, FFT_HASH);
}

const uint64_t TABLES_HASH = 0xef16dc13b76b5c1cull;

TEST(FrozenTables, Hash)
{
    build_tables();
    Fnv1a h = fnv1a_start();
    fnv1a_add_array(&h, fft_sin_table, FFT_TWIDDLE_COUNT);
    fnv1a_add_array(&h, fft_cos_table, FFT_TWIDDLE_COUNT);
    fnv1a_add_array(&h, window_table, WINDOW_LENGTH);
    fnv1a_add_array(&h, mdct_cos_table, MDCT_TWIDDLE_COUNT);
    fnv1a_add_array(&h, mdct_sin_table, MDCT_TWIDDLE_COUNT);
    for (int i = 0; i < bitrev_pair_count; i++) {
        fnv1a_add_i32(&h, bitrev_pairs[i].lo);
        fnv1a_add_i32(&h, bitrev_pairs[i].hi);
    }
    std::printf("tables: hash 0x%016" PRIx64 "\n", h.h);
    EXPECT_EQ(h.h, TABLES_HASH);
}

INSTANTIATE_TEST_SUITE_P(Paths, Regression, ::testing::ValuesIn(engine_test_paths()), engine_test_path_name);

}  // namespace
