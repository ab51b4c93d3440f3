// Text for the frame around the picture (--axes): DejaVu Sans (Debian's fonts-dejavu-core) rendered by
// FreeType, anti-aliased, blended into a canvas of 0x00RRGGBB pixels. Loaded once at start-up; drawing
// allocates nothing of its own (FreeType keeps one glyph slot per face).
#pragma once

#include <cstdint>

#include "render_error.h"

// The font file; its absence is an error that names it and the package.
constexpr const char *RENDER_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int RENDER_FONT_PIXELS = 12;  // the em size

// The printable ASCII glyphs (the frame's labels are made of them) are loaded once, at render_font_open,
// and drawn from here; other characters go through FreeType each time. Each keeps what FreeType gave:
// whether it loaded, its advances and its coverage bitmap.
constexpr uint32_t RENDER_GLYPH_FIRST = 0x20;
constexpr uint32_t RENDER_GLYPH_COUNT = 0x7F - RENDER_GLYPH_FIRST;
constexpr int RENDER_GLYPH_BYTES = 512;  // coverage bytes a kept glyph may have (at 12 pixels: at most 132)

struct RenderGlyph {
    int32_t kept;        // 1: drawn from here; 0: through FreeType (its bitmap did not fit)
    int32_t measured;    // 1: it loads for its advance (render_text_width), 0: it is skipped there
    int32_t rendered;    // 1: it loads and renders (render_text_draw), 0: it is skipped there
    int32_t left;        // pixels from the pen to the bitmap's left edge
    int32_t top;         // pixels from the baseline up to the bitmap's top row
    int32_t width;       // bitmap columns
    int32_t rows;        // bitmap rows
    long width_advance;  // 1/64 pixels: the advance of the plain load
    long draw_advance;   // 1/64 pixels: the advance of the rendering load
    // rows x width, row by row: 0 (none) ... 255 (all)
    uint8_t coverage[RENDER_GLYPH_BYTES];
};

struct RenderFont {
    void *library;  // FT_Library
    void *face;     // FT_Face
    int ascent;     // pixels above the baseline of the tallest glyphs
    int line;       // pixels from one line to the next
    // Code points RENDER_GLYPH_FIRST ... 0x7E.
    RenderGlyph glyphs[RENDER_GLYPH_COUNT];
};

// false: error names the font file and says how to get it.
bool render_font_open(RenderFont *font, RenderError *error);
void render_font_close(RenderFont *font);

// The advance of text in pixels.
int render_text_width(const RenderFont *font, const char *text);

// Draws UTF-8 text (Latin-1 range) with the top of its line at (x, y): pixels of the canvas (width x
// height, row-major) that the glyphs cover blend towards colour. Everything outside the canvas is clipped.
void render_text_draw(const RenderFont *font, uint32_t *canvas, int width, int height, int x, int y, const char *text,
                      uint32_t colour);
