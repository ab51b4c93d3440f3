// Number formats and the five product forms of the fixed-point engine.
//
// q31: a signed 32-bit value v standing for v / 2^31. Table entries never hold -2^31, so negating one is safe.
// Every product is formed exactly in 64 bits; every right shift is arithmetic (floor); nothing saturates.
// Every form yields HALF the Q31 product (the result is scaled by 2^-32 rather than 2^-31): the FFT and the
// MDCT frame count that halving in their block exponents.
#pragma once

#include <cstdint>

typedef int32_t q31;

// r in [-1, 1] becomes the q31 entry nearest r * Q31_SCALE (ties to even): 1 -> 2147483647, never 2^31.
constexpr double Q31_SCALE = 2147483647.49;

// One complex value; arrays of it are also plain sequences re, im, re, im, ... of int32_t.
struct ComplexQ31 {
    int32_t re;
    int32_t im;
};
static_assert(sizeof(ComplexQ31) == 8, "ComplexQ31 must be two packed int32_t");

// floor((a1*b1 + a2*b2) / 2^32): one floor of the exact sum. |sum| < 2^63 in every use.
static inline int32_t q31_fold_add(int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (int32_t)(((int64_t)a1 * b1 + (int64_t)a2 * b2) >> 32);
}

// floor((a1*b1 - a2*b2) / 2^32).
static inline int32_t q31_fold_sub(int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (int32_t)(((int64_t)a1 * b1 - (int64_t)a2 * b2) >> 32);
}

// floor((floor(a1*b1 / 2) + floor(a2*b2 / 2)) / 2^31): each product floored first, so this is not
// q31_fold_add. The combination stays below 2^62 in every use; the result is its bits 62..31.
static inline int32_t q31_rot_add(int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (int32_t)(((((int64_t)a1 * b1) >> 1) + (((int64_t)a2 * b2) >> 1)) >> 31);
}

// floor((floor(a1*b1 / 2) - floor(a2*b2 / 2)) / 2^31).
static inline int32_t q31_rot_sub(int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (int32_t)(((((int64_t)a1 * b1) >> 1) - (((int64_t)a2 * b2) >> 1)) >> 31);
}

// z * (cw - j*sw) / 2, about z * e^(-j*theta) / 2 for the q31 cosine cw and sine sw of theta.
// The sine is negated as a 32-bit entry before it is multiplied (floor(-p/2) != -floor(p/2) for odd p),
// and both parts are formed from the old z.
static inline ComplexQ31 q31_cmul_conj(ComplexQ31 z, int32_t cw, int32_t sw)
{
    const int32_t n = -sw;
    ComplexQ31 r;
    r.re = q31_rot_sub(z.re, cw, z.im, n);
    r.im = q31_rot_add(z.im, cw, z.re, n);
    return r;
}
