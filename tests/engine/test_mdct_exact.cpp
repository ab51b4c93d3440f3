// mdct_stereo_frame: the stated exact values (silence as first and as later block, constant full-scale
// levels over two blocks), channel symmetry, and the cases with no valid shift count: a constructed block
// whose fold cancels everywhere (all-zero FFT input) and the final shift for every count; the frames on
// every engine path.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine_path_test.h"
#include "signals.h"

namespace {

class MdctExact : public EnginePathTest {};

std::vector<int16_t> constant_block(int16_t left, int16_t right)
{
    std::vector<int16_t> b(BLOCK_SAMPLES);
    for (int i = 0; i < BLOCK_SAMPLES; i += 2) {
        b[(size_t)i] = left;
        b[(size_t)i + 1] = right;
    }
    return b;
}

TEST_P(MdctExact, SilenceAsFirstBlock)
{
    const std::vector<int16_t> silence(BLOCK_SAMPLES, 0);
    mdct_stereo_frame(&state, silence.data());
    const int32_t head[8] = {32, -58, 19, 19, -12, -12, 8, 8};
    const int32_t tail[4] = {-1, -1, 0, 0};
    for (int ch = 0; ch < 2; ch++) {
        EXPECT_EQ(mdct_shift_count(&state, ch), 23) << ch;
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(state.coeffs[ch][k], head[k]) << "ch " << ch << " k " << k;
        }
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(state.coeffs[ch][1020 + k], tail[k]) << "ch " << ch << " k " << 1020 + k;
        }
        for (int k = 0; k < 1024; k++) {
            EXPECT_LE(state.coeffs[ch][k], 32) << k;
            EXPECT_GE(state.coeffs[ch][k], -58) << k;
        }
    }
}

TEST_P(MdctExact, SilenceAfterSilence)
{
    // The fold of two silent blocks: every scaled sample is the bias alone.
    int32_t biased[1024];
    for (int32_t &v : biased) {
        v = MDCT_INPUT_BIAS;
    }
    int32_t folded[1024];
    mdct_fold(biased, biased, folded);
    EXPECT_EQ(folded[0], 5792);
    EXPECT_EQ(folded[511], 4099);
    EXPECT_EQ(folded[512], 4092);
    EXPECT_EQ(folded[1023], 4);

    const std::vector<int16_t> silence(BLOCK_SAMPLES, 0);
    mdct_stereo_frame(&state, silence.data());
    mdct_stereo_frame(&state, silence.data());
    for (int ch = 0; ch < 2; ch++) {
        EXPECT_EQ(mdct_shift_count(&state, ch), 22) << ch;
        EXPECT_EQ(state.coeffs[ch][0], 180) << ch;
        for (int k = 1; k < 1024; k++) {
            EXPECT_TRUE(state.coeffs[ch][k] == 0 || state.coeffs[ch][k] == -1) << "ch " << ch << " k " << k;
        }
    }
}

TEST_P(MdctExact, ConstantFullScaleOverTwoBlocks)
{
    const std::vector<int16_t> block = constant_block(32767, -32768);
    mdct_stereo_frame(&state, block.data());
    mdct_stereo_frame(&state, block.data());
    const int32_t expected_first[2] = {23726023, -23726386};
    for (int ch = 0; ch < 2; ch++) {
        EXPECT_EQ(mdct_shift_count(&state, ch), 5) << ch;
        EXPECT_EQ(state.coeffs[ch][0], expected_first[ch]) << ch;
        for (int k = 1; k < 1024; k++) {
            EXPECT_EQ(state.coeffs[ch][k], 0) << "ch " << ch << " k " << k;
        }
    }
}

// The same samples in both channels give the same coefficients, block after block.
TEST_P(MdctExact, ChannelsAgreeOnEqualSamples)
{
    TestSignal noise = {"noise", SIGNAL_NOISE, 20000, 20000, 0, 0, 0, 99};
    std::vector<int16_t> stream = signal_stream(noise, 4);
    for (int b = 0; b < 4; b++) {
        int16_t *blk = &stream[(size_t)b * BLOCK_SAMPLES];
        for (int i = 0; i < BLOCK_SAMPLES; i += 2) {
            blk[i + 1] = blk[i];
        }
        mdct_stereo_frame(&state, blk);
        EXPECT_EQ(state.exponent[0], state.exponent[1]) << b;
        for (int k = 0; k < 1024; k++) {
            ASSERT_EQ(state.coeffs[0][k], state.coeffs[1][k]) << "block " << b << " k " << k;
        }
    }
}

// The final shift is floor(v / 2^count) for every count a caller can hand it; counts outside 0 ... 31 are
// defined: >= 32 gives the exact floor (0 or -1), a negative count leaves the value (it only occurs with
// an all-zero result).
TEST(MdctFinalShift, DefinedForEveryCount)
{
    const int32_t values[] = {0, 1, -1, 2, -2, 180, -58, 1610612734, -1610612734, INT32_MAX, INT32_MIN};
    const int32_t counts[] = {0, 1, 4, 22, 30, 31, 32, 33, 63, 64, 1000, INT32_MAX};
    for (int32_t v : values) {
        for (int32_t c : counts) {
            const int64_t exact = c >= 62 ? (v < 0 ? -1 : 0) : (int64_t)v >> c;
            EXPECT_EQ(mdct_final_shift(v, c), exact) << v << " >> " << c;
        }
    }
    for (int32_t c : {-1, -6, -31, -32, -1000, INT32_MIN}) {
        EXPECT_EQ(mdct_final_shift(0, c), 0) << c;
    }
}

// The nearly cancelling block (signals.h): its fold is a few units at most, the FFT input is spread thin,
// and the final shift count lies beyond 31, the range the shift must handle without undefined behaviour.
TEST_P(MdctExact, ShiftCountBeyond31FromNearlyCancellingFold)
{
    std::vector<int16_t> block(BLOCK_SAMPLES);
    make_cancelling_block(block.data());
    int32_t scaled[1024];
    int32_t silent[1024] = {};
    for (int n = 0; n < 1024; n++) {
        scaled[n] = block[(size_t)(2 * n)] * (1 << 15) + MDCT_INPUT_BIAS;
    }
    int32_t folded[1024];
    mdct_fold(silent, scaled, folded);
    int32_t largest = 0;
    for (int n = 0; n < 1024; n++) {
        largest = std::max(largest, std::abs(folded[n]));
    }
    std::printf("nearly cancelling fold: largest folded magnitude %d\n", largest);
    EXPECT_LE(largest, 16);

    mdct_stereo_frame(&state, block.data());
    double ref[1024];
    mdct_reference(nullptr, block.data(), 0, ref);
    for (int ch = 0; ch < 2; ch++) {
        std::printf("nearly cancelling fold: final shift count %d\n", mdct_shift_count(&state, ch));
        EXPECT_GE(mdct_shift_count(&state, ch), 32) << ch;
        for (int k = 0; k < 1024; k++) {
            // floor of a value far below one unit: 0 or -1, and so within 1.2 of the formula.
            ASSERT_TRUE(state.coeffs[ch][k] == 0 || state.coeffs[ch][k] == -1) << "ch " << ch << " k " << k;
            ASSERT_LT(std::abs(state.coeffs[ch][k] - ref[k]), 1.2) << "ch " << ch << " k " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MdctExact, ::testing::ValuesIn(engine_test_paths()), engine_test_path_name);

}  // namespace
