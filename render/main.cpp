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
// (render_output.h) is renamed onto OUTPUT only when complete; the blocks are decoded ahead on a thread
// of their own (render_reader.h). main keeps the options and the loop.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colour.h"
#include "mdctscope/mdctscope.h"
#include "render_axes.h"
#include "render_error.h"
#include "render_log.h"
#include "render_output.h"
#include "render_overview.h"
#include "render_pages.h"
#include "render_progress.h"
#include "render_reader.h"
#include "render_sinks.h"
#include "render_source.h"
#include "render_text.h"
#include "render_time.h"

#ifndef MDCTSCOPE_VERSION
#define MDCTSCOPE_VERSION "unknown"
#endif

static_assert(RENDER_ROW_WIDTH == COLOUR_COLUMNS);

namespace {

constexpr int64_t MAX_ROWS = INT32_MAX;  // rows of one picture
constexpr int64_t TALL_ROWS = 16000;     // more rows than many viewers open (ImageMagick's default limit)

const char USAGE[] = "Usage: mdctscope-render [OPTIONS] INPUT OUTPUT.png|OUTPUT.npy\n";
const char HELP[] =
    "Renders a sound file as the picture the live mdctscope window draws of it: one row per block of\n"
    "1,024 frames, column k the MDCT coefficient k, red = left level, green = right level; or, for an\n"
    "OUTPUT named *.npy, the coefficients themselves (int32, shape (blocks, 2, 1024)).\n"
    "INPUT: any file libsndfile reads (WAV, FLAC, Ogg, Opus, MP3, AIFF ...), or - for standard input.\n"
    "Other rates are resampled to 44,100 Hz (libsoxr, high quality); other samples than 16-bit become\n"
    "round(x * 32768), clamped. Options go anywhere; -- ends them.\n"
    "\n"
    "  -S, --start TIME     from the block holding TIME (default 0): seconds (12.5), m:ss or h:mm:ss[.frac]\n"
    "  -d, --duration TIME  up to the block holding the range's last frame (default: to the end)\n"
    "  -c, --channels L,R   the file's channels (from 1) for left and right (default: 1,2; mono 1,1)\n"
    "  -w, --window         the 1,024 x 512 picture of the live window after the last block, newest row\n"
    "                       on top (default: every block, the first on top); not for .npy\n"
    "  --scale db           dB levels: full at --top DB re 0 dBFS (0), black --range DB below it (100)\n"
    "  --frequency log      20 Hz ... 22,050 Hz in log frequency (default linear: column k = coefficient k)\n"
    "  -a, --axes           a frame around the same picture: kHz, h:mm:ss, a title and a legend\n"
    "  --split ROWS, --overview ROWS  pages of ROWS rows (day-0001.png ...), or all in ROWS rows of maxima\n"
    "  -j, --jobs N         PNG compression threads, 1 to 64 (default: the processors this process may\n"
    "                       use), and above 1 a thread that decodes ahead; the file is the same for every N\n"
    "  -q, --quiet          no progress line (default: one when standard error is a terminal)\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 on any failure (OUTPUT is then left as it was).\n";

struct Job {
    bool window;
    int64_t first_frame;     // the range's start in the 44,100 Hz stream
    int64_t first_block;     // the range: blocks first_block ... last_block of the 44,100 Hz stream
    int64_t last_block;      // -1: to the end
    const char *start_text;  // --start as given, for messages ("0" when not given)
    int channels[2];         // 1-based; 0: the default
    bool progress;
    int jobs;                  // compression threads of the PNG, or RENDER_PNG_JOBS_AUTO
    bool reader_left_running;  // a failure left the reading thread in a read (render_reader_abandon)
    int64_t split_rows;        // --split: rows per page; 0: one picture
    int64_t overview_rows;     // --overview: at most this many rows; 0: one row per block
    bool axes;                 // --axes: each picture framed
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
    RenderNpySink npy;
    RenderOverviewSink overview;
    RenderPagesSink pages;
    int16_t samples[RENDER_BLOCK_SAMPLES];
    int32_t coeffs[MDCTSCOPE_BLOCK_COEFFS];  // left, then right
    uint32_t pixels[COLOUR_COLUMNS];
};

MdctscopeState *engine;  // the one stream, fresh as the live view's at start-up
Job job;
RenderError failure;

bool start_past_end(void)
{
    return render_fail(&failure, job.source.name, "--start %s: at or past the end of the sound", job.start_text);
}

// Before the range's first block: the input skipped to the block before it, which goes through the
// engine without a row, so that the engine's history is what it is there in the whole stream.
bool render_skip(void)
{
    if (job.first_block == 0)
        return true;
    RenderInput *input = &job.source.input;
    if (!render_input_skip(input, (job.first_block - 1) * RENDER_BLOCK_FRAMES, &failure))
        return false;
    const int frames = render_input_block(input, job.samples, &failure);
    if (frames < 0)
        return false;
    mdctscope_transform(engine, job.samples, job.coeffs, nullptr);
    return true;
}

// The blocks from the source, each through the engine and the colour row, into sink; then its end. The
// blocks are decoded ahead on a thread of their own (render_reader.h) unless one thread was asked for;
// the skip to the range (render_skip) is done before, on this thread. The input's counts are read only
// once the reader has stopped.
bool render_rows(RenderSink sink, int64_t expected_blocks, int64_t *blocks)
{
    RenderInput *input = &job.source.input;
    bool ok = sink.begin(sink.state, expected_blocks, &failure);
    const bool threaded = job.jobs == RENDER_PNG_JOBS_AUTO ? render_png_default_jobs() > 1 : job.jobs > 1;
    RenderReader reader = {};  // stopping it is harmless before its start
    ok = ok && render_reader_start(&reader, input, job.last_block < 0 ? -1 : job.last_block - job.first_block + 1,
                                   threaded, &failure);
    int frames = 1;
    const int16_t *samples = nullptr;
    while (ok && (job.last_block < 0 || job.first_block + *blocks <= job.last_block) &&
           (frames = render_reader_block(&reader, &samples, &failure)) > 0) {
        mdctscope_transform(engine, samples, job.coeffs, nullptr);
        const int32_t *right = job.coeffs + MDCTSCOPE_BLOCK_FRAMES;
        colour_map_row(&job.colour, job.coeffs, right, job.pixels);
        const RenderRow row = {job.first_block + *blocks, {job.coeffs, right}, job.pixels};
        ok = sink.row(sink.state, &row, &failure);
        ++*blocks;
        if (*blocks % 32 == 0) {
            if (render_log_pending()) {  // (asking is safe while the reader decodes; draining is not)
                render_reader_hold(&reader);
                render_progress_break(&job.progress_line);
                render_log_drain(job.source.name);
                render_reader_release(&reader);
            }
            render_progress_show(&job.progress_line, *blocks, false);
        }
        if (ok && !job.window && *blocks > MAX_ROWS)
            ok = render_fail(&failure, job.source.name, "too long for one picture (more than 2^31 rows)");
    }
    if (ok)
        render_reader_stop(&reader);
    else
        job.reader_left_running = render_reader_abandon(&reader);
    if (ok && frames < 0)
        ok = false;
    if (ok && job.first_frame > 0 && input->frames_out <= job.first_frame)
        ok = start_past_end();
    else if (ok && *blocks == 0)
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
    char clock[64], rate[32], channels[48], view[160] = "", page[48] = "";
    render_axes_clock(clock, sizeof clock, frames / RENDER_RATE);
    if (job.first_block > 0 || job.last_block >= 0) {  // a range: where it starts
        char from[32];
        render_axes_clock(from, sizeof from, (job.first_block * RENDER_BLOCK_FRAMES + RENDER_RATE / 2) / RENDER_RATE);
        std::snprintf(clock + std::strlen(clock), sizeof clock - std::strlen(clock), ", from %s", from);
    }
    with_commas(rate, sizeof rate, in->rate);
    if (in->channels == 1)
        std::snprintf(channels, sizeof channels, "mono, to both channels");
    else if (in->channels == 2)
        std::snprintf(channels, sizeof channels, "stereo");
    else
        std::snprintf(channels, sizeof channels, "%d channels, two of them", in->channels);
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
        return render_sink_png(&job.png, file, name, job.jobs);
    const RenderSink png = render_sink_png(&job.png, file, name, job.jobs, RENDER_AXES_WIDTH);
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
    if (job.channels[0] != 0 && !render_input_channels(&job.source.input, job.channels[0], job.channels[1], &failure))
        return false;
    const int64_t stream = render_input_expected_frames(&job.source.input);
    int64_t expected_blocks = stream < 0 ? -1 : stream / RENDER_BLOCK_FRAMES + (stream % RENDER_BLOCK_FRAMES != 0);
    if (expected_blocks >= 0) {
        if (job.first_frame >= stream)
            return start_past_end();
        const int64_t last =
            job.last_block < 0 || job.last_block >= expected_blocks ? expected_blocks - 1 : job.last_block;
        expected_blocks = last - job.first_block + 1;
    }
    // Pages open their own files; OUTPUT's name still places the scratch files.
    if (job.split_rows > 0 ? !render_output_place(&job.output, job.output_path, &failure)
                           : !render_output_open(&job.output, job.output_path, &job.source.st, &failure))
        return false;
    const int64_t expected = expected_blocks < 0 ? -1 : expected_blocks * RENDER_BLOCK_FRAMES;
    render_progress_start(&job.progress_line, job.progress, expected, expected_blocks);
    engine = mdctscope_state_new();
    if (engine == nullptr)
        return render_output_discard(&job.output), render_fail(&failure, job.source.name, "out of memory");
    if (!render_skip()) {
        render_output_discard(&job.output);
        return false;
    }

    const RenderSink png = picture_sink(job.output.file, job.output.path);
    RenderSink sink = png;
    if (job.split_rows > 0)
        sink = render_sink_pages(&job.pages, job.output_path, &job.source.st, job.split_rows, make_page, nullptr);
    if (job.output.kind == RENDER_KIND_NPY)
        sink = render_sink_npy(&job.npy, job.output.file, job.output.path);
    else if (job.window)
        sink = render_sink_window(&job.window_ring, png);
    else if (job.overview_rows > 0)
        sink = render_sink_overview(&job.overview, job.overview_rows, &job.output, png);
    else if (expected_blocks > MAX_ROWS)
        return render_output_discard(&job.output),
               render_fail(&failure, job.source.name, "too long for one picture (more than 2^31 rows)");
    else if (expected_blocks < 0)
        sink = render_sink_spool(&job.spool, &job.output, sink);
    if (job.output.kind == RENDER_KIND_NPY && expected_blocks > MAX_ROWS)
        return render_output_discard(&job.output),
               render_fail(&failure, job.source.name, "too long for one file (more than 2^31 blocks)");
    int64_t blocks = 0;
    if (!render_rows(sink, job.window ? -1 : expected_blocks, &blocks) ||
        (job.split_rows == 0 && !render_output_commit(&job.output, &failure))) {
        render_output_discard(&job.output);
        return false;
    }
    render_log_drain(job.source.name);
    render_progress_show(&job.progress_line, blocks, true);
    if (job.output.kind == RENDER_KIND_PNG && !job.window && job.overview_rows == 0 && job.split_rows == 0 &&
        blocks > TALL_ROWS) {
        char text[RENDER_REASON_BYTES];
        std::snprintf(text, sizeof text,
                      "%lld rows, more than many viewers open (ImageMagick: 16,000); --split ROWS makes pages of "
                      "it, --overview ROWS one shorter picture",
                      static_cast<long long>(blocks));
        render_message(render_log_out(), job.output_path, false, text);
    }
    const RenderSource *source = &job.source;
    if (source->truncated && source->input.input_done && source->input.frames_in < source->announced) {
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

// "L,R", each a channel from 1.
bool parse_channels(const char *text, int *channels)
{
    char *end = nullptr;
    const long left = std::strtol(text, &end, 10);
    if (end == text || *end != ',' || left < 1 || left > 1024 || text[0] < '0' || text[0] > '9')
        return false;
    const char *second = end + 1;
    const long right = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || right < 1 || right > 1024 || second[0] < '0' || second[0] > '9')
        return false;
    channels[0] = static_cast<int>(left);
    channels[1] = static_cast<int>(right);
    return true;
}

int usage_error(const char *message)
{
    std::fprintf(render_log_out(), "mdctscope-render: %s\n%sTry 'mdctscope-render --help' for more.\n", message, USAGE);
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
    // Standard input, output and error open (on /dev/null when closed), so that no file this program
    // opens takes their numbers and receives its messages.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return 1;
    render_output_signals();
    render_log_start();
    enum { OPT_SCALE = 256, OPT_TOP, OPT_RANGE, OPT_FREQUENCY, OPT_SPLIT, OPT_OVERVIEW };
    static const option options[] = {
        {"start", required_argument, nullptr, 'S'},
        {"duration", required_argument, nullptr, 'd'},
        {"channels", required_argument, nullptr, 'c'},
        {"window", no_argument, nullptr, 'w'},
        {"axes", no_argument, nullptr, 'a'},
        {"scale", required_argument, nullptr, OPT_SCALE},
        {"top", required_argument, nullptr, OPT_TOP},
        {"range", required_argument, nullptr, OPT_RANGE},
        {"frequency", required_argument, nullptr, OPT_FREQUENCY},
        {"split", required_argument, nullptr, OPT_SPLIT},
        {"overview", required_argument, nullptr, OPT_OVERVIEW},
        {"jobs", required_argument, nullptr, 'j'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bool quiet = false;
    ColourParams colour = {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    const char *top_text = nullptr;
    const char *range_text = nullptr;
    const char *duration_text = nullptr;
    int64_t start_ns = 0, duration_ns = 0;
    char message[RENDER_REASON_BYTES];
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":S:d:c:waj:qhV", options, nullptr)) != -1;) {
        switch (c) {
        case 'S':
        case 'd': {
            int64_t *ns = c == 'S' ? &start_ns : &duration_ns;
            if (!render_parse_time(optarg, ns) || (c == 'd' && *ns == 0)) {
                std::snprintf(message, sizeof message, "%s takes a TIME%s (seconds, m:ss or h:mm:ss[.frac]), not '%s'",
                              c == 'S' ? "--start" : "--duration", c == 'd' ? " above 0" : "", optarg);
                return usage_error(message);
            }
            (c == 'S' ? job.start_text : duration_text) = optarg;
            break;
        }
        case 'c':
            if (!parse_channels(optarg, job.channels)) {
                std::snprintf(message, sizeof message, "--channels takes L,R, two channels from 1, not '%s'", optarg);
                return usage_error(message);
            }
            break;
        case 'w':
            job.window = true;
            break;
        case 'j': {
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > RENDER_PNG_MAX_JOBS) {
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
            // The option as given, without any "=value".
            const char *given = argv[optind - 1];
            const char *equals = std::strchr(given, '=');
            const int length =
                equals != nullptr ? static_cast<int>(equals - given) : static_cast<int>(std::strlen(given));
            const bool long_option = std::strncmp(given, "--", 2) == 0;
            if (c == ':')
                std::snprintf(message, sizeof message, "option '%.*s' needs a value", length, given);
            else if (long_option && optopt != 0 && equals != nullptr)
                std::snprintf(message, sizeof message, "option '%.*s' takes no value", length, given);
            else if (long_option)
                std::snprintf(message, sizeof message, "unknown option '%.*s'", length, given);
            else
                std::snprintf(message, sizeof message, "unknown option '-%c'", optopt);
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
        return usage_error(argc - optind < 2 ? "an INPUT and an OUTPUT are needed" : "too many arguments");
    const char *input_path = argv[optind];
    job.output_path = argv[optind + 1];
    if (std::strcmp(job.output_path, "-") == 0)
        return usage_error("OUTPUT must be a file (standard output is not written)");
    struct stat output_stat;
    if (stat(job.output_path, &output_stat) == 0 && S_ISDIR(output_stat.st_mode)) {
        failure.name = job.output_path;
        std::snprintf(failure.reason, sizeof failure.reason, "%s", std::strerror(EISDIR));
        return fail();
    }
    const RenderKind kind = render_output_kind(job.output_path);
    if (kind == RENDER_KIND_NONE)
        return usage_error("OUTPUT must be named *.png or *.npy (its name says the kind of file)");
    if (kind == RENDER_KIND_NPY && job.window)
        return usage_error("--window draws a picture: not for a .npy OUTPUT");
    job.first_frame = render_frames_at(start_ns, false);
    job.first_block = job.first_frame / RENDER_BLOCK_FRAMES;
    job.last_block =
        duration_text == nullptr ? -1 : (render_frames_at(start_ns + duration_ns, true) - 1) / RENDER_BLOCK_FRAMES;
    if (job.start_text == nullptr)
        job.start_text = "0";
    job.progress = !quiet && isatty(render_log_fd());
    if (kind == RENDER_KIND_NPY && (job.axes || job.split_rows > 0 || job.overview_rows > 0))
        return usage_error("--axes, --split and --overview draw pictures: not for a .npy OUTPUT");
    if (job.axes && !render_font_open(&job.font, &failure))
        return fail();
    if (!render_source_open(&job.source, input_path, &failure))
        return fail();
    const bool ok = render();
    if (job.reader_left_running) {  // the output is cleaned up; the reader still owns the input
        fail();
        std::fflush(nullptr);
        _exit(1);
    }
    render_source_close(&job.source);
    if (job.axes)
        render_font_close(&job.font);
    return ok ? 0 : fail();
}
