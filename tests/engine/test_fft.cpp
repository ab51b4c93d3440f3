// fft512_bfp: the stated exact results (constants, -1, impulse, the tone at 37, the normalisation
// boundaries, all-zero and vanishing inputs), the output range after the last normalisation, and the
// comparison with a double-precision DFT on seeded random input; each on every engine path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine_path_test.h"
#include "signals.h"

namespace {

constexpr int32_t P30 = 1 << 30;

class Fft : public EnginePathTest {};

// e_in may be any value; each case runs with all of these.
const int32_t E_INS[] = {-14, 0, 7, -1000, 1000000};

TEST(FftNormShift, Rule)
{
    const struct {
        int32_t m, s;
    } cases[] = {
        {0x2FFFFFFF, 1}, {0x30000000, 0}, {0x18000000, 1}, {0x17FFFFFF, 2}, {1, 30},
        {0x5FFFFFFE, 0}, {0x7FFFFFFF, 0}, {2, 29},         {3, 28},         {0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fft_norm_shift(c.m), c.s) << std::hex << c.m;
        if (c.m > 0) {  // the defining property: the smallest s with m * 2^s > FFT_NORM_LIMIT
            EXPECT_GT((int64_t)c.m << c.s, FFT_NORM_LIMIT);
            if (c.s > 0) {
                EXPECT_LE((int64_t)c.m << (c.s - 1), FFT_NORM_LIMIT);
            }
        }
    }
}

struct ConstantCase {
    const char *what;
    ComplexQ31 element;  // every element of the input
    ComplexQ31 first;    // x[0] after the transform; every other element is (0, 0)
    int32_t e_change;    // e_out - e_in
};

const ConstantCase CONSTANT_CASES[] = {
    {"(2^30, 0): every shift count is 1", {P30, 0}, {P30, 0}, 9},
    {"(2^31 - 1, 2^31 - 1)", {INT32_MAX, INT32_MAX}, {P30 - 2, P30 - 2}, 10},
    {"(-2^31, -2^31)", {INT32_MIN, INT32_MIN}, {-P30, -P30}, 10},
    {"(-1, -1): floor halving keeps -1, first shift 30", {-1, -1}, {-P30, -P30}, -20},
    // First pass sees 0x2FFFFFFF and shifts by one, and so does every later pass.
    {"first pass at 0x2FFFFFFF", {0x5FFFFFFE, 0}, {0x5FFFFFFE, 0}, 9},
    // First pass sees 0x30000000 and does not shift; the eight later passes see 0x18000000.
    {"first pass at 0x30000000", {0x60000000, 0}, {0x30000000, 0}, 10},
    {"all zero: zeros, s = 0 in every pass", {0, 0}, {0, 0}, 18},
    {"(1, 1) vanishes in the first stage", {1, 1}, {0, 0}, 18},
};

TEST_P(Fft, ConstantInputs)
{
    for (const ConstantCase &c : CONSTANT_CASES) {
        for (int32_t e_in : E_INS) {
            ComplexQ31 x[512];
            for (ComplexQ31 &v : x) {
                v = c.element;
            }
            int32_t e = e_in;
            fft512_bfp(x, &e);
            EXPECT_EQ(e, e_in + c.e_change) << c.what;
            EXPECT_EQ(x[0].re, c.first.re) << c.what;
            EXPECT_EQ(x[0].im, c.first.im) << c.what;
            int nonzero = 0;
            for (int k = 1; k < 512; k++) {
                nonzero += x[k].re != 0 || x[k].im != 0;
            }
            EXPECT_EQ(nonzero, 0) << c.what;
        }
    }
}

// Fields of 0 and 1 in any pattern disappear in the first stage's floor halvings: zeros, e_in + 18.
TEST_P(Fft, InputsThatTheFirstStageRemoves)
{
    Xorshift g = xorshift_seed(77);
    for (int round = 0; round < 20; round++) {
        ComplexQ31 x[512];
        for (ComplexQ31 &v : x) {
            v.re = (int32_t)(xorshift_next(&g) & 1);
            v.im = (int32_t)(xorshift_next(&g) & 1);
        }
        int32_t e = -14;
        fft512_bfp(x, &e);
        EXPECT_EQ(e, 4);
        for (int k = 0; k < 512; k++) {
            ASSERT_EQ(x[k].re, 0) << k;
            ASSERT_EQ(x[k].im, 0) << k;
        }
    }
}

TEST_P(Fft, ImpulseAtZero)
{
    for (int32_t e_in : E_INS) {
        ComplexQ31 x[512] = {};
        x[0].re = P30;
        int32_t e = e_in;
        fft512_bfp(x, &e);
        EXPECT_EQ(e, e_in);
        EXPECT_EQ(x[0].re, P30);
        EXPECT_EQ(x[0].im, 0);
        for (int k = 0; k < 512; k++) {
            EXPECT_EQ(x[k].im, 0) << k;
            EXPECT_GE(x[k].re, P30 - 36) << k;
            EXPECT_LE(x[k].re, P30) << k;
        }
    }
}

// A tone of positive frequency 37 lands at position 37: fixes the kernel's sign and the natural order.
TEST_P(Fft, ToneAt37)
{
    for (int32_t e_in : E_INS) {
        ComplexQ31 x[512];
        for (int n = 0; n < 512; n++) {
            const double a = 2.0 * TEST_PI * 37.0 * n / 512.0;
            x[n].re = (int32_t)std::nearbyint(P30 * std::cos(a));
            x[n].im = (int32_t)std::nearbyint(P30 * std::sin(a));
        }
        int32_t e = e_in;
        fft512_bfp(x, &e);
        EXPECT_EQ(e, e_in + 9);
        EXPECT_EQ(x[37].re, P30 - 2);
        EXPECT_EQ(x[37].im, -2);
        for (int k = 0; k < 512; k++) {
            if (k != 37) {
                EXPECT_LE(std::abs(x[k].re), 2) << k;
                EXPECT_LE(std::abs(x[k].im), 2) << k;
            }
        }
    }
}

int32_t largest_magnitude(const ComplexQ31 *x)
{
    int64_t m = 0;
    for (int k = 0; k < 512; k++) {
        m = std::max(m, std::max(std::abs((int64_t)x[k].re), std::abs((int64_t)x[k].im)));
    }
    return (int32_t)m;
}

// Input families for the range and reference tests: fields uniform over +-2^bits, or the extremes.
enum InputKind { UNIFORM, EXTREMES, SPARSE };

void fill_random(ComplexQ31 *x, Xorshift *g, InputKind kind, int bits)
{
    const int64_t lim = bits >= 31 ? (int64_t)INT32_MAX : ((int64_t)1 << bits);
    for (int n = 0; n < 512; n++) {
        switch (kind) {
        case UNIFORM:
            x[n].re = (int32_t)xorshift_range(g, bits >= 31 ? INT32_MIN : -lim, lim);
            x[n].im = (int32_t)xorshift_range(g, bits >= 31 ? INT32_MIN : -lim, lim);
            break;
        case EXTREMES:
            x[n].re = (xorshift_next(g) & 1) ? INT32_MIN : INT32_MAX;
            x[n].im = (xorshift_next(g) & 1) ? INT32_MIN : INT32_MAX;
            break;
        case SPARSE:
            x[n].re = (xorshift_next(g) % 64) == 0 ? (int32_t)xorshift_range(g, -lim, lim) : 0;
            x[n].im = (xorshift_next(g) % 64) == 0 ? (int32_t)xorshift_range(g, -lim, lim) : 0;
            break;
        }
    }
}

// Unless all zero, the output's largest magnitude lies in 0x30000000 ... 0x5FFFFFFE and no integer is -2^31.
TEST_P(Fft, OutputRangeAfterLastNormalisation)
{
    Xorshift g = xorshift_seed(0xF00D);
    const struct {
        InputKind kind;
        int bits;
    } families[] = {{UNIFORM, 31},  {UNIFORM, 29}, {UNIFORM, 12}, {UNIFORM, 3},
                    {EXTREMES, 31}, {SPARSE, 31},  {SPARSE, 4}};
    for (const auto &f : families) {
        for (int round = 0; round < 40; round++) {
            ComplexQ31 x[512];
            fill_random(x, &g, f.kind, f.bits);
            int32_t e = 0;
            fft512_bfp(x, &e);
            const int32_t m = largest_magnitude(x);
            if (m == 0) {
                EXPECT_EQ(e, 18);
                continue;
            }
            EXPECT_GE(m, 0x30000000) << "kind " << f.kind << " bits " << f.bits;
            EXPECT_LE(m, 0x5FFFFFFE) << "kind " << f.kind << " bits " << f.bits;
        }
    }
}

// Against a double DFT: every output, scaled by 2^(e_out - e_in), within 1e-7 of X's largest component.
TEST_P(Fft, MatchesDoubleDftOnRandomInput)
{
    Xorshift g = xorshift_seed(0xD1F7);
    const struct {
        const char *name;
        InputKind kind;
        int bits;
    } cases[] = {
        {"uniform +-2^29", UNIFORM, 29},
        {"uniform +-2^30", UNIFORM, 30},
        {"uniform over all int32", UNIFORM, 31},
        {"only +-full scale", EXTREMES, 31},
    };
    for (const auto &c : cases) {
        double worst = 0.0;
        for (int round = 0; round < 30; round++) {
            ComplexQ31 x[512];
            fill_random(x, &g, c.kind, c.bits);
            double ref_re[512];
            double ref_im[512];
            dft512_reference(x, ref_re, ref_im);
            const int32_t e_in = (int32_t)xorshift_range(&g, -40, 40);
            int32_t e = e_in;
            fft512_bfp(x, &e);
            double largest = 0.0;
            for (int k = 0; k < 512; k++) {
                largest = std::max(largest, std::hypot(ref_re[k], ref_im[k]));
            }
            const double scale = std::ldexp(1.0, e - e_in);
            for (int k = 0; k < 512; k++) {
                const double err = std::hypot(x[k].re * scale - ref_re[k], x[k].im * scale - ref_im[k]);
                worst = std::max(worst, err / largest);
            }
        }
        std::printf("fft512_bfp vs double DFT, %-24s worst error %.3g of the largest component\n", c.name, worst);
        EXPECT_LT(worst, 1e-7) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Fft, ::testing::ValuesIn(engine_test_paths()), engine_test_path_name);

}  // namespace
