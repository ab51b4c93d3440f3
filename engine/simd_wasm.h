// The WebAssembly SIMD128 path of the engine: the same results as fft512_bfp_scalar and
// mdct_stereo_frame_scalar, bit for bit.
//
// A module built with SIMD128 runs only where the runtime has it (every browser with AudioWorklet, node 16
// and later), so paths_wasm.cpp picks the path whenever the build is for SIMD128; the scalar code stays
// for the tests, which compare the two. wasm_build_tables makes the path's own tables from those of
// tables.h, after build_tables has filled those and before the first transform.
#pragma once

#include <cstdint>

#include "mdct.h"
#include "q31.h"

void wasm_build_tables(void);
void fft512_bfp_wasm(ComplexQ31 *x, int32_t *e);
void mdct_stereo_frame_wasm(MdctState *state, const int16_t *samples);
