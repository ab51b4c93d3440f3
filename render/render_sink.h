// Where the renderer's rows go: one interface for every output (the whole picture, the live window's
// ring, the spool for inputs of unknown length, ...). A sink is a record of three functions on its own
// state; main drives it: begin once, row for each block in order, end once.
//
// A sink that fails sets the error (naming its file) and returns false; main then stops and calls end
// with complete = false, which only releases what the sink holds. A sink that feeds another (the ring,
// the spool) begins, feeds and ends it from its own end.
#pragma once

#include <cstdint>

#include "render_error.h"

constexpr int RENDER_ROW_WIDTH = 1024;  // columns of a row: the coefficients of one channel, the pixels

// One block's row. Valid only during the call that receives it.
struct RenderRow {
    int64_t block;             // 0 ...: the block's number from the start of the stream
    const int32_t *coeffs[2];  // the engine's 1,024 coefficients, left and right; null in rows replayed
                               // from the ring or the spool, which keep the pixels only
    const uint32_t *pixels;    // RENDER_ROW_WIDTH pixels 0x00RRGGBB: the colour row of the live view
};

struct RenderSink {
    void *state;
    // Before the first row. rows: the number of rows that will come (at least 1), or -1 when it is known
    // only at the end.
    bool (*begin)(void *state, int64_t rows, RenderError *error);
    bool (*row)(void *state, const RenderRow *row, RenderError *error);
    // After the last row (complete: the output is finished and flushed to its file) or after a failure
    // anywhere (not complete: nothing is written any more; only resources are released). Called once
    // for every begin, whether begin succeeded or not.
    bool (*end)(void *state, bool complete, RenderError *error);
};
