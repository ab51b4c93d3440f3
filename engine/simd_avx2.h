// The AVX2 path of the engine: the same results as fft512_bfp and mdct_stereo_frame, bit for bit.
//
// Compiled with -mavx2 for this file alone; call these only when the processor has AVX2 (dispatch.cpp
// checks). The tables of tables.h must be built before the first call.
#pragma once

#include <cstdint>

#include "q31.h"

void fft512_bfp_avx2(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_avx2(const int16_t *samples);
