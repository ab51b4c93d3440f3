// The renderer's sinks for its pictures: the whole picture as a PNG, the live window's ring of 512 rows
// (a 1,024 x 512 PNG at the end), and the spool that keeps the rows of an input of unknown length in an
// unlinked file beside OUTPUT until their number is known. The ring and the spool feed another sink
// (the PNG) from their end; memory stays flat in each.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render_output.h"
#include "render_png.h"
#include "render_sink.h"

constexpr int RENDER_WINDOW_ROWS = 512;  // rows of the live window

struct RenderPngSink {
    const char *name;  // OUTPUT, for messages
    FILE *file;
    uint32_t width;  // pixels a row: RENDER_ROW_WIDTH, or wider for a framed picture
    RenderPng png;
};

struct RenderWindowSink {
    RenderSink next;                                      // gets the 512 rows, newest first, at the end
    int64_t blocks;                                       // rows received
    uint32_t ring[RENDER_WINDOW_ROWS][RENDER_ROW_WIDTH];  // block b in ring[b % 512]
};

struct RenderSpoolSink {
    RenderSink next;       // gets every row, in order, at the end
    RenderOutput *output;  // where the spool file lives
    FILE *spool;           // RENDER_ROW_WIDTH pixels (4,096 bytes) a row
    int64_t rows;
    uint32_t row[RENDER_ROW_WIDTH];
};

// A PNG of as many rows as begin announces (1 ... 2^31 - 1), written to file as they come. width: the
// rows' pixels, 1 ... RENDER_PNG_MAX_WIDTH.
RenderSink render_sink_png(RenderPngSink *sink, FILE *file, const char *name, uint32_t width = RENDER_ROW_WIDTH);
// The live window's picture: 512 rows, the newest on top, black where no block was.
RenderSink render_sink_window(RenderWindowSink *sink, RenderSink next);
// Any number of rows, handed to next (which learns their number first) at the end.
RenderSink render_sink_spool(RenderSpoolSink *sink, RenderOutput *output, RenderSink next);
