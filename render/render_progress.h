// The renderer's progress line on standard error: percent (when the length is known), blocks and the
// speed in multiples of real time, redrawn at most four times a second, ended by a newline at the end
// or before any message.
#pragma once

#include <cstdint>
#include <ctime>

struct RenderProgress {
    bool enabled;             // standard error is a terminal, not --quiet, a long or unknown input
    bool shown;               // a line is on the screen and not yet ended
    int64_t expected_blocks;  // -1: unknown
    timespec start;
    timespec last;
};

// enabled: whether a line may be shown at all; expected_frames: at 44,100 Hz, -1 when unknown (inputs of
// known length up to 5 s show no line).
void render_progress_start(RenderProgress *p, bool enabled, int64_t expected_frames, int64_t expected_blocks);
// After `blocks` blocks; last: the final line, always drawn and ended.
void render_progress_show(RenderProgress *p, int64_t blocks, bool last);
// Ends a line on the screen before a message.
void render_progress_break(RenderProgress *p);
