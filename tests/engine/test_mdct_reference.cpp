// mdct_stereo_frame against the defining sum evaluated in double precision (phase n + 1/2 - 512, input
// bias 1/4, silent history at the first call): several consecutive blocks per signal, both channels,
// history carried. Every coefficient within 1.2 units, the mean offset about -0.5 (the final floor shift),
// and the final shift counts in the range each kind of signal gives; every case on every engine path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

#include "engine_path_test.h"
#include "signals.h"

namespace {

struct ReferenceCase {
    TestSignal signal;
    int count_lo, count_hi;  // final shift counts from the second block on, both channels
    bool dense;              // a spectrum without exact zeros: the floor shows as a mean offset of -1/2
};

const double FS = 32767.0;

const ReferenceCase REFERENCE_CASES[] = {
    {{"silence", SIGNAL_SILENCE, 0, 0, 0, 0, 0, 0}, 22, 22, true},
    {{"noise uniform -1 to 1", SIGNAL_NOISE, 1, 1, 0, 0, 0, 11}, 21, 24, true},
    {{"noise of signs +1 or -1", SIGNAL_SIGNS, 1, 1, 0, 0, 0, 16}, 21, 24, true},
    {{"noise uniform -100 to 100", SIGNAL_NOISE, 100, 100, 0, 0, 0, 12}, 17, 18, true},
    {{"noise uniform -1000 to 1000", SIGNAL_NOISE, 1000, 1000, 0, 0, 0, 13}, 4, 31, true},
    {{"noise full scale", SIGNAL_NOISE, 32768, 32768, 0, 0, 0, 14}, 8, 10, true},
    {{"noise full scale left, -1 to 1 right", SIGNAL_NOISE, 32768, 1, 0, 0, 0, 15}, 8, 24, true},
    {{"tone on index 37, phase 0", SIGNAL_TONE, FS, FS, 37.5, 0.0, 0, 0}, 4, 7, true},
    {{"tone on index 37, phase 1", SIGNAL_TONE, FS, FS, 37.5, 1.0, 0, 0}, 4, 7, true},
    {{"tone on index 37, phase 2", SIGNAL_TONE, FS, FS, 37.5, 2.0, 0, 0}, 4, 7, true},
    {{"tone between indices 99, 100", SIGNAL_TONE, FS, FS, 100.0, 0.3, 0, 0}, 4, 7, true},
    {{"tone on index 0", SIGNAL_TONE, FS, FS, 0.5, 0.7, 0, 0}, 4, 7, true},
    {{"tone on index 1000", SIGNAL_TONE, FS, FS, 1000.5, 0.1, 0, 0}, 4, 7, true},
    {{"tone 12.5 steps on index 200", SIGNAL_TONE, 12.5, 3.0, 200.5, 0.0, 0, 0}, 4, 31, true},
    {{"square period 64", SIGNAL_SQUARE, 0, 0, 0, 0, 64, 0}, 4, 7, false},
    {{"square period 1000", SIGNAL_SQUARE, 0, 0, 0, 0, 1000, 0}, 4, 7, false},
    {{"square period 4096", SIGNAL_SQUARE, 0, 0, 0, 0, 4096, 0}, 4, 7, false},
    {{"square period 6", SIGNAL_SQUARE, 0, 0, 0, 0, 6, 0}, 4, 7, false},
    {{"alternating full scale", SIGNAL_ALTERNATE, FS, -32768, 0, 0, 0, 0}, 4, 7, false},
    {{"constant full scale", SIGNAL_CONSTANT, FS, -32768, 0, 0, 0, 0}, 4, 7, false},
    {{"impulse at sample 0", SIGNAL_IMPULSE, FS, -32768, 0, 0, 0, 0}, 4, 31, true},
    {{"impulse at sample 700", SIGNAL_IMPULSE, FS, -32768, 0, 0, 700, 0}, 4, 31, true},
};

constexpr int BLOCKS = 5;

void PrintTo(const ReferenceCase &c, std::ostream *os)
{
    *os << c.signal.name;
}

class MdctReference : public EnginePathTestOf<std::tuple<EnginePath, ReferenceCase>> {};

TEST_P(MdctReference, WithinOneUnitOfTheFormula)
{
    const ReferenceCase &c = std::get<1>(GetParam());
    const std::vector<int16_t> stream = signal_stream(c.signal, BLOCKS);
    double worst = 0.0;
    double sum = 0.0;
    int64_t n = 0;
    int count_min = 1000;
    int count_max = -1000;
    int first_count[2] = {0, 0};
    for (int b = 0; b < BLOCKS; b++) {
        const int16_t *cur = &stream[(size_t)b * BLOCK_SAMPLES];
        const int16_t *prev = b == 0 ? nullptr : cur - BLOCK_SAMPLES;  // silent history at the first call
        mdct_stereo_frame(&state, cur);
        for (int ch = 0; ch < 2; ch++) {
            double ref[1024];
            mdct_reference(prev, cur, ch, ref);
            for (int k = 0; k < 1024; k++) {
                const double err = state.coeffs[ch][k] - ref[k];
                worst = std::max(worst, std::fabs(err));
                sum += err;
                n++;
                ASSERT_LT(std::abs(state.coeffs[ch][k]), 1 << 26) << "block " << b << " ch " << ch << " k " << k;
            }
            const int count = mdct_shift_count(&state, ch);
            EXPECT_GE(count, 4) << "block " << b << " ch " << ch;
            if (b == 0) {
                first_count[ch] = count;
            } else {
                count_min = std::min(count_min, count);
                count_max = std::max(count_max, count);
            }
        }
    }
    const double mean = sum / (double)n;
    std::printf("%-6s %-30s worst |error| %.4f  mean error %+.4f  counts %d/%d first, %d ... %d later\n",
                engine_path_name(std::get<0>(GetParam())), c.signal.name, worst, mean, first_count[0], first_count[1],
                count_min, count_max);
    EXPECT_LT(worst, 1.2);
    // The floor never raises a value: the mean error is never positive. Where most coefficients are exact
    // zeros (constant, square and alternating signals) it lies closer to 0.
    EXPECT_LE(mean, 0.0);
    EXPECT_GT(mean, -0.6);
    if (c.dense) {
        EXPECT_LT(mean, -0.35);
    }
    EXPECT_GE(count_min, c.count_lo);
    EXPECT_LE(count_max, c.count_hi);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<EnginePath, ReferenceCase>> &info)
{
    std::string name = std::string(engine_path_name(std::get<0>(info.param))) + "_";
    for (const char *p = std::get<1>(info.param).signal.name; *p; p++) {
        const char ch = *p;
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (alnum) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Signals, MdctReference,
                         ::testing::Combine(::testing::ValuesIn(engine_test_paths()),
                                            ::testing::ValuesIn(REFERENCE_CASES)),
                         case_name);

}  // namespace
