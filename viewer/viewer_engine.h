// The program's one engine state and the names by which the program reaches its arrays.
//
// The engine keeps one stream's arrays in a state record (mdct.h); the live view is one stream, so the
// program has one record in static storage, zero at start-up, and mdct_input, mdct_history, mdct_coeffs,
// fft_work and mdct_exponent name its fields. frame_step transforms each block on it; raster_write_row
// reads mdct_coeffs.
#pragma once

#include <cstdint>

#include "fft512.h"
#include "mdct.h"

extern MdctState mdct_state;

extern int32_t (&mdct_input)[MDCT_CHANNELS][MDCT_BLOCK];
extern int32_t (&mdct_history)[MDCT_CHANNELS][MDCT_BLOCK];
extern int32_t (&mdct_coeffs)[MDCT_CHANNELS][MDCT_BLOCK];
extern ComplexQ31 (&fft_work)[FFT_SIZE];
extern int32_t (&mdct_exponent)[MDCT_CHANNELS];
