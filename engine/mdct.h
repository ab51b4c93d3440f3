// Stereo MDCT frame: one block of 1,024 interleaved stereo frames becomes 1,024 coefficients per channel.
//
// Per channel: MDCT of 2,048 samples (previous block, then the current one) under a sine window, phase
// n + 1/2 - 512, unit gain, in steps of the 16-bit input with a bias of 1/4 step. Coefficient k stands
// for (k + 1/2) * 44100 / 2048 Hz; every magnitude is below 2^26.
#pragma once

#include <cstdint>

#include "q31.h"

constexpr int MDCT_CHANNELS = 2;
constexpr int MDCT_BLOCK = 1024;              // frames per block, coefficients per channel
constexpr int32_t MDCT_INPUT_BIAS = 0x2000;   // a quarter of one input step once scaled by 2^15
constexpr int32_t MDCT_START_EXPONENT = -14;  // cancels the 2^15 scaling and the fold's halving

// One stream's working state: every array the transform writes. A stream starts from a zero record (the
// state at program start, no previous block) and goes through it block after block, in order; two records
// are two independent streams, which may run on two threads at once. The tables (tables.h) are shared.
// Channel 0 (left) first, then channel 1 (right). The arrays are 64-byte aligned for the vector paths.
struct MdctState {
    alignas(64) int32_t input[MDCT_CHANNELS][MDCT_BLOCK];    // current block, then scaled: s*2^15 + bias
    alignas(64) int32_t history[MDCT_CHANNELS][MDCT_BLOCK];  // previous block, scaled; zero before the first
    alignas(64) int32_t coeffs[MDCT_CHANNELS][MDCT_BLOCK];   // the result; work array during a call
    alignas(64) ComplexQ31 fft_work[512];                    // the FFT's array, used by each channel in turn
    int32_t exponent[MDCT_CHANNELS];                         // block exponent returned by the FFT, last call
};

// Windowing fold of one channel: prev and cur are the scaled previous and current blocks (1,024 values
// each), folded receives 1,024 values, 2^14 per input step: the previous block's half first.
void mdct_fold(const int32_t *prev, const int32_t *cur, int32_t *folded);

// The final shift: floor(v / 2^count). Recorded sound gives counts of 4 ... 24. A count of 32 or more
// (only a constructed block gets there) is taken as 31, which is still the exact floor since |v| < 2^31;
// a negative count comes only with an all-zero FFT result, whose zeros stay zeros, and is taken as 0.
static inline int32_t mdct_final_shift(int32_t v, int32_t count)
{
    if (count > 31) {
        count = 31;
    }
    if (count < 0) {
        count = 0;
    }
    return v >> count;
}

// samples: 2,048 values, left then right for each of 1,024 frames. Call once per block of the stream, in
// capture order; the coefficients are left in state->coeffs. Runs on the path engine_paths_init picked
// (dispatch.h); build_tables must have run.
void mdct_stereo_frame(MdctState *state, const int16_t *samples);

// The scalar path of mdct_stereo_frame: the plain code of mdct.cpp, the reference of every other path.
void mdct_stereo_frame_scalar(MdctState *state, const int16_t *samples);
