// The renderer's picture sinks (render_sinks.h): the PNG, the window ring and the spool.
#include "render_sinks.h"

#include <cerrno>
#include <cstring>

namespace {

// Implements four row consumers behind the functions of RenderSink: two write a file, a PNG or a
// NumPy array, and two store pixel rows and replay them into another sink. The storing ones drive
// that next sink entirely from their own end, once the rows are complete, and pass it null
// coefficients. Each state pointer is the caller's struct, filled in by the render_sink functions
// at the bottom, so the struct has to outlive the returned RenderSink.
bool png_begin(void *state, int64_t rows, RenderError *error)
{
    RenderPngSink *s = static_cast<RenderPngSink *>(state);
    // An unknown length (-1) is refused here too, so such input has to reach the PNG through the
    // window or the spool, which announce a real count.
    if (rows < 1 || rows > INT32_MAX)
        return render_fail(error, s->name, "cannot write the PNG: invalid image height");
    if (!render_png_begin(&s->png, s->file, static_cast<uint32_t>(rows), error->reason, sizeof error->reason, s->jobs,
                          s->width)) {
        error->name = s->name;
        return false;
    }
    return true;
}

bool png_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderPngSink *s = static_cast<RenderPngSink *>(state);
    if (!render_png_row(&s->png, row->pixels, error->reason, sizeof error->reason)) {
        error->name = s->name;
        return false;
    }
    return true;
}

bool png_end(void *state, bool, RenderError *)
{
    render_png_end(&static_cast<RenderPngSink *>(state)->png);
    return true;
}

constexpr int NPY_HEADER_BYTES = 128;

// The NumPy format 1.0 header for `rows` blocks: magic, version, the length of the rest, and the
// description padded with spaces to 128 bytes in all, ending in a newline.
bool npy_header(RenderNpySink *s, int64_t rows, RenderError *error)
{
    char header[NPY_HEADER_BYTES + 1];
    const int n = std::snprintf(header, sizeof header,
                                "\x93NUMPY%c%c%c%c{'descr': '<i4', 'fortran_order': False, 'shape': (%lld, 2, %d), }",
                                1, 0, NPY_HEADER_BYTES - 10, 0, static_cast<long long>(rows), RENDER_ROW_WIDTH);
    // The padding starts on snprintf's terminating zero. Even a 19-digit row count brings the text
    // to only 93 bytes, so n stays below 128.
    std::memset(header + n, ' ', static_cast<size_t>(NPY_HEADER_BYTES - n));
    header[NPY_HEADER_BYTES - 1] = '\n';
    // The fixed size lets the second header replace the first without moving the data behind it;
    // the file has to be seekable.
    if (std::fseek(s->file, 0, SEEK_SET) != 0 || std::fwrite(header, NPY_HEADER_BYTES, 1, s->file) != 1)
        return render_fail(error, s->name, "cannot write: %s", std::strerror(errno));
    return true;
}

bool npy_begin(void *state, int64_t rows, RenderError *error)
{
    RenderNpySink *s = static_cast<RenderNpySink *>(state);
    s->rows = 0;
    // An unknown count is written as 0 and stands until npy_end puts in the real one.
    return npy_header(s, rows > 0 ? rows : 0, error);
}

bool npy_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderNpySink *s = static_cast<RenderNpySink *>(state);
    if (row->coeffs[0] == nullptr || row->coeffs[1] == nullptr)
        return render_fail(error, s->name, "no coefficients for block %lld", static_cast<long long>(row->block));
    unsigned char *p = s->bytes;
    for (int channel = 0; channel < 2; channel++)
        for (int k = 0; k < RENDER_ROW_WIDTH; k++, p += 4) {
            // Shifting the unsigned value gives the same bytes on any host: -2 becomes FE FF FF
            // FF.
            const uint32_t v = static_cast<uint32_t>(row->coeffs[channel][k]);
            p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(v >> 8);
            p[2] = static_cast<unsigned char>(v >> 16), p[3] = static_cast<unsigned char>(v >> 24);
        }
    if (std::fwrite(s->bytes, sizeof s->bytes, 1, s->file) != 1)
        return render_fail(error, s->name, "cannot write: %s", std::strerror(errno));
    s->rows++;
    return true;
}

bool npy_end(void *state, bool complete, RenderError *error)
{
    RenderNpySink *s = static_cast<RenderNpySink *>(state);
    // The header gets the rows counted, not those announced, and the position then returns behind
    // the data.
    return !complete || (npy_header(s, s->rows, error) && std::fseek(s->file, 0, SEEK_END) == 0);
}

bool window_begin(void *state, int64_t, RenderError *)
{
    static_cast<RenderWindowSink *>(state)->blocks = 0;
    return true;
}

bool window_row(void *state, const RenderRow *row, RenderError *)
{
    RenderWindowSink *s = static_cast<RenderWindowSink *>(state);
    std::memcpy(s->ring[s->blocks % RENDER_WINDOW_ROWS], row->pixels, sizeof s->ring[0]);
    s->blocks++;
    return true;
}

// The 512 rows newest first; rows older than the first block are black.
bool window_end(void *state, bool complete, RenderError *error)
{
    RenderWindowSink *s = static_cast<RenderWindowSink *>(state);
    // The next sink has not been begun at this point, so there is nothing to end in it.
    if (!complete)
        return true;
    static const uint32_t black[RENDER_ROW_WIDTH] = {};
    bool ok = s->next.begin(s->next.state, RENDER_WINDOW_ROWS, error);
    for (int r = 0; ok && r < RENDER_WINDOW_ROWS; r++) {
        // After 600 blocks, r = 0 reads block 599 from slot 87 and r = 511 reads block 88, the
        // oldest kept. After 3 blocks, r = 3 gives -1, which must pick black before the remainder
        // is used as an index.
        const int64_t block = s->blocks - 1 - r;
        RenderRow row = {block, {nullptr, nullptr}, block >= 0 ? s->ring[block % RENDER_WINDOW_ROWS] : black};
        ok = s->next.row(s->next.state, &row, error);
    }
    // The next sink is ended even when its begin or a row failed, and the final ok keeps that
    // failure from being hidden by an end that succeeds.
    return s->next.end(s->next.state, ok, error) && ok;
}

bool spool_begin(void *state, int64_t, RenderError *error)
{
    RenderSpoolSink *s = static_cast<RenderSpoolSink *>(state);
    s->rows = 0;
    s->spool = render_output_scratch(s->output, error);
    return s->spool != nullptr;
}

bool spool_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderSpoolSink *s = static_cast<RenderSpoolSink *>(state);
    if (std::fwrite(row->pixels, sizeof s->row, 1, s->spool) != 1)
        return render_fail(error, s->output->path, "cannot write the spool of rows: %s", std::strerror(errno));
    s->rows++;
    return true;
}

bool spool_end(void *state, bool complete, RenderError *error)
{
    RenderSpoolSink *s = static_cast<RenderSpoolSink *>(state);
    // Null means spool_begin got no file: the next sink was not begun and there is nothing to
    // close.
    if (s->spool == nullptr)
        return true;
    bool ok = complete;
    // The flush brings out write errors still waiting in the buffer, and the stream has to be
    // repositioned before it changes from writing to reading.
    if (ok && (std::fflush(s->spool) != 0 || std::fseek(s->spool, 0, SEEK_SET) != 0))
        ok = render_fail(error, s->output->path, "cannot read the spool of rows back: %s", std::strerror(errno));
    if (ok) {
        ok = s->next.begin(s->next.state, s->rows, error);
        for (int64_t b = 0; ok && b < s->rows; b++) {
            if (std::fread(s->row, sizeof s->row, 1, s->spool) != 1) {
                ok = render_fail(error, s->output->path, "cannot read the spool of rows back");
            } else {
                RenderRow row = {b, {nullptr, nullptr}, s->row};
                ok = s->next.row(s->next.state, &row, error);
            }
        }
        ok = s->next.end(s->next.state, ok, error) && ok;
    }
    std::fclose(s->spool);
    s->spool = nullptr;
    // When complete is false, ok is false without any new error, so the release itself is reported
    // as a success.
    return ok || !complete;
}

}  // namespace

RenderSink render_sink_png(RenderPngSink *sink, FILE *file, const char *name, int jobs, uint32_t width)
{
    sink->name = name;
    sink->file = file;
    sink->jobs = jobs;
    sink->width = width;
    // png_begin can refuse the row count before render_png_begin runs, and png_end still follows;
    // it then finds a zeroed struct.
    sink->png = {};
    return {sink, png_begin, png_row, png_end};
}

RenderSink render_sink_npy(RenderNpySink *sink, FILE *file, const char *name)
{
    sink->name = name;
    sink->file = file;
    sink->rows = 0;
    return {sink, npy_begin, npy_row, npy_end};
}

RenderSink render_sink_window(RenderWindowSink *sink, RenderSink next)
{
    // The copy still points at the next sink's own state, which has to live as long as this sink.
    sink->next = next;
    sink->blocks = 0;
    return {sink, window_begin, window_row, window_end};
}

RenderSink render_sink_spool(RenderSpoolSink *sink, RenderOutput *output, RenderSink next)
{
    sink->next = next;
    sink->output = output;
    sink->spool = nullptr;
    sink->rows = 0;
    return {sink, spool_begin, spool_row, spool_end};
}
