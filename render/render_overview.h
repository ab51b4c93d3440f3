// The overview: a whole recording in at most ROWS rows. Output row j is the per-column, per-channel
// maximum of a consecutive group of g blocks' rows (each byte of the pixel 0x00RRGGBB on its own), so a
// click or a short tone that shows in the full picture shows in the overview too.
//
// Of known length (begin announces the rows), g = ceil(blocks / ROWS) and the rows stream straight on to
// the next sink. Of unknown length (a pipe: WAV writers that stream put a placeholder length in the
// header, not the real one), g is the smallest power of two with ceil(blocks / g) <= ROWS: the output rows
// so far wait in an unlinked scratch file beside OUTPUT, and whenever they would exceed ROWS, neighbours
// are merged in place and g doubles. Memory stays flat either way; the scratch file holds at most ROWS rows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render_output.h"
#include "render_sink.h"

struct RenderOverviewSink {
    RenderSink next;
    RenderOutput *output;  // where the scratch file lives (unknown length only)
    int64_t max_rows;      // ROWS, at least 1
    int64_t group;         // g: blocks per output row
    int64_t in_group;      // blocks in the pending row
    int64_t rows_out;      // complete output rows, handed on or in the scratch file
    int64_t first_block;   // the block of the first row received (the range's start)
    bool started;          // a row was received
    FILE *scratch;         // null when the length was known
    uint32_t pending[RENDER_ROW_WIDTH];
    uint32_t other[RENDER_ROW_WIDTH];
};

// Each byte of acc[x] becomes the larger of itself and the same byte of row[x], for RENDER_ROW_WIDTH x.
void render_row_max(uint32_t *acc, const uint32_t *row);

// ceil(blocks / max_rows), at least 1.
int64_t render_overview_group(int64_t blocks, int64_t max_rows);

RenderSink render_sink_overview(RenderOverviewSink *sink, int64_t max_rows, RenderOutput *output, RenderSink next);
