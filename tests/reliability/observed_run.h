// Reliability runs on the row observer (tests/viewer/row_observer.h): the allocation count starts at the
// first block handed back, when start-up is over and the program is in its message loop, and the
// resident set size is sampled at chosen blocks.
#pragma once

#include <cstdint>

#include "row_observer.h"

struct ResidentSamples {
    int64_t first_block;  // the first sample at this block; later ones every `every` blocks (0: none)
    int64_t every;
    int64_t first_kb;  // VmRSS at first_block, -1 until then
    int64_t last_kb;   // the latest sample
    int64_t max_kb;    // the largest sample
};

extern ResidentSamples resident_samples;

// row_observer_start with this configuration, the allocation count armed for the first block and the
// resident set sampled at block rss_first_block and every rss_every blocks after it (0: never).
void observed_run_start(const ScriptedConfig &config, int64_t rss_first_block, int64_t rss_every);
// viewer_main with its standard output captured and dropped; as it returns, the allocation count stops
// (before the test's own allocations) and the observer looks at the last rows.
int observed_run_viewer(void);
// Resident set size of this process in kB, from /proc/self/status, without allocating.
int64_t resident_kb(void);
