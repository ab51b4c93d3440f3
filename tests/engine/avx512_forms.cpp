// The AVX-512 path's vector forms (simd_avx512_forms.h) on the operands of test_simd_forms.cpp; compiled
// with -mavx512f, like simd_avx512.cpp.
#include "avx512_forms.h"

#include "simd_avx512_forms.h"

void avx512_rot_forms(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                      int32_t *difference)
{
    // Operand set i in the even lane 2i; each result in the high half of its 64-bit lane, the odd lane.
    const __m512i index = _mm512_setr_epi32(0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0);
    const __m512i va1 =
        _mm512_permutexvar_epi32(index, _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *)a1)));
    const __m512i vb1 =
        _mm512_permutexvar_epi32(index, _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *)b1)));
    const __m512i va2 =
        _mm512_permutexvar_epi32(index, _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *)a2)));
    const __m512i vb2 =
        _mm512_permutexvar_epi32(index, _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *)b2)));
    int32_t r[16];
    z_store(r, z_rot_add(va1, vb1, va2, vb2));
    for (int i = 0; i < 8; i++) {
        sum[i] = r[2 * i + 1];
    }
    z_store(r, z_rot_sub(va1, vb1, va2, vb2));
    for (int i = 0; i < 8; i++) {
        difference[i] = r[2 * i + 1];
    }
}

void avx512_rotate_zero(const int32_t *v, int32_t *out)
{
    z_store(out, z_rotate_zero(z_load(v)));
}
