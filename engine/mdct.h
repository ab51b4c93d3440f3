// Stereo MDCT frame: one block of 1,024 interleaved stereo frames becomes 1,024 coefficients per channel.
//
// Per channel: MDCT of 2,048 samples (previous block, then the current one) under a sine window, phase
// n + 1/2 - 512, unit gain, in steps of the 16-bit input with a bias of 1/4 step. Coefficient k stands
// for (k + 1/2) * 44100 / 2048 Hz; every magnitude is below 2^26.
#pragma once

#include <cstdint>

#include "q31.h"

constexpr int MDCT_CHANNELS = 2;
constexpr int MDCT_BLOCK = 1024;                 // frames per block, coefficients per channel
constexpr int32_t MDCT_INPUT_BIAS = 0x2000;      // a quarter of one input step once scaled by 2^15
constexpr int32_t MDCT_START_EXPONENT = -14;     // cancels the 2^15 scaling and the fold's halving

// Channel 0 (left) first, then channel 1 (right). Zero at program start.
extern int32_t mdct_input[MDCT_CHANNELS][MDCT_BLOCK];    // current block, then scaled: s*2^15 + bias
extern int32_t mdct_history[MDCT_CHANNELS][MDCT_BLOCK];  // previous block, scaled
extern int32_t mdct_coeffs[MDCT_CHANNELS][MDCT_BLOCK];   // the result; work array during a call
extern ComplexQ31 fft_work[512];                         // the FFT's array, used by each channel in turn
extern int32_t mdct_exponent[MDCT_CHANNELS];             // block exponent returned by the FFT, last call

// samples: 2,048 values, left then right for each of 1,024 frames. Call once per block, in capture order.
void mdct_stereo_frame(const int16_t *samples);
