// Returns the viewer's static state to what it is when the process starts, so that a test can run
// viewer_main again in the same process. Test support only: the product never resets anything.
#pragma once

#include <cstring>

#include "capture.h"
#include "mdct.h"

inline void viewer_reset_program_state(void)
{
    std::memset(&capture_ring, 0, sizeof capture_ring);
    std::memset(mdct_input, 0, sizeof mdct_input);
    std::memset(mdct_history, 0, sizeof mdct_history);
    std::memset(mdct_coeffs, 0, sizeof mdct_coeffs);
    std::memset(fft_work, 0, sizeof fft_work);
    std::memset(mdct_exponent, 0, sizeof mdct_exponent);
}
