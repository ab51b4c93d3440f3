// The frame of --axes (render_axes.h). Layout, top to bottom: the title line, the legend line, the
// frequency labels and their ticks (RENDER_AXES_TOP rows); the raster rows, each with the time margin on
// the left and a tick margin on the right; the frequency ticks and labels again (RENDER_AXES_BOTTOM).
#include "render_axes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t BACK = 0x202020;
constexpr uint32_t TEXT = 0xE8E8E8;
constexpr uint32_t TICK = 0xB0B0B0;
constexpr int TITLE_Y = 3;
constexpr int LEGEND_Y = 22;
constexpr int FREQUENCY_LABEL_Y = 42;
constexpr int TICK_LONG = 6;   // pixels of a labelled tick
constexpr int TICK_SHORT = 3;  // of the others
constexpr int64_t BLOCK_FRAMES = 1024;
constexpr int64_t RATE = 44100;

// Time ticks: the shortest of these steps (seconds) that puts ticks at least MIN_TICK_ROWS rows apart.
constexpr int64_t TICK_STEPS[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                  600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
constexpr int64_t MIN_TICK_ROWS = 24;  // a label (16 rows) and a gap

void fill(uint32_t *p, int n, uint32_t colour)
{
    for (int i = 0; i < n; i++)
        p[i] = colour;
}

void fill_box(uint32_t *canvas, int width, int x, int y, int w, int h, uint32_t colour)
{
    for (int r = y; r < y + h; r++)
        fill(canvas + r * width + x, w, colour);
}

// The column of a frequency on the chosen axis: the coefficient centred nearest it, or the log column
// that holds it.
int frequency_column(int32_t axis, double hz)
{
    double x;
    if (axis == COLOUR_FREQUENCY_LOG)
        x = std::floor(1024.0 * std::log(hz / COLOUR_LOG_LOW_HZ) / std::log(COLOUR_LOG_HIGH_HZ / COLOUR_LOG_LOW_HZ));
    else
        x = std::floor(hz * 2048.0 / 44100.0);
    return x < 0 ? 0 : x > 1023 ? 1023 : static_cast<int>(x);
}

struct FrequencyTick {
    double hz;
    const char *label;  // null: a short tick without a label
};

const FrequencyTick LINEAR_TICKS[] = {
    {0, "0"},      {1000, nullptr},  {2000, "2"},   {3000, nullptr},  {4000, "4"},   {5000, nullptr},
    {6000, "6"},   {7000, nullptr},  {8000, "8"},   {9000, nullptr},  {10000, "10"}, {11000, nullptr},
    {12000, "12"}, {13000, nullptr}, {14000, "14"}, {15000, nullptr}, {16000, "16"}, {17000, nullptr},
    {18000, "18"}, {19000, nullptr}, {20000, "20"}, {21000, nullptr}, {22000, "22"},
};
const FrequencyTick LOG_TICKS[] = {
    {20, "0.02"},    {30, nullptr},   {40, nullptr},   {50, "0.05"},   {60, nullptr},   {70, nullptr},
    {80, nullptr},   {90, nullptr},   {100, "0.1"},    {200, "0.2"},   {300, nullptr},  {400, nullptr},
    {500, "0.5"},    {600, nullptr},  {700, nullptr},  {800, nullptr}, {900, nullptr},  {1000, "1"},
    {2000, "2"},     {3000, nullptr}, {4000, nullptr}, {5000, "5"},    {6000, nullptr}, {7000, nullptr},
    {8000, nullptr}, {9000, nullptr}, {10000, "10"},   {20000, "20"},
};

// Ticks in rows [tick_top, tick_top + TICK_LONG) of band (long ones hanging from `hang_down` or rising to
// the raster), and labels in the line at label_y.
void draw_frequency_axis(const RenderAxesSink *s, uint32_t *band, int tick_top, bool ticks_at_top, int label_y)
{
    const bool log = s->spec.colour.frequency == COLOUR_FREQUENCY_LOG;
    const FrequencyTick *ticks = log ? LOG_TICKS : LINEAR_TICKS;
    const int count = log ? static_cast<int>(std::size(LOG_TICKS)) : static_cast<int>(std::size(LINEAR_TICKS));
    for (int i = 0; i < count; i++) {
        const int x = RENDER_AXES_LEFT + frequency_column(s->spec.colour.frequency, ticks[i].hz);
        const int length = ticks[i].label != nullptr ? TICK_LONG : TICK_SHORT;
        const int from = ticks_at_top ? tick_top : tick_top + TICK_LONG - length;
        fill_box(band, RENDER_AXES_WIDTH, x, from, 1, length, TICK);
        if (ticks[i].label != nullptr) {
            const int w = render_text_width(s->font, ticks[i].label);
            render_text_draw(s->font, band, RENDER_AXES_WIDTH, RENDER_AXES_TOP, x - w / 2, label_y, ticks[i].label,
                             TEXT);
        }
    }
    render_text_draw(s->font, band, RENDER_AXES_WIDTH, RENDER_AXES_TOP, 6, label_y, "kHz", TEXT);
}

// The legend: the three channel colours, then the level scale as a bar of the 256 levels in yellow.
void draw_legend(const RenderAxesSink *s, uint32_t *band)
{
    int x = RENDER_AXES_LEFT;
    const struct {
        uint32_t colour;
        const char *name;
    } swatches[] = {{0xFF0000, "left"}, {0x00FF00, "right"}, {0xFFFF00, "both"}};
    for (const auto &w : swatches) {
        fill_box(band, RENDER_AXES_WIDTH, x, LEGEND_Y + 3, 10, 10, w.colour);
        render_text_draw(s->font, band, RENDER_AXES_WIDTH, RENDER_AXES_TOP, x + 14, LEGEND_Y, w.name, TEXT);
        x += 14 + render_text_width(s->font, w.name) + 16;
    }
    char low[64];
    char high[96];
    const ColourParams &c = s->spec.colour;
    if (c.scale == COLOUR_SCALE_DB) {
        std::snprintf(low, sizeof low, "level: %g dB", (c.top - c.range) / 100.0);
        std::snprintf(high, sizeof high, "%g dB re full scale (dBFS)", c.top / 100.0);
    } else {
        std::snprintf(low, sizeof low, "level: 0");
        std::snprintf(high, sizeof high, "8,160 and more (|c| / 32)");
    }
    x += 8;
    render_text_draw(s->font, band, RENDER_AXES_WIDTH, RENDER_AXES_TOP, x, LEGEND_Y, low, TEXT);
    x += render_text_width(s->font, low) + 6;
    for (uint32_t level = 0; level < 256; level++)
        fill_box(band, RENDER_AXES_WIDTH, x + static_cast<int>(level), LEGEND_Y + 3, 1, 10, level << 16 | level << 8);
    render_text_draw(s->font, band, RENDER_AXES_WIDTH, RENDER_AXES_TOP, x + 262, LEGEND_Y, high, TEXT);
}

// The block at which tick k (time k * tick_step seconds) falls.
int64_t tick_block(const RenderAxesSink *s, int64_t k)
{
    return k * s->tick_step * RATE / BLOCK_FRAMES;
}

// The seconds number (k) and raster row of the i-th tick in row order; false past the last.
bool tick_at(const RenderAxesSink *s, int64_t i, int64_t *k, int64_t *row)
{
    if (s->spec.newest_on_top) {
        // The first tick at or before the top row's block, then earlier ones.
        int64_t k0 = s->top_block * BLOCK_FRAMES / (s->tick_step * RATE) + 1;
        while (k0 > 0 && tick_block(s, k0) > s->top_block)
            k0--;
        *k = k0 - i;
        if (*k < 0)
            return false;
        *row = s->top_block - tick_block(s, *k);
    } else {
        int64_t k0 = s->top_block * BLOCK_FRAMES / (s->tick_step * RATE);
        while (tick_block(s, k0) < s->top_block)
            k0++;
        *k = k0 + i;
        *row = (tick_block(s, *k) - s->top_block) / s->group;
    }
    return *row < s->rows;
}

int64_t label_top(const RenderAxesSink *s, int64_t row)
{
    int64_t top = row - RENDER_AXES_LABEL_ROWS / 2;
    if (top > s->rows - RENDER_AXES_LABEL_ROWS)
        top = s->rows - RENDER_AXES_LABEL_ROWS;
    return top < 0 ? 0 : top;
}

// The time margin of raster row y into s->line: the tick mark of a tick in this row, and the part of
// the label that covers it.
void draw_time_margin(RenderAxesSink *s, int64_t y)
{
    fill(s->line, RENDER_AXES_LEFT, BACK);
    fill(s->line + RENDER_AXES_LEFT + RENDER_ROW_WIDTH, RENDER_AXES_RIGHT, BACK);
    // The next tick's row and the next label's place are kept, so most rows pass with two comparisons.
    int64_t k, row;
    while (s->mark_row >= 0 && s->mark_row < y)
        s->mark_row = tick_at(s, ++s->mark_tick, &k, &row) ? row : -1;
    if (s->mark_row == y) {
        fill(s->line + RENDER_AXES_LEFT - TICK_LONG, TICK_LONG, TICK);
        fill(s->line + RENDER_AXES_LEFT + RENDER_ROW_WIDTH, TICK_LONG, TICK);
    }
    while (s->label_top >= 0 && s->label_top + RENDER_AXES_LABEL_ROWS <= y)
        s->label_top = tick_at(s, ++s->label_tick, &k, &row) ? label_top(s, row) : -1;
    if (s->label_top < 0 || s->label_top > y)
        return;
    tick_at(s, s->label_tick, &k, &row);
    if (s->label_index != s->label_tick) {
        char text[32];
        render_axes_clock(text, sizeof text, k * s->tick_step);
        fill(&s->label[0][0], RENDER_AXES_LABEL_ROWS * RENDER_AXES_LEFT, BACK);
        const int w = render_text_width(s->font, text);
        render_text_draw(s->font, &s->label[0][0], RENDER_AXES_LEFT, RENDER_AXES_LABEL_ROWS,
                         RENDER_AXES_LEFT - TICK_LONG - 3 - w, 1, text, TEXT);
        s->label_index = s->label_tick;
    }
    std::memcpy(s->line, s->label[y - s->label_top], sizeof(uint32_t) * (RENDER_AXES_LEFT - TICK_LONG));
}

bool emit(RenderAxesSink *s, const uint32_t *pixels, RenderError *error)
{
    const RenderRow row = {0, {nullptr, nullptr}, pixels};
    return s->next.row(s->next.state, &row, error);
}

bool axes_begin(void *state, int64_t rows, RenderError *error)
{
    RenderAxesSink *s = static_cast<RenderAxesSink *>(state);
    s->rows = rows;
    s->y = 0;
    if (!s->next.begin(s->next.state, rows + RENDER_AXES_TOP + RENDER_AXES_BOTTOM, error))
        return false;
    fill(&s->band[0][0], RENDER_AXES_TOP * RENDER_AXES_WIDTH, BACK);
    char title[RENDER_AXES_TITLE_BYTES] = "";
    if (s->spec.title != nullptr)
        s->spec.title(s->spec.title_context, title, sizeof title);
    render_text_draw(s->font, &s->band[0][0], RENDER_AXES_WIDTH, RENDER_AXES_TOP, RENDER_AXES_LEFT, TITLE_Y, title,
                     TEXT);
    draw_legend(s, &s->band[0][0]);
    draw_frequency_axis(s, &s->band[0][0], RENDER_AXES_TOP - TICK_LONG, false, FREQUENCY_LABEL_Y);
    bool ok = true;
    for (int r = 0; ok && r < RENDER_AXES_TOP; r++)
        ok = emit(s, s->band[r], error);
    return ok;
}

bool axes_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderAxesSink *s = static_cast<RenderAxesSink *>(state);
    if (s->y == 0) {
        s->top_block = row->block;
        s->group = s->spec.group != nullptr && *s->spec.group > 0 ? *s->spec.group : 1;
        const double rows_per_second = static_cast<double>(RATE) / BLOCK_FRAMES / static_cast<double>(s->group);
        s->tick_step = TICK_STEPS[std::size(TICK_STEPS) - 1];
        for (int64_t step : TICK_STEPS) {
            if (static_cast<double>(step) * rows_per_second >= MIN_TICK_ROWS) {
                s->tick_step = step;
                break;
            }
        }
        s->label_tick = 0;
        s->mark_tick = 0;
        s->label_index = -1;
        int64_t k, first;
        s->mark_row = tick_at(s, 0, &k, &first) ? first : -1;
        s->label_top = s->mark_row >= 0 ? label_top(s, first) : -1;
    }
    std::memcpy(s->line + RENDER_AXES_LEFT, row->pixels, sizeof(uint32_t) * RENDER_ROW_WIDTH);
    draw_time_margin(s, s->y);
    s->y++;
    return emit(s, s->line, error);
}

bool axes_end(void *state, bool complete, RenderError *error)
{
    RenderAxesSink *s = static_cast<RenderAxesSink *>(state);
    bool ok = complete;
    if (ok && s->y != s->rows)
        ok = render_fail(error, "(frame)", "%lld rows announced, %lld came", static_cast<long long>(s->rows),
                         static_cast<long long>(s->y));
    if (ok) {
        fill(&s->band[0][0], RENDER_AXES_BOTTOM * RENDER_AXES_WIDTH, BACK);
        draw_frequency_axis(s, &s->band[0][0], 0, true, TICK_LONG + 3);
        for (int r = 0; ok && r < RENDER_AXES_BOTTOM; r++)
            ok = emit(s, s->band[r], error);
    }
    return s->next.end(s->next.state, ok, error) && (ok || !complete);
}

}  // namespace

void render_axes_clock(char *to, int bytes, int64_t seconds)
{
    std::snprintf(to, static_cast<size_t>(bytes), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

RenderSink render_sink_axes(RenderAxesSink *sink, const RenderAxesSpec *spec, const RenderFont *font, RenderSink next)
{
    sink->next = next;
    sink->font = font;
    sink->spec = *spec;
    return {sink, axes_begin, axes_row, axes_end};
}
