// Frozen results. The engine is bit-exact, so its output over a long seeded stream is fixed to the last
// bit: a 64-bit FNV-1a hash of every coefficient and exponent, plus spot values that say where a change
// shows first. Any change to the arithmetic (operand order of a subtraction, a floor, a rounding, a
// reordered butterfly, a vector path) changes the hash. A changed hash is a fault to understand; the
// frozen values are never updated to make a change pass.
//
// The stream uses integers only (tones come from the engine's sine window table, itself checked entry by
// entry), so it does not depend on the host's sine and cosine.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "engine_path_test.h"
#include "signals.h"

namespace {

constexpr int REGRESSION_BLOCKS = 360;

// sin(2*pi * p / 2^32) * 2^31 (about) from the window table, which holds sin over (0, pi) at 2048 points.
int32_t table_sine(uint32_t p)
{
    const int32_t v = window_table[(p >> 20) & 2047];
    return (p >> 31) ? -v : v;
}

// One segment of the stream: a kind and its parameters, drawn from the generator.
struct Segment {
    int kind;
    int32_t level[2];  // amplitude per channel, 0 ... 32768
    uint32_t step[2];  // tone: phase step per sample (2^32 = one cycle per sample)
    uint32_t phase[2];
    int32_t chirp;   // tone: change of the step per sample
    int32_t period;  // square and impulse
};

constexpr int SEGMENT_KINDS = 10;

Segment segment_draw(Xorshift *g, int kind)
{
    Segment s = {};
    s.kind = kind;
    for (int ch = 0; ch < 2; ch++) {
        const int bits = (int)xorshift_range(g, 0, 15);
        s.level[ch] = xorshift_range(g, 0, 3) == 0 ? 32768 : (int32_t)(1 << bits);
        s.step[ch] = (uint32_t)xorshift_range(g, 1 << 16, 0x7FFFFFFF);
        s.phase[ch] = (uint32_t)xorshift_next(g);
    }
    s.chirp = (int32_t)xorshift_range(g, -4096, 4096);
    s.period = (int32_t)xorshift_range(g, 2, 5000);
    return s;
}

int16_t clamp16(int64_t v)
{
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Sample t (within the segment) of channel ch.
int16_t segment_sample(Segment *s, Xorshift *g, int ch, int64_t t)
{
    const int64_t level = s->level[ch];
    switch (s->kind) {
    case 0:  // silence
        return 0;
    case 1:  // uniform noise
        return clamp16(xorshift_range(g, -level, level));
    case 2:  // random signs, the clipping extremes when level is 32768
        return clamp16((xorshift_next(g) >> 63) ? level : -level);
    case 3:    // tone
    case 4: {  // chirp
        const int64_t v = ((int64_t)table_sine(s->phase[ch]) * level) >> 31;
        s->phase[ch] += s->step[ch];
        if (s->kind == 4) {
            s->step[ch] += (uint32_t)s->chirp;
        }
        return clamp16(v);
    }
    case 5:  // full-scale square
        return ((t + ch * (s->period / 3)) / (s->period / 2 + 1)) % 2 ? -32768 : 32767;
    case 6:  // alternating
        return clamp16(t % 2 ? -level : level);
    case 7:  // constant extremes
        return ch ? -32768 : 32767;
    case 8:  // impulses
        return t % s->period == 0 ? clamp16(ch ? -level : level) : 0;
    case 9: {  // tone plus noise
        const int64_t v = ((int64_t)table_sine(s->phase[ch]) * (level / 2)) >> 31;
        s->phase[ch] += s->step[ch];
        return clamp16(v + xorshift_range(g, -level / 2, level / 2));
    }
    }
    return 0;
}

// The stream: segments of 1 to 12 blocks of varied kinds, and the nearly cancelling block once.
std::vector<int16_t> regression_stream(void)
{
    std::vector<int16_t> out((size_t)REGRESSION_BLOCKS * BLOCK_SAMPLES);
    Xorshift g = xorshift_seed(0x2EC0DE);
    int b = 0;
    while (b < REGRESSION_BLOCKS) {
        if (b == 200) {
            make_cancelling_block(&out[(size_t)b * BLOCK_SAMPLES]);
            b++;
            continue;
        }
        Segment s = segment_draw(&g, (int)xorshift_range(&g, 0, SEGMENT_KINDS - 1));
        const int length = (int)xorshift_range(&g, 1, 12);
        for (int64_t t = 0; t < (int64_t)length * MDCT_BLOCK && b < REGRESSION_BLOCKS && b != 200; t++) {
            int16_t *frame = &out[(size_t)b * BLOCK_SAMPLES + 2 * (size_t)(t % MDCT_BLOCK)];
            frame[0] = segment_sample(&s, &g, 0, t);
            frame[1] = segment_sample(&s, &g, 1, t);
            if (t % MDCT_BLOCK == MDCT_BLOCK - 1) {
                b++;
            }
        }
    }
    return out;
}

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
