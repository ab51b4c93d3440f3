// Watching one run of the whole viewer on the scripted platform, block by block.
//
// The device's fill function writes the stream noise (viewer_test_support.h) into every block it hands
// back and, at that moment, computes the row that this block must give with an engine history of its
// own, in hand-back order. Whenever a block comes back, and once more after the run, the observer reads
// the rows that the program has added to its raster since (the count of re-arming calls says how many
// blocks it took) and compares each with the row expected next. So a block skipped, taken twice, taken
// out of order or transformed against the wrong history shows as a mismatch at that row, and a frame
// lost by the device shows as a gap between two blocks. It also notes the time of every paint.
// Nothing here allocates.
#pragma once

#include <cstdint>

#include "scripted_platform.h"

struct RowObserver {
    // Results.
    int64_t blocks_filled;  // blocks the device handed back (fill calls)
    int64_t rows_checked;   // rows of the program compared with the expected row
    int64_t rows_mismatched;
    int64_t first_mismatch;  // index of the first wrong row, -1 if none
    int64_t gaps;            // blocks whose first frame did not follow the previous block's
    bool rows_overrun;       // more rows appeared than blocks were handed back, or > 512 at once
    int64_t last_blit_time;  // virtual time of the last paint to the window, -1 if none
    int64_t blits;
    // Settings: row_observer_start clears them; set them before the run.
    void (*on_block)(int64_t block_number);  // called as each block is handed back, before it is filled
};

extern RowObserver row_observer;

// A configuration for one observed run: the fill function and the paint observer; the rows are read
// from the DIB, so the blits are not copied.
ScriptedConfig row_observer_config(bool log_calls);
// start_run with this configuration, and the observer and its engine history cleared.
void row_observer_start(const ScriptedConfig &config);
// Compares the rows added since the last look; call after the program returns.
void row_observer_finish(void);
