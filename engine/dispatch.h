// Which code runs the transforms: the plain scalar code of fft512.cpp and mdct.cpp, or a vector path.
//
// The path is picked once, on first use, from the features of the processor the program runs on (never
// from the machine that built it). Every path gives the same results, bit for bit: coefficients,
// exponents and history. Tests and benchmarks may pin a path with engine_path_select.
#pragma once

#include <cstdint>

#include "q31.h"

enum EnginePath {
    ENGINE_PATH_SCALAR = 0,  // portable C++; the reference, and the only path of the Windows build
    ENGINE_PATH_AVX2 = 1,    // 8 x 32-bit lanes, pmuldq products four at a time (x86-64 with AVX2)
};

// The fastest path that both this build and this processor can run.
int32_t engine_path_best(void);

// The path in use (picking engine_path_best on first use).
int32_t engine_path_current(void);

// Pins a path; one that this build or processor cannot run is replaced by engine_path_best().
void engine_path_select(int32_t path);

// "scalar" or "avx2".
const char *engine_path_name(int32_t path);

// Hooks for fft512_bfp and mdct_stereo_frame: run the call on the current vector path and return true,
// or return false when the scalar code is to run it.
bool fft512_bfp_vector(ComplexQ31 *x, int32_t *e);
bool mdct_stereo_frame_vector(const int16_t *samples);
