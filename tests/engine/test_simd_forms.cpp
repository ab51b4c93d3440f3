// The AVX2 path's product forms and closed forms against q31.h, operand by operand.
//
// The fault guarded against: a vector form that is right for almost every operand but not all. The
// rotation forms floor each product before adding; dropping that (the low-bit mask) changes a result only
// when the 64-bit combination sits next to a multiple of 2^32, about once in 2^32 random operand sets,
// which no test on random frames would meet. Such operands are constructed here directly.
#include <gtest/gtest.h>

#include <cstdint>

#include "avx2_forms.h"
#include "engine_paths.h"
#include "signals.h"

namespace {

class SimdForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (engine_path_best() < ENGINE_PATH_AVX2) {
            GTEST_SKIP() << "this processor has no AVX2";
        }
    }
};

struct RotOperands {
    int32_t a1, b1, a2, b2;
};

// Four operand sets through the vector forms, each compared with q31_rot_add and q31_rot_sub.
::testing::AssertionResult rot_forms_agree(const RotOperands *sets)
{
    int32_t a1[4], b1[4], a2[4], b2[4], sum[4], difference[4];
    for (int i = 0; i < 4; i++) {
        a1[i] = sets[i].a1;
        b1[i] = sets[i].b1;
        a2[i] = sets[i].a2;
        b2[i] = sets[i].b2;
    }
    avx2_rot_forms(a1, b1, a2, b2, sum, difference);
    for (int i = 0; i < 4; i++) {
        const int32_t add = q31_rot_add(a1[i], b1[i], a2[i], b2[i]);
        const int32_t sub = q31_rot_sub(a1[i], b1[i], a2[i], b2[i]);
        if (sum[i] != add || difference[i] != sub) {
            return ::testing::AssertionFailure()
                   << "(" << a1[i] << ", " << b1[i] << ", " << a2[i] << ", " << b2[i] << "): add " << sum[i]
                   << " (scalar " << add << "), sub " << difference[i] << " (scalar " << sub << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The inverse of an odd value modulo 2^32 (Newton's iteration).
uint32_t odd_inverse(uint32_t b)
{
    uint32_t x = b;
    for (int i = 0; i < 5; i++) {
        x *= 2 - b * x;
    }
    return x;
}

// A table-like factor: odd, within +-(2^31 - 1).
int32_t odd_factor(Xorshift *g)
{
    int32_t b = xorshift_i32(g) | 1;
    return b == INT32_MIN + 1 ? 1 : b;
}

TEST_F(SimdForms, RotationFormsOnEdgeAndCarryOperands)
{
    // The documented edge cases, then operands where the two floors decide the result's high half:
    // a1*b1 + a2*b2 = 0 mod 2^32 with both products odd (the sum loses 2), and a1*b1 - a2*b2 = -1
    // mod 2^32 with the second product odd (the difference gains 1).
    RotOperands sets[4] = {
        {1, 1, -1, 1},
        {2, 2147483646, 1, -3},
        {-1, 1, 0, 0},
        {1073741824, 2147483647, 0, 0},
    };
    EXPECT_TRUE(rot_forms_agree(sets));

    Xorshift g = xorshift_seed(0xF0445);
    for (int n = 0; n < 100000; n++) {
        for (int i = 0; i < 4; i++) {
            RotOperands &s = sets[i];
            s.b1 = odd_factor(&g);
            s.b2 = odd_factor(&g);
            s.a2 = xorshift_i32(&g) | 1;
            const uint32_t p2 = (uint32_t)s.a2 * (uint32_t)s.b2;
            switch ((n + i) % 3) {
            case 0:  // a1*b1 = -p2 mod 2^32, a1 odd
                s.a1 = (int32_t)((0u - p2) * odd_inverse((uint32_t)s.b1));
                break;
            case 1:  // a1*b1 = p2 - 1 mod 2^32, a1 even
                s.a1 = (int32_t)((p2 - 1u) * odd_inverse((uint32_t)s.b1));
                break;
            default:  // plain random operands
                s.a1 = xorshift_i32(&g);
                s.a2 = xorshift_i32(&g);
                break;
            }
        }
        ASSERT_TRUE(rot_forms_agree(sets)) << "set " << n;
    }
}

TEST_F(SimdForms, ClosedFormsOfTheRightAngles)
{
    // Angle 0: q31_rot_sub(v, 2^31 - 1, 0, 0) for every magnitude up to 2^31 - 1.
    Xorshift g = xorshift_seed(0xA4A1E);
    const int32_t edges[8] = {INT32_MAX, -INT32_MAX, 0, 1, -1, 2, -2, 3};
    int32_t v[8];
    int32_t out[8];
    for (int n = 0; n < 20000; n++) {
        for (int i = 0; i < 8; i++) {
            v[i] = n == 0 ? edges[i] : (int32_t)xorshift_range(&g, -INT32_MAX, INT32_MAX);
            if (n % 4 == 1) {
                v[i] >>= xorshift_range(&g, 0, 31);  // small values too
            }
        }
        avx2_rotate_zero(v, out);
        for (int i = 0; i < 8; i++) {
            ASSERT_EQ(out[i], q31_rot_sub(v[i], INT32_MAX, 0, 0)) << "v = " << v[i];
        }
    }

    // Angle pi/2 (cw = 0, sw = 2^31 - 1) as the FFT's stage 8 computes it: (re, im) of the product are
    // the angle-0 form of d.im and of -d.re, for |d| <= 0x5FFFFFFE (normalised stage outputs).
    for (int n = 0; n < 20000; n++) {
        for (int i = 0; i < 8; i++) {
            v[i] = n == 0 ? (i & 1 ? 0x5FFFFFFE : -0x5FFFFFFE) : (int32_t)xorshift_range(&g, -0x5FFFFFFE, 0x5FFFFFFE);
        }
        int32_t turned[8];
        for (int i = 0; i < 8; i += 2) {
            turned[i] = v[i + 1];
            turned[i + 1] = -v[i];
        }
        avx2_rotate_zero(turned, out);
        for (int i = 0; i < 8; i += 2) {
            const ComplexQ31 d = {v[i], v[i + 1]};
            const ComplexQ31 r = q31_cmul_conj(d, fft_cos_table[509], fft_sin_table[509]);
            ASSERT_EQ(out[i], r.re) << "d = (" << d.re << ", " << d.im << ")";
            ASSERT_EQ(out[i + 1], r.im) << "d = (" << d.re << ", " << d.im << ")";
        }
    }
    EXPECT_EQ(fft_cos_table[509], 0);
    EXPECT_EQ(fft_sin_table[509], INT32_MAX);
    EXPECT_EQ(fft_cos_table[510], INT32_MAX);
    EXPECT_EQ(fft_sin_table[510], 0);
}

}  // namespace
