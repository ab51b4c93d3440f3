// The NEON path of the engine on 64-bit ARM: the same results as fft512_bfp_scalar and
// mdct_stereo_frame_scalar, bit for bit.
//
// NEON is part of every ARMv8-A processor, so the path needs no check at run time: paths_aarch64.cpp
// picks it whenever the build is for aarch64. neon_build_tables makes the path's own tables from those of
// tables.h, after build_tables has filled those and before the first transform.
#pragma once

#include <cstdint>

#include "mdct.h"
#include "q31.h"

void neon_build_tables(void);
void fft512_bfp_neon(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_neon(MdctState *state, const int16_t *samples);
