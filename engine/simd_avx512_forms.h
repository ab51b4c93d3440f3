// The AVX-512 path's vector forms: the product forms of q31.h on the even lanes of sixteen-lane vectors,
// the closed forms of the twiddle angles 0 and pi/2, loads, stores and lane maxima.
//
// A vector holds sixteen 32-bit lanes, that is eight ComplexQ31 (re in the even lanes, im in the odd
// ones); _mm512_mul_epi32 forms eight exact products from the even lanes. The rotation forms are those of
// the AVX2 path (simd_avx2_forms.h), twice as wide: bits 63..32 of a1*b1 +- 2 * floor(a2*b2 / 2). Every
// form equals its scalar form for every operand. Include only from files compiled with -mavx512f
// (simd_avx512.cpp, and the tests of these forms).
#pragma once

// GCC 12's own AVX-512 intrinsics start some results from _mm512_undefined_epi32(), which its
// -Wuninitialized and -Wmaybe-uninitialized report inside the header wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

static inline __m512i z_load(const int32_t *p)
{
    return _mm512_loadu_si512((const void *)p);
}

static inline void z_store(int32_t *p, __m512i v)
{
    _mm512_storeu_si512((void *)p, v);
}

// Lanes 15, 14, ..., 0.
static inline __m512i z_reverse(__m512i v)
{
    return _mm512_permutexvar_epi32(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
}

// The two halves of each element exchanged: im in the even lanes.
static inline __m512i z_swap(__m512i v)
{
    return _mm512_shuffle_epi32(v, _MM_PERM_CDAB);
}

// Bits 63..32 of each 64-bit lane of lo moved to the even lanes, hi's kept in the odd lanes.
static inline __m512i z_high_halves(__m512i lo, __m512i hi)
{
    return _mm512_mask_shuffle_epi32(hi, 0x5555, lo, _MM_PERM_CDAB);
}

// 2 * floor(a * b / 2) for the even lanes of a and b.
static inline __m512i z_half_product2(__m512i a, __m512i b)
{
    return _mm512_and_si512(_mm512_mul_epi32(a, b), _mm512_set1_epi64(~1LL));
}

// q31_rot_sub and q31_rot_add of the even lanes, each result in the high half of its 64-bit lane.
static inline __m512i z_rot_sub(__m512i a1, __m512i b1, __m512i a2, __m512i b2)
{
    return _mm512_sub_epi64(_mm512_mul_epi32(a1, b1), z_half_product2(a2, b2));
}

static inline __m512i z_rot_add(__m512i a1, __m512i b1, __m512i a2, __m512i b2)
{
    return _mm512_add_epi64(_mm512_mul_epi32(a1, b1), z_half_product2(a2, b2));
}

// q31_cmul_conj of eight elements whose re and im are given in the even lanes of two vectors, with cw and
// n = -sw in the even lanes of c and n. Result as eight (re, im) pairs.
static inline __m512i z_cmul_conj_split(__m512i re, __m512i im, __m512i c, __m512i n)
{
    return z_high_halves(z_rot_sub(re, c, im, n), z_rot_add(im, c, re, n));
}

static inline __m512i z_cmul_conj(__m512i z, __m512i c, __m512i n)
{
    return z_cmul_conj_split(z, z_swap(z), c, n);
}

// The same for even fields of z: every product is even, so its floor halving loses nothing.
static inline __m512i z_cmul_conj_even(__m512i z, __m512i c, __m512i n)
{
    const __m512i swapped = z_swap(z);
    const __m512i re = _mm512_sub_epi64(_mm512_mul_epi32(z, c), _mm512_mul_epi32(swapped, n));
    const __m512i im = _mm512_add_epi64(_mm512_mul_epi32(swapped, c), _mm512_mul_epi32(z, n));
    return z_high_halves(re, im);
}

// The bottom output for the twiddle angle 0: per field q31_rot_sub(v, 2^31 - 1, 0, 0), which is
// (v - 1) >> 1 for v > 0 and v >> 1 otherwise, for |v| <= 2^31 - 1.
static inline __m512i z_rotate_zero(__m512i v)
{
    const __mmask16 positive = _mm512_cmpgt_epi32_mask(v, _mm512_setzero_si512());
    return _mm512_srai_epi32(_mm512_mask_sub_epi32(v, positive, v, _mm512_set1_epi32(1)), 1);
}

// The bottom output for the twiddle angle pi/2 (cw = 0, sw = 2^31 - 1): the angle-0 form of (d.im, -d.re),
// for |d| < 2^31 - 1 (every stage after the first: |d| <= 0x5FFFFFFE).
static inline __m512i z_rotate_half_pi(__m512i d)
{
    const __m512i swapped = z_swap(d);
    return z_rotate_zero(_mm512_mask_sub_epi32(swapped, 0xAAAA, _mm512_setzero_si512(), swapped));
}

// Unsigned lane maximum of |a| and |b| into m, their maxima joined first, so that m waits on one operation
// per pair. No stage output is -2^31.
static inline __m512i z_track2(__m512i m, __m512i a, __m512i b)
{
    return _mm512_max_epu32(m, _mm512_max_epu32(_mm512_abs_epi32(a), _mm512_abs_epi32(b)));
}

static inline int32_t z_lane_max(__m512i m)
{
    return (int32_t)_mm512_reduce_max_epu32(m);
}
