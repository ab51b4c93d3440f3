// The frame of --axes around the picture: a title line, a legend (red = left, green = right, yellow =
// both, and the level scale), frequency in kHz along the top and the bottom (ticks and labels that follow
// the linear or the log axis), time on the left as h:mm:ss. The raster sits inside at (RENDER_AXES_LEFT,
// RENDER_AXES_TOP), pixel for pixel the rows the sink receives.
//
// It streams: the header when the sink begins, then each raster row framed as it comes, then the footer;
// nothing grows with the picture. Each row's time comes from the block number of the first row it gets
// (the top row of a page, of the window, of the overview) and the rows' spacing (blocks per row, or one
// block upwards for the window's newest-on-top order).
#pragma once

#include <cstdint>

#include "colour.h"
#include "render_sink.h"
#include "render_text.h"

constexpr int RENDER_AXES_LEFT = 64;    // time labels and ticks
constexpr int RENDER_AXES_RIGHT = 16;   // ticks
constexpr int RENDER_AXES_TOP = 66;     // title, legend, frequency labels and ticks
constexpr int RENDER_AXES_BOTTOM = 28;  // frequency ticks and labels
constexpr int RENDER_AXES_WIDTH = RENDER_AXES_LEFT + RENDER_ROW_WIDTH + RENDER_AXES_RIGHT;
constexpr int RENDER_AXES_LABEL_ROWS = 16;  // the height of a text line in the frame
constexpr int RENDER_AXES_TITLE_BYTES = 512;

struct RenderAxesSpec {
    // The first line (file, duration, rate, what was converted), asked for when the sink begins, when the
    // length of a stream is known.
    void (*title)(void *context, char *to, int bytes);
    void *title_context;
    ColourParams colour;   // the scale of the legend and the frequency axis of the ticks
    const int64_t *group;  // blocks per row, read when the first row comes; null: 1
    bool newest_on_top;    // the window: row y + 1 is the block before row y's
};

struct RenderAxesSink {
    RenderSink next;  // gets rows of RENDER_AXES_WIDTH pixels
    const RenderFont *font;
    RenderAxesSpec spec;
    int64_t rows;         // raster rows, as announced
    int64_t y;            // the next raster row
    int64_t top_block;    // the block of raster row 0
    int64_t group;        // blocks per row
    int64_t tick_step;    // seconds between time ticks
    int64_t label_tick;   // the first tick (in row order) whose label is not yet wholly above the row
    int64_t mark_tick;    // the first tick whose mark is not above the row
    int64_t label_index;  // the tick whose label is in label[]; -1: none
    int64_t mark_row;     // the raster row of tick mark_tick; -1: no more ticks
    int64_t label_top;    // the first raster row of tick label_tick's label; -1: no more
    uint32_t label[RENDER_AXES_LABEL_ROWS][RENDER_AXES_LEFT];
    uint32_t line[RENDER_AXES_WIDTH];
    uint32_t band[RENDER_AXES_TOP][RENDER_AXES_WIDTH];  // the header, then the footer
};

RenderSink render_sink_axes(RenderAxesSink *sink, const RenderAxesSpec *spec, const RenderFont *font, RenderSink next);

// h:mm:ss of a time in whole seconds.
void render_axes_clock(char *to, int bytes, int64_t seconds);
