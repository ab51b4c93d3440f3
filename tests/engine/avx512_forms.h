// The AVX-512 path's vector forms on plain arrays, for test_simd_forms.cpp. Call only when the processor
// runs the AVX-512 path (engine_path_best() >= ENGINE_PATH_AVX512): avx512_forms.cpp is compiled with
// -mavx512f.
#pragma once

#include <cstdint>

// The rotation forms on eight operand sets (element i of each array is set i):
// sum[i] = q31_rot_add(a1[i], b1[i], a2[i], b2[i]), difference[i] = q31_rot_sub(...).
void avx512_rot_forms(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                      int32_t *difference);

// The closed form of the twiddle angle 0 on sixteen values, out[i] = q31_rot_sub(v[i], 2^31 - 1, 0, 0) for
// |v[i]| <= 2^31 - 1.
void avx512_rotate_zero(const int32_t *v, int32_t *out);
