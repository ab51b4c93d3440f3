// The renderer's sinks: the whole picture as a PNG, the live window's ring of 512 rows (a 1,024 x 512
// PNG at the end), the spool that keeps the rows of an input of unknown length in an unnamed file in
// OUTPUT's folder until their number is known, and the coefficients as a NumPy file. The ring and the
// spool feed another sink (the PNG) from their end; memory stays flat in each.
//
// The NumPy file: format 1.0, a 128-byte header, dtype '<i4' (little-endian int32), C order, shape
// (blocks, 2, 1024): [b][0] the left and [b][1] the right channel's coefficients of block b, the values
// the colour row reads. The header is written first and written again with the number of blocks at the
// end, so that inputs of unknown length need no spool.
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
    int jobs;        // compression threads (render_png_begin)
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

struct RenderNpySink {
    const char *name;  // OUTPUT, for messages
    FILE *file;
    int64_t rows;
    unsigned char bytes[2 * RENDER_ROW_WIDTH * 4];  // one block, little-endian
};

// A PNG of as many rows as begin announces (1 ... 2^31 - 1), written to file as they come, compressed on
// `jobs` threads (or RENDER_PNG_JOBS_AUTO). width: the rows' pixels, 1 ... RENDER_PNG_MAX_WIDTH.
RenderSink render_sink_png(RenderPngSink *sink, FILE *file, const char *name, int jobs,
                           uint32_t width = RENDER_ROW_WIDTH);
// The coefficients of every block as a NumPy file (rows replayed without coefficients are refused).
RenderSink render_sink_npy(RenderNpySink *sink, FILE *file, const char *name);
// The live window's picture: 512 rows, the newest on top, black where no block was.
RenderSink render_sink_window(RenderWindowSink *sink, RenderSink next);
// Any number of rows, handed to next (which learns their number first) at the end.
RenderSink render_sink_spool(RenderSpoolSink *sink, RenderOutput *output, RenderSink next);
