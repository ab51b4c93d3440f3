// Spectrogram raster: a 1,024 x 512 DIB section of 32-bit pixels, one column per coefficient index and
// one row per captured block, the newest row at the top.
//
// Rows are stored bottom-up: memory row 0 is the bottom of the picture, memory row 511 the top, and the
// pixel in column x of memory row r is pixels[r * RASTER_WIDTH + x]. A pixel is 0x00RRGG00 read as a
// 32-bit word (bytes blue, green, red, 0): red from the left channel, green from the right, blue 0.
#pragma once

#include <cstdint>

#include "colour.h"
#include "win32.h"

constexpr int RASTER_WIDTH = COLOUR_COLUMNS;
constexpr int RASTER_HEIGHT = 512;
constexpr int RASTER_ROW_BYTES = RASTER_WIDTH * 4;

// Made once by raster_create and never released.
struct SpectrogramRaster {
    const ColourMap *map;  // the display mapping an option chose; null: raster_colour_row, the live view's
    HDC window_dc;         // the window's drawing context, from which the others were made
    HBITMAP bitmap;
    uint32_t *pixels;  // RASTER_HEIGHT rows of RASTER_WIDTH pixels, bottom-up; null if none was made
    HDC memory_dc;     // holds the bitmap; the source of every paint
};

// GetDC, CreateDIBSection, CreateCompatibleDC, SelectObject. No result is tested here.
void raster_create(SpectrogramRaster *raster, HWND window);
// Memory rows 1 ... 511 move onto rows 0 ... 510 (the picture moves down one row); row 511 keeps its
// old content until raster_write_row overwrites it.
void raster_scroll(SpectrogramRaster *raster);
// Memory row 511 from both channels of mdct_coeffs, through raster_colour_row (colour.h), or through
// colour_map_row with the raster's map when it has one.
void raster_write_row(SpectrogramRaster *raster);
// BeginPaint, one BitBlt of the whole raster to (0, 0) with SRCCOPY, EndPaint.
void raster_paint(SpectrogramRaster *raster, HWND window);
