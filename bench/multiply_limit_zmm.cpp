// BM_vpmuldq_zmm's loop (multiply_limit.h), compiled with -mavx512f for this file alone.

// GCC 12's own AVX-512 intrinsics start some results from _mm512_undefined_epi32(), which its
// -Wuninitialized and -Wmaybe-uninitialized report inside the header wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "multiply_limit.h"

int64_t multiply_limit_zmm(int64_t rounds)
{
    // Twelve chains (and the factor: 13 of the 16 ymm registers), each multiplication depending on the one before in its chain only: enough
    // independent work to cover the instruction's latency on any processor of the last decade. Every
    // vector is a named value, so that it stays in a register.
    const __m512i factor = _mm512_set1_epi32(3);
    __m512i v0 = _mm512_set1_epi32(1);
    __m512i v1 = _mm512_set1_epi32(2);
    __m512i v2 = _mm512_set1_epi32(3);
    __m512i v3 = _mm512_set1_epi32(4);
    __m512i v4 = _mm512_set1_epi32(5);
    __m512i v5 = _mm512_set1_epi32(6);
    __m512i v6 = _mm512_set1_epi32(7);
    __m512i v7 = _mm512_set1_epi32(8);
    __m512i v8 = _mm512_set1_epi32(9);
    __m512i v9 = _mm512_set1_epi32(10);
    __m512i v10 = _mm512_set1_epi32(11);
    __m512i v11 = _mm512_set1_epi32(12);
    for (int64_t r = 0; r < rounds; r++) {
        v0 = _mm512_mul_epi32(v0, factor);
        v1 = _mm512_mul_epi32(v1, factor);
        v2 = _mm512_mul_epi32(v2, factor);
        v3 = _mm512_mul_epi32(v3, factor);
        v4 = _mm512_mul_epi32(v4, factor);
        v5 = _mm512_mul_epi32(v5, factor);
        v6 = _mm512_mul_epi32(v6, factor);
        v7 = _mm512_mul_epi32(v7, factor);
        v8 = _mm512_mul_epi32(v8, factor);
        v9 = _mm512_mul_epi32(v9, factor);
        v10 = _mm512_mul_epi32(v10, factor);
        v11 = _mm512_mul_epi32(v11, factor);
    }
    const __m512i sum =
        _mm512_add_epi64(_mm512_add_epi64(_mm512_add_epi64(_mm512_add_epi64(v0, v1), _mm512_add_epi64(v2, v3)),
                                          _mm512_add_epi64(_mm512_add_epi64(v4, v5), _mm512_add_epi64(v6, v7))),
                         _mm512_add_epi64(_mm512_add_epi64(v8, v9), _mm512_add_epi64(v10, v11)));
    return _mm512_reduce_add_epi64(sum);
}
