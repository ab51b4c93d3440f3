// The AVX2 path's vector forms: the product forms of q31.h on the even lanes of eight-lane vectors, the
// closed form of the twiddle angle 0, loads, stores and lane maxima.
//
// A vector holds eight 32-bit lanes, that is four ComplexQ31 (re in the even lanes, im in the odd ones).
// _mm256_mul_epi32 forms four exact 32 x 32 -> 64-bit products from the even lanes. The rotation forms
// need only bits 62..31 of a 64-bit combination; 2 * floor(p / 2) = p & ~1, so "(p1 & ~1) +- (p2 & ~1)"
// is twice their combination and its high half is their result, with no 64-bit arithmetic shift (AVX2
// has none). One mask is enough: y = p1 +- (p2 & ~1) has the low bit of p1, so twice the combination is
// y & ~1, whose high half is y's. Every form equals its scalar form for every operand. Include only from
// files compiled with -mavx2 (simd_avx2.cpp, and the tests of these forms).
#pragma once

#include <immintrin.h>

#include <cstdint>

static inline __m256i avx_load(const int32_t *p)
{
    return _mm256_loadu_si256((const __m256i *)p);
}

static inline void avx_store(int32_t *p, __m256i v)
{
    _mm256_storeu_si256((__m256i *)p, v);
}

// Two elements (four integers).
static inline __m128i avx_load_pair(const int32_t *p)
{
    return _mm_loadu_si128((const __m128i *)p);
}

// Lanes 7, 6, ..., 0.
static inline __m256i avx_reverse(__m256i v)
{
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Bits 63..32 of each 64-bit lane of lo moved to the even lanes, hi's kept in the odd lanes.
static inline __m256i avx_high_halves(__m256i lo, __m256i hi)
{
    return _mm256_blend_epi32(_mm256_srli_epi64(lo, 32), hi, 0xAA);
}

// 2 * floor(a * b / 2) for the even lanes of a and b: the exact product with its lowest bit cleared.
static inline __m256i avx_half_product2(__m256i a, __m256i b)
{
    return _mm256_and_si256(_mm256_mul_epi32(a, b), _mm256_set1_epi64x(~1LL));
}

// q31_rot_add and q31_rot_sub of the even lanes, each result in the high half of its 64-bit lane:
// a1*b1 +- 2 * floor(a2*b2 / 2), whose bits 63..32 are those of 2 * (floor(a1*b1 / 2) +- floor(a2*b2 / 2)),
// the form's bits 62..31. The low half is not the form's.
static inline __m256i avx_rot_add(__m256i a1, __m256i b1, __m256i a2, __m256i b2)
{
    return _mm256_add_epi64(_mm256_mul_epi32(a1, b1), avx_half_product2(a2, b2));
}

static inline __m256i avx_rot_sub(__m256i a1, __m256i b1, __m256i a2, __m256i b2)
{
    return _mm256_sub_epi64(_mm256_mul_epi32(a1, b1), avx_half_product2(a2, b2));
}

// q31_cmul_conj of four elements z = (re, im), with re and im given in the even lanes of two vectors,
// cw and n = -sw in the even lanes of c and n. Result as four (re, im) pairs.
static inline __m256i avx_cmul_conj_split(__m256i re, __m256i im, __m256i c, __m256i n)
{
    return avx_high_halves(avx_rot_sub(re, c, im, n), avx_rot_add(im, c, re, n));
}

// q31_cmul_conj of four (re, im) pairs.
static inline __m256i avx_cmul_conj(__m256i z, __m256i c, __m256i n)
{
    return avx_cmul_conj_split(z, _mm256_shuffle_epi32(z, _MM_SHUFFLE(2, 3, 0, 1)), c, n);
}

// The same for even fields of z: every product is even, so its floor halving loses nothing and the
// low-bit masks can go.
static inline __m256i avx_cmul_conj_even(__m256i z, __m256i c, __m256i n)
{
    const __m256i swapped = _mm256_shuffle_epi32(z, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256i re = _mm256_sub_epi64(_mm256_mul_epi32(z, c), _mm256_mul_epi32(swapped, n));
    const __m256i im = _mm256_add_epi64(_mm256_mul_epi32(swapped, c), _mm256_mul_epi32(z, n));
    return avx_high_halves(re, im);
}

// A mask can change a rotation form's high half only where its product is odd: with p2 even,
// (p1 & ~1) +- p2 is even and p1 +- p2 exceeds it by p1's low bit, so no carry reaches bit 32; with p1 even
// the sum p1 + p2 exceeds p1 + (p2 & ~1) by p2's low bit, likewise (a difference would borrow instead).
// So where n = -sw is even in every lane, every product with n is even and avx_cmul_conj_even gives
// q31_cmul_conj for any z; where cw is even in every lane, only the difference keeps its mask:
static inline __m256i avx_cmul_conj_even_cos(__m256i z, __m256i c, __m256i n)
{
    const __m256i swapped = _mm256_shuffle_epi32(z, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256i re = avx_rot_sub(z, c, swapped, n);
    const __m256i im = _mm256_add_epi64(_mm256_mul_epi32(swapped, c), _mm256_mul_epi32(z, n));
    return avx_high_halves(re, im);
}

// The bottom output for the twiddle angle 0 (cw = 2^31 - 1, sw = 0): per field
// q31_rot_sub(v, 2^31 - 1, 0, 0) = floor(v * (2^31 - 1) / 2^32) = floor(v / 2 - v / 2^32), which is
// (v - 1) >> 1 for v > 0 and v >> 1 otherwise, for |v| <= 2^31 - 1.
static inline __m256i avx_rotate_zero(__m256i v)
{
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_cmpgt_epi32(v, _mm256_setzero_si256())), 1);
}

// Unsigned lane maximum of |v| into m. No stage output is -2^31.
static inline __m256i avx_track(__m256i m, __m256i v)
{
    return _mm256_max_epu32(m, _mm256_abs_epi32(v));
}

// The same for two vectors: their maxima joined first, so that m waits on one operation per pair.
static inline __m256i avx_track2(__m256i m, __m256i a, __m256i b)
{
    return _mm256_max_epu32(m, _mm256_max_epu32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
}

static inline int32_t avx_lane_max(__m256i m)
{
    __m128i r = _mm_max_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    r = _mm_max_epu32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
    r = _mm_max_epu32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(r);
}
