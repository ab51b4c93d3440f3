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
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colour.h"
#include "dispatch.h"
#include "mdct.h"
#include "render_error.h"
#include "render_log.h"
#include "render_output.h"
#include "render_progress.h"
#include "render_sinks.h"
#include "render_source.h"
#include "tables.h"

#ifndef MDCTSCOPE_VERSION
#define MDCTSCOPE_VERSION "unknown"
#endif

static_assert(RENDER_ROW_WIDTH == COLOUR_COLUMNS);

namespace {

constexpr int64_t MAX_ROWS = INT32_MAX;  // rows of one picture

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
    "  -j, --jobs N   compress the PNG on N threads, 1 to 64 (default: the processors this process may\n"
    "                 use); the file is the same for every N\n"
    "  -q, --quiet    no progress line (shown only when standard error is a terminal)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 when OUTPUT.png was written, 1 on any failure (OUTPUT is then left as it was).\n";

struct Job {
    bool window;
    bool progress;
    int jobs;  // compression threads of the PNG, or RENDER_PNG_JOBS_AUTO
    const char *output_path;
    RenderSource source;
    RenderOutput output;
    RenderProgress progress_line;
    RenderPngSink png;
    RenderWindowSink window_ring;
    RenderSpoolSink spool;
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
        raster_colour_row(engine.coeffs[0], engine.coeffs[1], job.pixels);
        const RenderRow row = {*blocks, {engine.coeffs[0], engine.coeffs[1]}, job.pixels};
        ok = sink.row(sink.state, &row, &failure);
        ++*blocks;
        if (*blocks % 32 == 0) {
            if (render_log_pending()) {
                render_progress_break(&job.progress_line);
                render_log_drain(job.source.name);
            }
            render_progress_show(&job.progress_line, *blocks, false);
        }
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

// Everything after the input is open and checked.
bool render(void)
{
    if (!render_output_open(&job.output, job.output_path, &job.source.st, &failure))
        return false;
    const int64_t expected = render_input_expected_frames(&job.source.input);
    const int64_t expected_blocks =
        expected < 0 ? -1 : expected / RENDER_BLOCK_FRAMES + (expected % RENDER_BLOCK_FRAMES != 0);
    render_progress_start(&job.progress_line, job.progress, expected, expected_blocks);
    build_tables();
    engine_paths_init();

    const RenderSink png = render_sink_png(&job.png, job.output.file, job.output.path, job.jobs);
    RenderSink sink = png;
    if (job.window)
        sink = render_sink_window(&job.window_ring, png);
    else if (expected_blocks > MAX_ROWS)
        return render_output_discard(&job.output),
               render_fail(&failure, job.source.name, "too long for one picture (more than 2^31 rows)");
    else if (expected_blocks < 0)
        sink = render_sink_spool(&job.spool, &job.output, png);
    int64_t blocks = 0;
    if (!render_rows(sink, job.window ? -1 : expected_blocks, &blocks) ||
        !render_output_commit(&job.output, &failure)) {
        render_output_discard(&job.output);
        return false;
    }
    render_log_drain(job.source.name);
    render_progress_show(&job.progress_line, blocks, true);
    const RenderSource *source = &job.source;
    if (source->truncated && source->input.frames_in < source->announced) {
        char text[RENDER_REASON_BYTES];
        std::snprintf(text, sizeof text,
                      "truncated: the header announces %lld frames, the file holds %lld, which were drawn",
                      static_cast<long long>(source->announced), static_cast<long long>(source->input.frames_in));
        render_log_drain(source->name);
        render_message(render_log_out(), source->name, true, text);
    }
    return true;
}

int fail(void)
{
    render_progress_break(&job.progress_line);
    render_log_drain(job.source.name != nullptr ? job.source.name : "(input)");
    render_message(render_log_out(), failure.name, false, failure.reason);
    return 1;
}

int usage_error(const char *message)
{
    std::fprintf(render_log_out(), "mdctscope-render: %s\n%sTry 'mdctscope-render --help' for more.\n", message, USAGE);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // Standard input, output and error open (on /dev/null when closed), so that no file this program
    // opens takes their numbers and receives its messages.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return 1;
    render_output_signals();
    render_log_start();
    static const option options[] = {
        {"window", no_argument, nullptr, 'w'},  {"jobs", required_argument, nullptr, 'j'},
        {"quiet", no_argument, nullptr, 'q'},   {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
    };
    bool quiet = false;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+:wj:qhV", options, nullptr)) != -1;) {
        switch (c) {
        case 'w':
            job.window = true;
            break;
        case 'j': {
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > RENDER_PNG_MAX_JOBS) {
                char message[160];
                std::snprintf(message, sizeof message, "--jobs takes a whole number from 1 to %d, not '%s'",
                              RENDER_PNG_MAX_JOBS, optarg);
                return usage_error(message);
            }
            job.jobs = static_cast<int>(n);
            break;
        }
        case 'q':
            quiet = true;
            break;
        case 'h':
            std::printf("%s%s", USAGE, HELP);
            return 0;
        case 'V':
            std::printf("mdctscope-render %s\n", MDCTSCOPE_VERSION);
            return 0;
        default: {
            char message[128];
            if (c == ':')
                std::snprintf(message, sizeof message, "option '%s' needs a value", argv[optind - 1]);
            else if (optopt != 0)
                std::snprintf(message, sizeof message, "unknown option '-%c'", optopt);
            else
                std::snprintf(message, sizeof message, "unknown option '%s'", argv[optind - 1]);
            return usage_error(message);
        }
        }
    }
    if (argc - optind != 2)
        return usage_error(argc - optind < 2 ? "an INPUT and an OUTPUT.png are needed" : "too many arguments");
    const char *input_path = argv[optind];
    job.output_path = argv[optind + 1];
    if (std::strcmp(job.output_path, "-") == 0)
        return usage_error("OUTPUT must be a file (standard output is not written)");
    if (render_output_kind(job.output_path) == RENDER_KIND_NONE)
        return usage_error("OUTPUT must be named *.png (its name says the kind of file)");
    job.progress = !quiet && isatty(render_log_fd());
    if (!render_source_open(&job.source, input_path, &failure))
        return fail();
    const bool ok = render();
    render_source_close(&job.source);
    return ok ? 0 : fail();
}
