// The renderer's picture: an 8-bit RGB PNG (no alpha) of RENDER_PNG_WIDTH columns, written row by row
// through libspng to an open file, so that no more than one row is ever held here.
//
// Compression: zlib level RENDER_PNG_LEVEL, no row filter (filter type 0 on every row). Measured on ten
// minutes of noise and of tones, level 1 without filters gave both the smallest and the fastest files of
// the filter choices (the "up" filter: 1.1 to 1.5 x the size); level 6 took 2 to 3 x the time for 10 to
// 15 % less. The pixels are the same whatever the choice.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdio>

constexpr int RENDER_PNG_WIDTH = 1024;
constexpr int RENDER_PNG_LEVEL = 1;

struct RenderPng {
    spng_ctx *ctx;
    FILE *file;
    uint32_t height;
    uint32_t rows_written;
    uint8_t rgb[3 * RENDER_PNG_WIDTH];
};

// Starts a picture of `height` rows (at least 1) on file. false: a message in reason.
bool render_png_begin(RenderPng *png, FILE *file, uint32_t height, char *reason, int reason_bytes);
// The next row, top first: RENDER_PNG_WIDTH pixels 0x00RRGGBB. After the last row the PNG is complete.
bool render_png_row(RenderPng *png, const uint32_t *pixels, char *reason, int reason_bytes);
void render_png_end(RenderPng *png);
