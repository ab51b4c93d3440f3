// mdctscope-render: a sound file to the picture the live view draws of it, as a PNG.
//
// Blocks of 1,024 frames from the file's start go through the same engine (its state starting from zero,
// as at program start) and the same colour row as the live view; one row per block. By default the
// picture is the whole file, first block at the top; with --window it is the 1,024 x 512 raster the live
// window holds after the last block, newest row at the top, rows never written black.
//
// One pipeline, one way: the source (render_source.h) gives blocks, the engine and the colour row make a
// row of each, and the rows go to a sink (render_sink.h): the PNG directly when the number of rows is
// known, through the spool when it is not, through the window ring with --window. The output file
// (render_output.h) is renamed onto OUTPUT only when complete. main keeps the options and the loop.
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "colour.h"
#include "dispatch.h"
#include "mdct.h"
#include "render_axes.h"
#include "render_error.h"
#include "render_output.h"
#include "render_overview.h"
#include "render_pages.h"
#include "render_progress.h"
#include "render_sinks.h"
#include "render_source.h"
#include "render_text.h"
#include "tables.h"

#ifndef MDCTSCOPE_VERSION
#define MDCTSCOPE_VERSION "unknown"
#endif

static_assert(RENDER_ROW_WIDTH == COLOUR_COLUMNS);

namespace {

constexpr int64_t MAX_ROWS = INT32_MAX;  // rows of one picture
constexpr int64_t TALL_ROWS = 16000;     // more rows than many viewers open (ImageMagick's default limit)

const char USAGE[] = "Usage: mdctscope-render [OPTIONS] INPUT OUTPUT.png\n";
const char HELP[] =
    "Renders a sound file as the picture the live mdctscope window draws of it: one row per block of\n"
    "1,024 frames, column k the MDCT coefficient k, red = left level, green = right level.\n"
    "INPUT: any file libsndfile reads (WAV, FLAC, Ogg, Opus, MP3, AIFF ...), or - for standard input.\n"
    "Mono goes to both channels, of more channels the first two are used, other rates are resampled to\n"
    "44,100 Hz (libsoxr, high quality), non-16-bit samples become round(x * 32768), clamped.\n"
    "\n"
    "  -w, --window   the 1,024 x 512 picture the live window holds after the last block (newest row on\n"
    "                 top) instead of the whole file (first block on top, one row per block)\n"
    "  --scale S      linear (the live view's levels, the default) or db (levels linear in decibels)\n"
    "  --top DB       with --scale db: the level drawn at full brightness, in dB re 0 dBFS (default 0;\n"
    "                 0 dBFS is the largest magnitude a full-scale sine gives), at most +60\n"
    "  --range DB     with --scale db: the span from --top down to black, in dB (default 100), 0 ... 200\n"
    "  --frequency F  linear (column k = coefficient k, the default) or log (20 Hz ... 22,050 Hz evenly in\n"
    "                 log frequency; a column shows the largest level of the coefficients it covers)\n"
    "  -a, --axes     a frame: frequency in kHz, time as h:mm:ss, a title and a legend; the picture\n"
    "                 inside is the one without --axes, pixel for pixel\n"
    "  --split ROWS   pages of at most ROWS rows: OUTPUT day.png gives day-0001.png, day-0002.png ...\n"
    "  --overview ROWS  the whole input in at most ROWS rows, each the maximum of a group of blocks\n"
    "  -q, --quiet    no progress line (shown only when standard error is a terminal)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 when OUTPUT.png was written, 1 on any failure (OUTPUT is then left as it was).\n";

struct Job {
    bool window;
    bool progress;
    int64_t split_rows;     // --split: rows per page; 0: one picture
    int64_t overview_rows;  // --overview: at most this many rows; 0: one row per block
    bool axes;              // --axes: each picture framed
    ColourMap colour;
    RenderFont font;  // --axes only
    RenderAxesSink frame;
    const char *output_path;
    RenderSource source;
    RenderOutput output;
    RenderProgress progress_line;
    RenderPngSink png;
    RenderWindowSink window_ring;
    RenderSpoolSink spool;
    RenderOverviewSink overview;
    RenderPagesSink pages;
    int16_t samples[RENDER_BLOCK_SAMPLES];
    uint32_t pixels[COLOUR_COLUMNS];
};

MdctState engine;  // the one stream, from the start-up state
Job job;
RenderError failure;

// The blocks from the source, each through the engine and the colour row, into sink; then its end.
bool render_rows(RenderSink sink, int64_t expected_blocks, int64_t *blocks)
{
    RenderInput *input = &job.source.input;
    bool ok = sink.begin(sink.state, expected_blocks, &failure);
    int frames = 1;
    while (ok && (frames = render_input_block(input, job.samples, &failure)) > 0) {
        mdct_stereo_frame(&engine, job.samples);
        colour_map_row(&job.colour, engine.coeffs[0], engine.coeffs[1], job.pixels);
        const RenderRow row = {*blocks, {engine.coeffs[0], engine.coeffs[1]}, job.pixels};
        ok = sink.row(sink.state, &row, &failure);
        ++*blocks;
        if (*blocks % 32 == 0)
            render_progress_show(&job.progress_line, *blocks, false);
        if (ok && !job.window && *blocks > MAX_ROWS)
            ok = render_fail(&failure, job.source.name, "too long for one picture (more than 2^31 rows)");
    }
    if (ok && frames < 0)
        ok = false;
    if (ok && *blocks == 0)
        ok = render_fail(&failure, job.source.name, "no audio frames");
    if (ok && expected_blocks >= 0 && *blocks != expected_blocks)
        ok = render_fail(&failure, job.source.name, "ended before its announced length");
    return sink.end(sink.state, ok, &failure) && ok;
}

// n with thousands separators ("44,100").
void with_commas(char *to, size_t bytes, int64_t n)
{
    char digits[32];
    const int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
    size_t at = 0;
    for (int i = 0; i < len && at + 2 < bytes; i++) {
        to[at++] = digits[i];
        if (digits[i] != '-' && (len - 1 - i) % 3 == 0 && i + 1 < len)
            to[at++] = ',';
    }
    to[at] = '\0';
}

// The frame's title line: what the picture is of and how it was made.
void frame_title(void *, char *to, int bytes)
{
    const RenderInput *in = &job.source.input;
    const int64_t expected = render_input_expected_frames(in);
    const int64_t frames = expected >= 0 ? expected : in->frames_out;
    char clock[32], rate[32], channels[48], view[128] = "", page[48] = "";
    render_axes_clock(clock, sizeof clock, frames / RENDER_RATE);
    with_commas(rate, sizeof rate, in->rate);
    if (in->channels == 1)
        std::snprintf(channels, sizeof channels, "mono, to both channels");
    else if (in->channels == 2)
        std::snprintf(channels, sizeof channels, "stereo");
    else
        std::snprintf(channels, sizeof channels, "%d channels, the first two", in->channels);
    const ColourParams &c = job.colour.params;
    if (c.scale == COLOUR_SCALE_DB)
        std::snprintf(view, sizeof view, "dB scale, %g to %g dBFS", (c.top - c.range) / 100.0, c.top / 100.0);
    else
        std::snprintf(view, sizeof view, "linear levels");
    std::strcat(view, c.frequency == COLOUR_FREQUENCY_LOG ? ", log frequency" : "");
    if (job.window)
        std::strcat(view, ", the last 512 blocks, newest on top");
    if (job.overview_rows > 0)
        std::snprintf(view + std::strlen(view), sizeof view - std::strlen(view), ", overview: %lld blocks a row",
                      static_cast<long long>(job.overview.group));
    if (job.split_rows > 0)
        std::snprintf(page, sizeof page, "  \xC2\xB7  page %lld of %lld", static_cast<long long>(job.pages.page),
                      static_cast<long long>((job.pages.rows + job.split_rows - 1) / job.split_rows));
    std::snprintf(to, static_cast<size_t>(bytes), "%s  \xC2\xB7  %s  \xC2\xB7  %s Hz%s, %s, %s  \xC2\xB7  %s%s",
                  job.source.name, clock, rate, in->rate != RENDER_RATE ? " resampled to 44,100 Hz" : "", channels,
                  in->shorts ? "16-bit as it is" : "converted to 16-bit", view, page);
}

// The sink of one picture: its PNG, in a frame with --axes.
RenderSink picture_sink(FILE *file, const char *name)
{
    if (!job.axes)
        return render_sink_png(&job.png, file, name);
    const RenderSink png = render_sink_png(&job.png, file, name, RENDER_AXES_WIDTH);
    RenderAxesSpec spec = {};
    spec.title = frame_title;
    spec.colour = job.colour.params;
    spec.group = job.overview_rows > 0 ? &job.overview.group : nullptr;
    spec.newest_on_top = job.window;
    return render_sink_axes(&job.frame, &spec, &job.font, png);
}

// One page of --split.
RenderSink make_page(void *, FILE *file, const char *name, int64_t, int64_t)
{
    return picture_sink(file, name);
}

// Everything after the input is open and checked.
bool render(void)
{
    // Pages open their own files; OUTPUT's name still places the scratch files.
    job.output.path = job.output_path;
    job.output.file = nullptr;
    if (job.split_rows == 0 && !render_output_open(&job.output, job.output_path, &failure))
        return false;
    const int64_t expected = render_input_expected_frames(&job.source.input);
    const int64_t expected_blocks =
        expected < 0 ? -1 : expected / RENDER_BLOCK_FRAMES + (expected % RENDER_BLOCK_FRAMES != 0);
    render_progress_start(&job.progress_line, job.progress, expected, expected_blocks);
    build_tables();
    engine_paths_init();

    const RenderSink png = picture_sink(job.output.file, job.output.path);
    RenderSink sink = png;
    if (job.split_rows > 0)
        sink = render_sink_pages(&job.pages, job.output_path, job.split_rows, make_page, nullptr);
    if (job.window)
        sink = render_sink_window(&job.window_ring, png);
    else if (job.overview_rows > 0)
        sink = render_sink_overview(&job.overview, job.overview_rows, &job.output, png);
    else if (expected_blocks > MAX_ROWS)
        return render_output_discard(&job.output),
               render_fail(&failure, job.source.name, "too long for one picture (more than 2^31 rows)");
    else if (expected_blocks < 0)
        sink = render_sink_spool(&job.spool, &job.output, sink);
    int64_t blocks = 0;
    if (!render_rows(sink, job.window ? -1 : expected_blocks, &blocks) ||
        (job.split_rows == 0 && !render_output_commit(&job.output, &failure))) {
        render_output_discard(&job.output);
        return false;
    }
    render_progress_show(&job.progress_line, blocks, true);
    if (!job.window && job.overview_rows == 0 && job.split_rows == 0 && blocks > TALL_ROWS)
        std::fprintf(stderr,
                     "mdctscope-render: %s: %lld rows, more than many viewers open (ImageMagick: 16,000); "
                     "--split ROWS makes pages of it, --overview ROWS one shorter picture\n",
                     job.output_path, static_cast<long long>(blocks));
    return true;
}

int fail(void)
{
    render_progress_break(&job.progress_line);
    std::fprintf(stderr, "mdctscope-render: %s: %s\n", failure.name, failure.reason);
    return 1;
}

int usage_error(const char *message)
{
    std::fprintf(stderr, "mdctscope-render: %s\n%sTry 'mdctscope-render --help' for more.\n", message, USAGE);
    return 1;
}

// A bad value of an option: status 1, its name and the value in the message.
int option_error(const char *option, const char *value, const char *what)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s: '%s' %s", option, value, what);
    return usage_error(message);
}

// ROWS of --split and --overview: 1 ... 2^31 - 1, decimal digits only.
bool parse_rows(const char *text, int64_t *rows)
{
    int64_t v = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || v > MAX_ROWS)
            return false;
        v = v * 10 + (*p - '0');
    }
    if (text[0] == '\0' || v < 1 || v > MAX_ROWS)
        return false;
    *rows = v;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    enum { OPT_SCALE = 256, OPT_TOP, OPT_RANGE, OPT_FREQUENCY, OPT_SPLIT, OPT_OVERVIEW };
    static const option options[] = {
        {"window", no_argument, nullptr, 'w'},
        {"axes", no_argument, nullptr, 'a'},
        {"scale", required_argument, nullptr, OPT_SCALE},
        {"top", required_argument, nullptr, OPT_TOP},
        {"range", required_argument, nullptr, OPT_RANGE},
        {"frequency", required_argument, nullptr, OPT_FREQUENCY},
        {"split", required_argument, nullptr, OPT_SPLIT},
        {"overview", required_argument, nullptr, OPT_OVERVIEW},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bool quiet = false;
    ColourParams colour = {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    const char *top_text = nullptr;
    const char *range_text = nullptr;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+waqhV", options, nullptr)) != -1;) {
        switch (c) {
        case 'w':
            job.window = true;
            break;
        case 'q':
            quiet = true;
            break;
        case 'a':
            job.axes = true;
            break;
        case OPT_SCALE:
            if (!colour_parse_scale(optarg, &colour.scale))
                return option_error("--scale", optarg, "is neither linear nor db");
            break;
        case OPT_TOP:
            top_text = optarg;
            if (!colour_parse_db(optarg, &colour.top) || colour.top < COLOUR_TOP_MIN || colour.top > COLOUR_TOP_MAX)
                return option_error("--top", optarg, "is not a level in dB from -200 to +60 (two decimals at most)");
            break;
        case OPT_RANGE:
            range_text = optarg;
            if (!colour_parse_db(optarg, &colour.range) || colour.range < COLOUR_RANGE_MIN ||
                colour.range > COLOUR_RANGE_MAX)
                return option_error("--range", optarg,
                                    "is not a span in dB above 0, at most 200 (two decimals at most)");
            break;
        case OPT_FREQUENCY:
            if (!colour_parse_frequency(optarg, &colour.frequency))
                return option_error("--frequency", optarg, "is neither linear nor log");
            break;
        case OPT_SPLIT:
            if (!parse_rows(optarg, &job.split_rows))
                return option_error("--split", optarg, "is not a number of rows from 1 to 2147483647");
            break;
        case OPT_OVERVIEW:
            if (!parse_rows(optarg, &job.overview_rows))
                return option_error("--overview", optarg, "is not a number of rows from 1 to 2147483647");
            break;
        case 'h':
            std::printf("%s%s", USAGE, HELP);
            return 0;
        case 'V':
            std::printf("mdctscope-render %s\n", MDCTSCOPE_VERSION);
            return 0;
        default: {
            char message[128];
            if (c == ':' || (c == '?' && optopt >= OPT_SCALE))
                std::snprintf(message, sizeof message, "option '%s' needs a value", argv[optind - 1]);
            else if (optopt != 0)
                std::snprintf(message, sizeof message, "unknown option '-%c'", optopt);
            else
                std::snprintf(message, sizeof message, "unknown option '%s'", argv[optind - 1]);
            return usage_error(message);
        }
        }
    }
    if (colour.scale != COLOUR_SCALE_DB && (top_text != nullptr || range_text != nullptr))
        return usage_error(top_text != nullptr ? "--top needs --scale db" : "--range needs --scale db");
    if (job.window && (job.split_rows > 0 || job.overview_rows > 0))
        return usage_error(job.split_rows > 0 ? "--split and --window exclude each other"
                                              : "--overview and --window exclude each other");
    if (job.split_rows > 0 && job.overview_rows > 0)
        return usage_error("--split and --overview exclude each other");
    colour_map_init(&job.colour, &colour);  // every value was checked above
    if (argc - optind != 2)
        return usage_error(argc - optind < 2 ? "an INPUT and an OUTPUT.png are needed" : "too many arguments");
    const char *input_path = argv[optind];
    job.output_path = argv[optind + 1];
    if (std::strcmp(job.output_path, "-") == 0)
        return usage_error("OUTPUT must be a file (standard output is not written)");
    job.progress = !quiet && isatty(STDERR_FILENO);
    if (job.axes && !render_font_open(&job.font, &failure))
        return fail();
    if (!render_source_open(&job.source, input_path, &failure))
        return fail();
    const bool ok = render();
    render_source_close(&job.source);
    if (job.axes)
        render_font_close(&job.font);
    return ok ? 0 : fail();
}
