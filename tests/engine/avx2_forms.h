// The AVX2 path's vector forms on plain arrays, for test_simd_forms.cpp. Call only when the processor has
// AVX2 (engine_path_best() >= ENGINE_PATH_AVX2): avx2_forms.cpp is compiled with -mavx2.
#pragma once

#include <cstdint>

// The rotation forms on four operand sets (element i of each array is set i):
// sum[i] = q31_rot_add(a1[i], b1[i], a2[i], b2[i]), difference[i] = q31_rot_sub(...).
void avx2_rot_forms(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                    int32_t *difference);

// The closed form of the twiddle angle 0 on eight values, out[i] = q31_rot_sub(v[i], 2^31 - 1, 0, 0) for
// |v[i]| <= 2^31 - 1.
void avx2_rotate_zero(const int32_t *v, int32_t *out);
