// BM_vpmuldq_ymm's loop (multiply_limit.h), compiled with -mavx2 for this file alone.
#include <immintrin.h>

#include "multiply_limit.h"

int64_t multiply_limit_ymm(int64_t rounds)
{
    // Twelve chains (and the factor: 13 of the 16 ymm registers), each multiplication depending on the one before in its chain only: enough
    // independent work to cover the instruction's latency on any processor of the last decade. Every
    // vector is a named value, so that it stays in a register.
    const __m256i factor = _mm256_set1_epi32(3);
    __m256i v0 = _mm256_set1_epi32(1);
    __m256i v1 = _mm256_set1_epi32(2);
    __m256i v2 = _mm256_set1_epi32(3);
    __m256i v3 = _mm256_set1_epi32(4);
    __m256i v4 = _mm256_set1_epi32(5);
    __m256i v5 = _mm256_set1_epi32(6);
    __m256i v6 = _mm256_set1_epi32(7);
    __m256i v7 = _mm256_set1_epi32(8);
    __m256i v8 = _mm256_set1_epi32(9);
    __m256i v9 = _mm256_set1_epi32(10);
    __m256i v10 = _mm256_set1_epi32(11);
    __m256i v11 = _mm256_set1_epi32(12);
    for (int64_t r = 0; r < rounds; r++) {
        v0 = _mm256_mul_epi32(v0, factor);
        v1 = _mm256_mul_epi32(v1, factor);
        v2 = _mm256_mul_epi32(v2, factor);
        v3 = _mm256_mul_epi32(v3, factor);
        v4 = _mm256_mul_epi32(v4, factor);
        v5 = _mm256_mul_epi32(v5, factor);
        v6 = _mm256_mul_epi32(v6, factor);
        v7 = _mm256_mul_epi32(v7, factor);
        v8 = _mm256_mul_epi32(v8, factor);
        v9 = _mm256_mul_epi32(v9, factor);
        v10 = _mm256_mul_epi32(v10, factor);
        v11 = _mm256_mul_epi32(v11, factor);
    }
    const __m256i sum =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(v0, v1), _mm256_add_epi64(v2, v3)),
                                          _mm256_add_epi64(_mm256_add_epi64(v4, v5), _mm256_add_epi64(v6, v7))),
                         _mm256_add_epi64(_mm256_add_epi64(v8, v9), _mm256_add_epi64(v10, v11)));
    return _mm256_extract_epi64(sum, 0);
}
