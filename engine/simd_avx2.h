// The AVX2 path of the engine: the same results as fft512_bfp and mdct_stereo_frame, bit for bit.
//
// Compiled with -mavx2 for this file alone; call these only when the processor has AVX2 (dispatch.cpp
// checks). The tables of tables.h must be built before the first call.
#pragma once

#include <cstdint>

#include "q31.h"

void fft512_bfp_avx2(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_avx2(const int16_t *samples);

// For the tests: the vector forms on four operand sets (element i of each array is set i):
// sum[i] = q31_rot_add(a1[i], b1[i], a2[i], b2[i]), difference[i] = q31_rot_sub(...).
void avx2_rot_forms(const int32_t *a1, const int32_t *b1, const int32_t *a2, const int32_t *b2, int32_t *sum,
                    int32_t *difference);
// For the tests: the closed form of the twiddle angle 0 on eight values, out[i] = q31_rot_sub(v[i],
// 2^31 - 1, 0, 0) for |v[i]| <= 2^31 - 1.
void avx2_rotate_zero(const int32_t *v, int32_t *out);
