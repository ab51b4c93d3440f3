// The AVX-512 path of the engine: the same results as fft512_bfp_scalar and mdct_stereo_frame_scalar, bit
// for bit.
//
// Compiled with -mavx512f for this file alone; call these only when the processor has AVX-512F and the
// operating system saves the 512-bit registers (paths_x86_64.cpp checks). avx512_build_tables makes the
// path's own copies of the tables of tables.h, after build_tables has filled those and before the first
// transform.
#pragma once

#include <cstdint>

#include "mdct.h"
#include "q31.h"

void avx512_build_tables(void);
void fft512_bfp_avx512(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_avx512(MdctState *state, const int16_t *samples);
