// The overview sink (render_overview.h): groups of blocks reduced to their maximum row.
#include "render_overview.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t ROW_BYTES = sizeof(uint32_t) * RENDER_ROW_WIDTH;

bool hand_on(RenderOverviewSink *s, const uint32_t *pixels, int64_t index, RenderError *error)
{
    const RenderRow row = {s->first_block + index * s->group, {nullptr, nullptr}, pixels};  // its first block
    return s->next.row(s->next.state, &row, error);
}

bool scratch_fault(RenderOverviewSink *s, RenderError *error)
{
    return render_fail(error, s->output->path, "cannot use the overview's scratch file: %s",
                       errno != 0 ? std::strerror(errno) : "short read or write");
}

bool scratch_at(RenderOverviewSink *s, int64_t row)
{
    return std::fseek(s->scratch, static_cast<long>(row) * static_cast<long>(ROW_BYTES), SEEK_SET) == 0;
}

// The scratch file holds max_rows rows of g blocks and the pending row completes another: rows 2i and
// 2i + 1 (the pending one last) become row i, g doubles. With an odd total the pending row stays alone,
// now half of a group of the new size.
bool halve(RenderOverviewSink *s, RenderError *error)
{
    const int64_t total = s->rows_out + 1;
    for (int64_t i = 0; 2 * i + 1 < total; i++) {
        if (!scratch_at(s, 2 * i) || std::fread(s->other, ROW_BYTES, 1, s->scratch) != 1)
            return scratch_fault(s, error);
        uint32_t second[RENDER_ROW_WIDTH];
        if (2 * i + 1 < s->rows_out) {
            if (std::fread(second, ROW_BYTES, 1, s->scratch) != 1)
                return scratch_fault(s, error);
        } else {
            std::memcpy(second, s->pending, ROW_BYTES);
        }
        render_row_max(s->other, second);
        if (!scratch_at(s, i) || std::fwrite(s->other, ROW_BYTES, 1, s->scratch) != 1)
            return scratch_fault(s, error);
    }
    s->group *= 2;
    s->rows_out = total / 2;
    if (total % 2 == 0) {
        s->in_group = 0;
        std::memset(s->pending, 0, ROW_BYTES);
    } else {
        s->in_group = s->group / 2;
    }
    return scratch_at(s, s->rows_out) || scratch_fault(s, error);
}

// The pending row is complete (or the last): on to the next sink, or into the scratch file.
bool emit(RenderOverviewSink *s, RenderError *error)
{
    if (s->scratch == nullptr) {
        const bool ok = hand_on(s, s->pending, s->rows_out, error);
        s->rows_out++;
        s->in_group = 0;
        std::memset(s->pending, 0, ROW_BYTES);
        return ok;
    }
    if (s->rows_out == s->max_rows)
        return halve(s, error);
    if (std::fwrite(s->pending, ROW_BYTES, 1, s->scratch) != 1)
        return scratch_fault(s, error);
    s->rows_out++;
    s->in_group = 0;
    std::memset(s->pending, 0, ROW_BYTES);
    return true;
}

bool overview_begin(void *state, int64_t rows, RenderError *error)
{
    RenderOverviewSink *s = static_cast<RenderOverviewSink *>(state);
    s->in_group = 0;
    s->rows_out = 0;
    s->first_block = 0;
    s->started = false;
    std::memset(s->pending, 0, ROW_BYTES);
    if (rows >= 0) {
        s->group = render_overview_group(rows, s->max_rows);
        return s->next.begin(s->next.state, rows / s->group + (rows % s->group != 0), error);
    }
    s->group = 1;
    s->scratch = render_output_scratch(s->output, error);
    return s->scratch != nullptr;
}

bool overview_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderOverviewSink *s = static_cast<RenderOverviewSink *>(state);
    if (!s->started)
        s->first_block = row->block;
    s->started = true;
    render_row_max(s->pending, row->pixels);
    return ++s->in_group < s->group || emit(s, error);
}

bool overview_end(void *state, bool complete, RenderError *error)
{
    RenderOverviewSink *s = static_cast<RenderOverviewSink *>(state);
    bool ok = complete;
    while (ok && s->in_group > 0)  // a halving may leave the last row pending once more
        ok = emit(s, error);
    if (s->scratch == nullptr)
        return s->next.end(s->next.state, ok, error) && ok;
    // Unknown length: the rows from the scratch file, now that their number is known. A failure before
    // next.begin ends only this sink.
    if (ok) {
        ok = s->next.begin(s->next.state, s->rows_out, error);
        if (ok && !scratch_at(s, 0))
            ok = scratch_fault(s, error);
        for (int64_t j = 0; ok && j < s->rows_out; j++)
            ok = std::fread(s->pending, ROW_BYTES, 1, s->scratch) == 1 ? hand_on(s, s->pending, j, error)
                                                                       : scratch_fault(s, error);
        ok = s->next.end(s->next.state, ok, error) && ok;
    }
    std::fclose(s->scratch);
    s->scratch = nullptr;
    return ok || !complete;
}

}  // namespace

void render_row_max(uint32_t *__restrict acc, const uint32_t *__restrict row)
{
    for (int x = 0; x < RENDER_ROW_WIDTH; x++) {
        const uint32_t a = acc[x];
        const uint32_t b = row[x];
        uint32_t m = 0;
        for (uint32_t mask = 0xFF; mask != 0; mask <<= 8)
            m |= (a & mask) > (b & mask) ? a & mask : b & mask;
        acc[x] = m;
    }
}

int64_t render_overview_group(int64_t blocks, int64_t max_rows)
{
    const int64_t g = blocks / max_rows + (blocks % max_rows != 0);
    return g > 1 ? g : 1;
}

RenderSink render_sink_overview(RenderOverviewSink *sink, int64_t max_rows, RenderOutput *output, RenderSink next)
{
    sink->next = next;
    sink->output = output;
    sink->max_rows = max_rows > 0 ? max_rows : 1;
    sink->scratch = nullptr;
    return {sink, overview_begin, overview_row, overview_end};
}
