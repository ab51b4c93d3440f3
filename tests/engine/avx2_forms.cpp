// The engine's vector forms (simd_avx2_forms.h) on the operands of test_simd_forms.cpp; compiled with
// -mavx2, like simd_avx2.cpp.
#include "avx2_forms.h"

#include "simd_avx2_forms.h"

void avx2_rot_forms(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                    int32_t *difference)
{
    // Operand set i in the even lane 2i; each result in the high half of its 64-bit lane, the odd lane.
    const __m256i index = _mm256_setr_epi32(0, 0, 1, 0, 2, 0, 3, 0);
    const __m256i va1 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(avx_load_pair(a1)), index);
    const __m256i vb1 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(avx_load_pair(b1)), index);
    const __m256i va2 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(avx_load_pair(a2)), index);
    const __m256i vb2 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(avx_load_pair(b2)), index);
    int32_t r[8];
    avx_store(r, avx_rot_add(va1, vb1, va2, vb2));
    for (int i = 0; i < 4; i++) {
        sum[i] = r[2 * i + 1];
    }
    avx_store(r, avx_rot_sub(va1, vb1, va2, vb2));
    for (int i = 0; i < 4; i++) {
        difference[i] = r[2 * i + 1];
    }
}

void avx2_rotate_zero(const int32_t *v, int32_t *out)
{
    avx_store(out, avx_rotate_zero(avx_load(v)));
}
