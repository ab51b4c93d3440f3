// The five product forms: the stated exact values (floor direction, negated sine entries, fold versus
// rotation) and, for random operands in the ranges the transforms use, the defining formulas evaluated
// exactly in 128-bit arithmetic.
#include <gtest/gtest.h>

#include "q31.h"
#include "signals.h"

namespace {

// The fold forms floor once, after the exact sum or difference of both products. The rotation
// forms halve and floor each product first and floor again at the end, so on the same operands the
// two kinds can differ by one unit.
enum Form { FOLD_ADD, FOLD_SUB, ROT_ADD, ROT_SUB };

// a1 pairs with b1 and a2 with b2. The SUB forms take the second product from the first, so the
// order of the pairs matters there.
struct FormCase {
    const char *what;
    Form form;
    int32_t a1, b1, a2, b2;
    int32_t expected;
};

int32_t apply_form(Form f, int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    switch (f) {
    case FOLD_ADD:
        return q31_fold_add(a1, b1, a2, b2);
    case FOLD_SUB:
        return q31_fold_sub(a1, b1, a2, b2);
    case ROT_ADD:
        return q31_rot_add(a1, b1, a2, b2);
    case ROT_SUB:
        return q31_rot_sub(a1, b1, a2, b2);
    }
    // Reached only by a value that is no enumerator; a new form needs its own case here and in
    // formula_128.
    return 0;
}

// 128-bit arithmetic (a g++ and clang++ extension) holds every sum of two products exactly.
__extension__ typedef __int128 int128;

// floor(a / 2^k): >> on int128 is arithmetic.
int128 floor_shift(int128 a, int k)
{
    return a >> k;
}

int128 formula_128(Form f, int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    // The cast widens one factor before the multiplication; a plain int32 product could overflow.
    const int128 p1 = (int128)a1 * b1;
    const int128 p2 = (int128)a2 * b2;
    switch (f) {
    case FOLD_ADD:
        return floor_shift(p1 + p2, 32);
    case FOLD_SUB:
        return floor_shift(p1 - p2, 32);
    case ROT_ADD:
        // For products 1 and -1 the halves floor to 0 and -1, so the result is -1, where FOLD_ADD
        // gives 0.
        return floor_shift(floor_shift(p1, 1) + floor_shift(p2, 1), 31);
    case ROT_SUB:
        // Subtracting a floored half can raise the result: products 4294967292 and -3 give
        // 2147483646 - (-2) = 2^31, hence 1.
        return floor_shift(floor_shift(p1, 1) - floor_shift(p2, 1), 31);
    }
    return 0;
}

// The formula's value; every result of these forms lies far inside 64 bits.
int64_t form_by_formula(Form f, int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (int64_t)formula_128(f, a1, b1, a2, b2);
}

const FormCase FORM_CASES[] = {
    {"tiny negative rotation rounds down", ROT_ADD, -1, 1, 0, 0, -1},
    {"tiny negative fold rounds down", FOLD_SUB, 0, 0, 1, 1, -1},
    {"negated sine entry, rot_sub", ROT_SUB, 2, 2147483646, 1, -3, 1},
    {"the other form with the sine is not the same", ROT_ADD, 2, 2147483646, 1, 3, 0},
    {"fold floors the exact sum once", FOLD_ADD, 1, 1, -1, 1, 0},
    {"rotation floors each product", ROT_ADD, 1, 1, -1, 1, -1},
    {"half of one times the tables' one, rotation", ROT_ADD, 1073741824, 2147483647, 0, 0, 536870911},
    {"half of one times the tables' one, fold", FOLD_ADD, 1073741824, 2147483647, 0, 0, 536870911},
    {"operand order does not matter (rotation)", ROT_ADD, 0, 0, 2147483647, 1073741824, 536870911},
    {"largest fold: both products near -2^62", FOLD_ADD, INT32_MIN, 2147483647, INT32_MIN, 2147483647, -2147483647},
    {"largest fold difference", FOLD_SUB, INT32_MIN, 2147483647, 2147483647, 2147483647, -2147483647},
    {"largest rotation", ROT_SUB, INT32_MIN, 2147483647, 2147483647, 2147483647, -2147483647},
};

TEST(Q31Forms, StatedExactValues)
{
    for (const FormCase &c : FORM_CASES) {
        EXPECT_EQ(apply_form(c.form, c.a1, c.b1, c.a2, c.b2), c.expected) << c.what;
        // Checks the literal itself against the formula, so a wrong table entry shows up apart
        // from a wrong product form.
        EXPECT_EQ((int64_t)c.expected, form_by_formula(c.form, c.a1, c.b1, c.a2, c.b2)) << c.what;
    }
}

struct CmulCase {
    const char *what;
    ComplexQ31 z;
    int32_t cw, sw;
    ComplexQ31 expected;
};

// Quarter turn traced: re is -1000 * 2147483647 / 2^32, just above -500, and the floor takes it to
// -500.
const CmulCase CMUL_CASES[] = {
    {"angle 0: positive half rounds down to 499, negative to -500", {1000, -1000}, 2147483647, 0, {499, -500}},
    {"quarter turn clockwise, halved", {1000, -1000}, 0, 2147483647, {-500, -500}},
    {"the sine is negated before it is multiplied", {2, 1}, 2147483646, 3, {1, 0}},
    {"angle 0 on the extremes", {INT32_MIN, 2147483647}, 2147483647, 0, {-1073741824, 1073741823}},
};

TEST(Q31Forms, CmulConjExactValues)
{
    for (const CmulCase &c : CMUL_CASES) {
        const ComplexQ31 r = q31_cmul_conj(c.z, c.cw, c.sw);
        EXPECT_EQ(r.re, c.expected.re) << c.what;
        EXPECT_EQ(r.im, c.expected.im) << c.what;
    }
}

// One factor of every product is a table entry (|t| <= 2^31 - 1), the other any int32 mantissa.
TEST(Q31Forms, MatchExactFormulaOnRandomOperands)
{
    Xorshift g = xorshift_seed(0x51ED5EED);
    const Form forms[] = {FOLD_ADD, FOLD_SUB, ROT_ADD, ROT_SUB};
    for (int i = 0; i < 200000; i++) {
        const int32_t a1 = xorshift_i32(&g);
        const int32_t a2 = xorshift_i32(&g);
        // -2^31 stays out of the range: two products of 2^62 would give a fold of 2^31, beyond
        // int32, and -b2 below would overflow.
        int32_t b1 = (int32_t)xorshift_range(&g, -2147483647, 2147483647);
        int32_t b2 = (int32_t)xorshift_range(&g, -2147483647, 2147483647);
        if (i % 4 == 1) {  // small operands, where the floors decide the result
            b1 = (int32_t)xorshift_range(&g, -3, 3);
            b2 = (int32_t)xorshift_range(&g, -3, 3);
        }
        for (Form f : forms) {
            // ASSERT ends the test at the first mismatch, with the operands that reproduce it.
            ASSERT_EQ((int64_t)apply_form(f, a1, b1, a2, b2), form_by_formula(f, a1, b1, a2, b2))
                << "form " << f << " operands " << a1 << " " << b1 << " " << a2 << " " << b2;
        }
        const ComplexQ31 z = {a1, a2};
        const ComplexQ31 r = q31_cmul_conj(z, b1, b2);
        // The sine enters negated in both fields: re = z.re * cw - z.im * (-sw) and im = z.im * cw
        // + z.re * (-sw). Negating after the product would floor in the other direction.
        ASSERT_EQ((int64_t)r.re, form_by_formula(ROT_SUB, a1, b1, a2, -b2));
        ASSERT_EQ((int64_t)r.im, form_by_formula(ROT_ADD, a2, b1, a1, -b2));
    }
}

}  // namespace
