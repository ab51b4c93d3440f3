// The vector paths' product forms and closed forms against q31.h, operand by operand, for each path of
// the table below that this processor runs.
//
// The fault guarded against: a vector form that is right for almost every operand but not all. The
// rotation forms floor each product before adding; dropping that (the low-bit mask) changes a result only
// when the 64-bit combination sits next to a multiple of 2^32, about once in 2^32 random operand sets,
// which no test on random frames would meet. Such operands are constructed here directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "avx2_forms.h"
#include "avx512_forms.h"
#include "engine_paths.h"
#include "signals.h"

namespace {

// One path's forms through its wrappers: the rotation forms on `sets` operand sets at once, the angle-0
// form on `values` values at once.
struct VectorForms {
    const char *name;
    EnginePath path;
    int sets;
    void (*rot)(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                int32_t *difference);
    int values;
    void (*rotate_zero)(const int32_t *v, int32_t *out);
};

const VectorForms VECTOR_FORMS[] = {
    {"avx2", ENGINE_PATH_AVX2, 4, avx2_rot_forms, 8, avx2_rotate_zero},
    {"avx512", ENGINE_PATH_AVX512, 8, avx512_rot_forms, 16, avx512_rotate_zero},
};

// gtest names a parameter by this.
void PrintTo(const VectorForms &f, std::ostream *os)
{
    *os << f.name;
}

constexpr int MAX_SETS = 8;
constexpr int MAX_VALUES = 16;

class SimdForms : public ::testing::TestWithParam<VectorForms> {
protected:
    void SetUp() override
    {
        if (engine_path_best() < GetParam().path) {
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " path";
        }
    }
};

struct RotOperands {
    int32_t a1, b1, a2, b2;
};

// The first f.sets operand sets through the vector forms, each compared with q31_rot_add and q31_rot_sub.
::testing::AssertionResult rot_forms_agree(const VectorForms &f, const RotOperands *sets)
{
    int32_t a1[MAX_SETS], b1[MAX_SETS], a2[MAX_SETS], b2[MAX_SETS], sum[MAX_SETS], difference[MAX_SETS];
    for (int i = 0; i < f.sets; i++) {
        a1[i] = sets[i].a1;
        b1[i] = sets[i].b1;
        a2[i] = sets[i].a2;
        b2[i] = sets[i].b2;
    }
    f.rot(a1, b1, a2, b2, sum, difference);
    for (int i = 0; i < f.sets; i++) {
        const int32_t add = q31_rot_add(a1[i], b1[i], a2[i], b2[i]);
        const int32_t sub = q31_rot_sub(a1[i], b1[i], a2[i], b2[i]);
        if (sum[i] != add || difference[i] != sub) {
            return ::testing::AssertionFailure()
                   << f.name << " (" << a1[i] << ", " << b1[i] << ", " << a2[i] << ", " << b2[i] << "): add " << sum[i]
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

TEST_P(SimdForms, RotationFormsOnEdgeAndCarryOperands)
{
    const VectorForms &f = GetParam();
    // The documented edge cases, then operands where the two floors decide the result's high half:
    // a1*b1 + a2*b2 = 0 mod 2^32 with both products odd (the sum loses 2), and a1*b1 - a2*b2 = -1
    // mod 2^32 with the second product odd (the difference gains 1).
    RotOperands sets[MAX_SETS] = {
        {1, 1, -1, 1},
        {2, 2147483646, 1, -3},
        {-1, 1, 0, 0},
        {1073741824, 2147483647, 0, 0},
        {-1, -1, -1, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN + 1, INT32_MAX, INT32_MAX, INT32_MIN + 1},
        {3, -3, -3, 3},
    };
    EXPECT_TRUE(rot_forms_agree(f, sets));

    Xorshift g = xorshift_seed(0xF0445);
    for (int n = 0; n < 100000; n++) {
        for (int i = 0; i < f.sets; i++) {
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
        ASSERT_TRUE(rot_forms_agree(f, sets)) << "set " << n;
    }
}

TEST_P(SimdForms, ClosedFormsOfTheRightAngles)
{
    const VectorForms &f = GetParam();
    // Angle 0: q31_rot_sub(v, 2^31 - 1, 0, 0) for every magnitude up to 2^31 - 1.
    Xorshift g = xorshift_seed(0xA4A1E);
    const int32_t edges[8] = {INT32_MAX, -INT32_MAX, 0, 1, -1, 2, -2, 3};
    int32_t v[MAX_VALUES];
    int32_t out[MAX_VALUES];
    for (int n = 0; n < 20000; n++) {
        for (int i = 0; i < f.values; i++) {
            v[i] = n == 0 ? edges[i % 8] : (int32_t)xorshift_range(&g, -INT32_MAX, INT32_MAX);
            if (n % 4 == 1) {
                v[i] >>= xorshift_range(&g, 0, 31);  // small values too
            }
        }
        f.rotate_zero(v, out);
        for (int i = 0; i < f.values; i++) {
            ASSERT_EQ(out[i], q31_rot_sub(v[i], INT32_MAX, 0, 0)) << f.name << ", v = " << v[i];
        }
    }

    // Angle pi/2 (cw = 0, sw = 2^31 - 1) as the FFT stages compute it: (re, im) of the product are the
    // angle-0 form of d.im and of -d.re, for |d| <= 0x5FFFFFFE (normalised stage outputs).
    for (int n = 0; n < 20000; n++) {
        for (int i = 0; i < f.values; i++) {
            v[i] = n == 0 ? (i & 1 ? 0x5FFFFFFE : -0x5FFFFFFE) : (int32_t)xorshift_range(&g, -0x5FFFFFFE, 0x5FFFFFFE);
        }
        int32_t turned[MAX_VALUES];
        for (int i = 0; i < f.values; i += 2) {
            turned[i] = v[i + 1];
            turned[i + 1] = -v[i];
        }
        f.rotate_zero(turned, out);
        for (int i = 0; i < f.values; i += 2) {
            const ComplexQ31 d = {v[i], v[i + 1]};
            const ComplexQ31 r = q31_cmul_conj(d, fft_cos_table[509], fft_sin_table[509]);
            ASSERT_EQ(out[i], r.re) << f.name << ", d = (" << d.re << ", " << d.im << ")";
            ASSERT_EQ(out[i + 1], r.im) << f.name << ", d = (" << d.re << ", " << d.im << ")";
        }
    }
    EXPECT_EQ(fft_cos_table[509], 0);
    EXPECT_EQ(fft_sin_table[509], INT32_MAX);
    EXPECT_EQ(fft_cos_table[510], INT32_MAX);
    EXPECT_EQ(fft_sin_table[510], 0);
}

std::string vector_forms_name(const ::testing::TestParamInfo<VectorForms> &param_info)
{
    return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, SimdForms, ::testing::ValuesIn(VECTOR_FORMS), vector_forms_name);

}  // namespace
