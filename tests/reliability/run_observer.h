// Watching one run of the whole viewer on the scripted platform, block by block.
//
// The device's fill function writes seeded noise (a function of the block's first stream frame) into
// every block it hands back and, at that moment, computes the row that this block must give with an
// engine history of its own, in hand-back order. Whenever a block comes back, and once more after the run, the observer
// reads the rows that the program has added to its raster since (the count of re-arming calls says how
// many blocks it took) and compares each with the row expected next. So a block skipped, taken twice,
// taken out of order or transformed against the wrong history shows as a mismatch at that row.
// It also starts the allocation count at the first block (start-up is over by then), notes the time
// of every paint, and samples the resident set size at chosen blocks. Nothing here allocates.
#pragma once

#include <cstdint>

#include "scripted_platform.h"

struct RunObserver {
    // Results.
    int64_t blocks_filled;        // blocks the device handed back (fill calls)
    int64_t rows_checked;         // rows of the program compared with the expected row
    int64_t rows_mismatched;
    int64_t first_mismatch;       // index of the first wrong row, -1 if none
    int64_t gaps;                 // blocks whose first frame did not follow the previous block's
    bool rows_overrun;            // more rows appeared than blocks were handed back, or > 512 at once
    int64_t last_blit_time;       // virtual time of the last paint to the window, -1 if none
    int64_t blits;
    int64_t rss_first_kb;         // VmRSS at block rss_first_block (-1 until then)
    int64_t rss_last_kb;          // VmRSS at the latest sample
    int64_t rss_max_kb;           // the largest sample
    // Settings.
    bool check_contiguous;        // count gaps (off where the device loses frames on purpose)
    int64_t rss_first_block;      // first RSS sample at this block; later ones every rss_every blocks
    int64_t rss_every;
};

extern RunObserver run_observer;

// A configuration for one observed run: the fill function, the paint observer and the given timer.
ScriptedConfig observed_config(bool log_calls);
// Clears the observer and its engine history; call right after scripted_reset.
void observer_reset(void);
// Compares the rows added since the last look; call after viewer_main returns.
void observer_finish(void);
// Resident set size of this process in kB, from /proc/self/status, without allocating.
int64_t resident_kb(void);
