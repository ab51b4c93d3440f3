// The AVX2 path of the engine: the same results as fft512_bfp_scalar and mdct_stereo_frame_scalar, bit
// for bit.
//
// Compiled with -mavx2 for this file alone; call these only when the processor has AVX2 (paths_x86_64.cpp
// checks). avx2_build_tables makes the path's own copies of the tables of tables.h, after build_tables has
// filled those and before the first transform.
#pragma once

#include <cstdint>

#include "mdct.h"
#include "q31.h"

void avx2_build_tables(void);
void fft512_bfp_avx2(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_avx2(MdctState *state, const int16_t *samples);
