// Text for the frame around the picture (--axes): DejaVu Sans (Debian's fonts-dejavu-core) rendered by
// FreeType, anti-aliased, blended into a canvas of 0x00RRGGBB pixels. Loaded once at start-up; drawing
// allocates nothing of its own (FreeType keeps one glyph slot per face).
#pragma once

#include <cstdint>

#include "render_error.h"

// The font file; its absence is an error that names it and the package.
constexpr const char *RENDER_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int RENDER_FONT_PIXELS = 12;  // the em size

struct RenderFont {
    void *library;  // FT_Library
    void *face;     // FT_Face
    int ascent;     // pixels above the baseline of the tallest glyphs
    int line;       // pixels from one line to the next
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
