// The pages sink (render_pages.h): one output file per ROWS rows.
#include "render_pages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Runs when a row arrives and no page is open, so a page's file exists only once there is a row
// for it.
bool page_open(RenderPagesSink *s, RenderError *error)
{
    s->page++;
    if (!render_page_path(s->path, sizeof s->path, s->output_path, s->page))
        return render_fail(error, s->output_path, "%s", std::strerror(ENAMETOOLONG));
    if (!render_output_open(&s->out, s->path, s->input, error))
        return false;
    // With 250 rows in pages of 100, page 3 has first = 200 and rows = 50, the remainder.
    const int64_t first = (s->page - 1) * s->page_rows;
    const int64_t rows = s->rows - first < s->page_rows ? s->rows - first : s->page_rows;
    s->page_sink = s->make_page(s->context, s->out.file, s->out.path, first, rows);
    // Set before begin, so that when begin fails pages_end still ends the page's sink and discards
    // its file.
    s->open = true;
    return s->page_sink.begin(s->page_sink.state, rows, error);
}

bool page_close(RenderPagesSink *s, bool complete, RenderError *error)
{
    // Cleared first, so that pages_end does not close the page again when a step below fails.
    s->open = false;
    // end stands left of the && because it must run for an abandoned page too; complete then keeps
    // that page from being committed.
    bool ok = s->page_sink.end(s->page_sink.state, complete, error) && complete;
    if (ok)
        ok = render_output_commit(&s->out, error);
    else
        render_output_discard(&s->out);
    s->committed += ok;
    return ok;
}

bool pages_begin(void *state, int64_t rows, RenderError *error)
{
    RenderPagesSink *s = static_cast<RenderPagesSink *>(state);
    s->rows = rows;
    s->received = 0;
    s->page = 0;
    s->committed = 0;
    s->open = false;
    if (rows < 1)
        return render_fail(error, s->output_path, "cannot write pages: no rows");
    return true;
}

bool pages_row(void *state, const RenderRow *row, RenderError *error)
{
    RenderPagesSink *s = static_cast<RenderPagesSink *>(state);
    if (!s->open && !page_open(s, error))
        return false;
    if (!s->page_sink.row(s->page_sink.state, row, error))
        return false;
    s->received++;
    // The second test closes a short last page: of 250 rows in pages of 100, the one at row 250.
    if (s->received % s->page_rows == 0 || s->received == s->rows)
        return page_close(s, true, error);
    return true;
}

bool pages_end(void *state, bool complete, RenderError *error)
{
    RenderPagesSink *s = static_cast<RenderPagesSink *>(state);
    bool ok = complete && s->received == s->rows;
    if (s->open)
        page_close(s, false, error);
    if (!ok) {
        // The pages finished before the failure go too: a set without its end would pass for the whole.
        char path[RENDER_PAGE_PATH_BYTES];
        for (int64_t p = 1; p <= s->committed; p++)
            if (render_page_path(path, sizeof path, s->output_path, p))
                unlink(path);
    }
    return ok || !complete;
}

}  // namespace

bool render_page_path(char *to, size_t bytes, const char *output, int64_t page)
{
    const char *slash = std::strrchr(output, '/');
    const char *name = slash != nullptr ? slash + 1 : output;
    const char *dot = std::strrchr(name, '.');
    // A leading dot starts no extension: "out/.day" gives "out/.day-0001".
    if (dot == nullptr || dot == name)
        dot = name + std::strlen(name);
    // For "out/day.png" the precision is 7, which prints "out/day", then "-0001", then ".png" from
    // dot.
    const int n = std::snprintf(to, bytes, "%.*s-%04lld%s", static_cast<int>(dot - output), output,
                                static_cast<long long>(page), dot);
    // snprintf returns the length it needed without the final null, so n equal to bytes already
    // means a cut name.
    return n >= 0 && static_cast<size_t>(n) < bytes;
}

RenderSink render_sink_pages(RenderPagesSink *sink, const char *output_path, const struct stat *input,
                             int64_t page_rows, RenderPageMaker make_page, void *context)
{
    sink->output_path = output_path;
    sink->input = input;
    // At least 1, since pages_row divides by it.
    sink->page_rows = page_rows > 0 ? page_rows : 1;
    sink->make_page = make_page;
    sink->context = context;
    sink->open = false;
    return {sink, pages_begin, pages_row, pages_end};
}
