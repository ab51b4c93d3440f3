// The transform tables, filled once by build_tables at start-up and constant afterwards.
//
// Every q31 entry is round-to-nearest-even(r * Q31_SCALE) of a double-precision sine or cosine.
// FFT twiddles: the stage joining points h apart (h = 256 ... 1) owns indices 512-2h ... 512-h-1, and its
// entry j holds the angle pi*j/h, so a stage-by-stage walk reads the tables in plain ascending order 0 ... 510.
#pragma once

#include <cstdint>

#include "q31.h"

constexpr int FFT_TWIDDLE_COUNT = 511;
constexpr int WINDOW_LENGTH = 2048;
constexpr int MDCT_TWIDDLE_COUNT = 512;
constexpr int BITREV_PAIR_CAPACITY = 256;

// Two FFT output indices to exchange; lo < hi and lo is the 9-bit mirror image of hi.
struct BitrevPair {
    uint16_t lo;
    uint16_t hi;
};

extern q31 fft_sin_table[FFT_TWIDDLE_COUNT];           // sin(pi*j/h), 0 ... 2147483647
extern q31 fft_cos_table[FFT_TWIDDLE_COUNT];           // cos(pi*j/h), -2147321946 ... 2147483647
extern q31 window_table[WINDOW_LENGTH];                // sin((2j+1)*pi/4096), 1647099 ... 2147483016, symmetric
extern q31 mdct_cos_table[MDCT_TWIDDLE_COUNT];         // cos((k+1/8)*pi/1024), 5764841 ... 2147483490
extern q31 mdct_sin_table[MDCT_TWIDDLE_COUNT];         // sin((k+1/8)*pi/1024), 823550 ... 2147475910
extern BitrevPair bitrev_pairs[BITREV_PAIR_CAPACITY];  // 240 filled, in Gray-code walk order
extern int32_t bitrev_pair_count;                      // 240 once built

// The first start-up step; engine_paths_init (dispatch.h), the path for this processor, comes next.
void build_tables(void);
