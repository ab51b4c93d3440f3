// Returns the viewer's static state to what it is when the process starts, so that a test can run
// viewer_main again in the same process: the capture ring, and a fresh engine state for the program.
// Test support only: the product never resets anything.
#pragma once

#include <cstring>

#include "capture.h"
#include "signals.h"
#include "viewer_engine.h"

inline void viewer_reset_program_state(void)
{
    std::memset(&capture_ring, 0, sizeof capture_ring);
    engine_fresh_state(&mdct_state);
}
