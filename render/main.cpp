// mdctscope-render: a sound file to the picture the live view draws of it, as a PNG.
//
// Blocks of 1,024 frames from the file's start go through the same engine (its state starting from zero,
// as at program start) and the same colour row as the live view; one row per block. By default the
// picture is the whole file, first block at the top; with --window it is the 1,024 x 512 raster the live
// window holds after the last block, newest row at the top, rows never written black.
//
// The PNG is written beside OUTPUT (OUTPUT.tmpXXXXXX) and renamed onto it only when complete: a failure
// leaves no OUTPUT behind and an existing one untouched. An input of unknown length (a pipe, an MP3 file)
// keeps its rows in an unlinked spool file beside OUTPUT until their number is known; memory stays flat
// either way.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mdctscope/mdctscope.h"
#include "raster.h"
#include "render_input.h"
#include "render_png.h"

#ifndef MDCTSCOPE_VERSION
#define MDCTSCOPE_VERSION "unknown"
#endif

namespace {

constexpr int WINDOW_ROWS = RASTER_HEIGHT;
constexpr int64_t PROGRESS_MIN_FRAMES = 5 * RENDER_RATE;  // shorter inputs show no progress line
constexpr double PROGRESS_PERIOD_S = 0.25;
constexpr size_t PATH_BYTES = 4096;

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
    "  -q, --quiet    no progress line (shown only when standard error is a terminal)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 when OUTPUT.png was written, 1 on any failure (OUTPUT is then left as it was).\n";

MdctscopeState *engine;  // the one stream, fresh: as the live view's at start-up
int32_t block_coeffs[MDCTSCOPE_BLOCK_COEFFS];
int16_t block_samples[RENDER_BLOCK_SAMPLES];
uint32_t row_pixels[RASTER_WIDTH];
uint32_t window_rows[WINDOW_ROWS][RASTER_WIDTH];  // --window: a ring, the newest row at window_newest
char output_buffer[1 << 20];                      // stdio buffer of the PNG file
char temp_path[PATH_BYTES];                       // the PNG being written; empty once renamed or removed
char reason[RENDER_REASON_BYTES];

// A signal ends the program without leaving the half-written PNG behind.
void on_signal(int signal_number)
{
    if (temp_path[0] != '\0')
        unlink(temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_temp(void)
{
    if (temp_path[0] != '\0')
        unlink(temp_path);
    temp_path[0] = '\0';
}

struct Progress {
    bool enabled;
    bool shown;
    int64_t expected_blocks;  // -1: unknown
    timespec start;
    timespec last;
};

double seconds_between(const timespec &a, const timespec &b)
{
    return static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
}

void progress_show(Progress *p, int64_t blocks, bool last)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!p->enabled || (!last && p->shown && seconds_between(p->last, now) < PROGRESS_PERIOD_S))
        return;
    p->last = now;
    p->shown = true;
    const double wall = seconds_between(p->start, now);
    const double audio = static_cast<double>(blocks) * RENDER_BLOCK_FRAMES / RENDER_RATE;
    char speed[32] = "";
    if (wall > 0)
        std::snprintf(speed, sizeof speed, "  %.0f x real time", audio / wall);
    if (p->expected_blocks > 0)
        std::fprintf(stderr, "\r%3d %%  %lld of %lld blocks%s\033[K",
                     static_cast<int>(100 * blocks / p->expected_blocks), static_cast<long long>(blocks),
                     static_cast<long long>(p->expected_blocks), speed);
    else
        std::fprintf(stderr, "\r%lld blocks%s\033[K", static_cast<long long>(blocks), speed);
    if (last)
        std::fputc('\n', stderr);
}

// Ends a progress line before a message.
void progress_break(Progress *p)
{
    if (p->shown)
        std::fputc('\n', stderr);
    p->shown = false;
}

// One block through the engine and the colour row.
void render_row(const int16_t *samples, uint32_t *row)
{
    mdctscope_transform(engine, samples, block_coeffs, nullptr);
    raster_colour_row(block_coeffs, block_coeffs + MDCTSCOPE_BLOCK_FRAMES, row);
}

// Opens OUTPUT.tmpXXXXXX beside output with the permissions a new file would get; sets temp_path.
FILE *open_temp(const char *output, char *why, size_t why_bytes)
{
    if (std::snprintf(temp_path, sizeof temp_path, "%s.tmpXXXXXX", output) >= static_cast<int>(sizeof temp_path)) {
        temp_path[0] = '\0';
        std::snprintf(why, why_bytes, "%s", std::strerror(ENAMETOOLONG));
        return nullptr;
    }
    const int fd = mkstemp(temp_path);
    if (fd < 0) {
        temp_path[0] = '\0';
        std::snprintf(why, why_bytes, "%s", std::strerror(errno));
        return nullptr;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        std::snprintf(why, why_bytes, "%s", std::strerror(errno));
        close(fd);
        remove_temp();
        return nullptr;
    }
    setvbuf(file, output_buffer, _IOFBF, sizeof output_buffer);
    return file;
}

// Flushes the PNG to the disk and closes it; false with the reason when any of it fails.
bool close_temp(FILE *file, char *why, size_t why_bytes)
{
    bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    int saved = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        std::snprintf(why, why_bytes, "cannot write: %s", std::strerror(saved));
    return ok;
}

// A spool of rows (4,096 bytes each) for a stream of unknown length: an unlinked file beside OUTPUT.
FILE *open_spool(const char *output, char *why, size_t why_bytes)
{
    char path[PATH_BYTES];
    if (std::snprintf(path, sizeof path, "%s.rowsXXXXXX", output) >= static_cast<int>(sizeof path)) {
        std::snprintf(why, why_bytes, "%s", std::strerror(ENAMETOOLONG));
        return nullptr;
    }
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::snprintf(why, why_bytes, "%s", std::strerror(errno));
        return nullptr;
    }
    unlink(path);
    FILE *file = fdopen(fd, "w+b");
    if (file == nullptr) {
        std::snprintf(why, why_bytes, "%s", std::strerror(errno));
        close(fd);
    }
    return file;
}

struct Job {
    const char *input_name;  // for messages
    const char *output;
    bool window;
    RenderInput input;
    Progress progress;
};

int fail(Job *job, const char *name, const char *why)
{
    progress_break(&job->progress);
    std::fprintf(stderr, "mdctscope-render: %s: %s\n", name, why);
    return 1;
}

// Reads the next block into row_pixels. 1: a row, 0: the end, -1: failure (reason).
int next_row(Job *job, int64_t *blocks)
{
    const int frames = render_input_block(&job->input, block_samples);
    if (frames < 0) {
        std::snprintf(reason, sizeof reason, "%s", job->input.reason);
        return -1;
    }
    if (frames == 0)
        return 0;
    render_row(block_samples, row_pixels);
    ++*blocks;
    if (*blocks % 32 == 0)
        progress_show(&job->progress, *blocks, false);
    return 1;
}

// --window: every block into the ring, then the 512 rows newest first, black below the first block.
int render_window(Job *job, FILE *out, int64_t *blocks)
{
    int status;
    while ((status = next_row(job, blocks)) > 0)
        std::memcpy(window_rows[(*blocks - 1) % WINDOW_ROWS], row_pixels, sizeof row_pixels);
    if (status < 0)
        return fail(job, job->input_name, reason);
    if (*blocks == 0)
        return fail(job, job->input_name, "no audio frames");
    RenderPng png;
    if (!render_png_begin(&png, out, WINDOW_ROWS, reason, sizeof reason))
        return render_png_end(&png), fail(job, job->output, reason);
    std::memset(row_pixels, 0, sizeof row_pixels);
    for (int64_t r = 0; r < WINDOW_ROWS; r++) {
        const int64_t block = *blocks - 1 - r;
        const uint32_t *row = block >= 0 ? window_rows[block % WINDOW_ROWS] : row_pixels;
        if (!render_png_row(&png, row, reason, sizeof reason))
            return render_png_end(&png), fail(job, job->output, reason);
    }
    render_png_end(&png);
    return 0;
}

// The whole file, length known: the rows go straight into the PNG.
int render_known(Job *job, FILE *out, int64_t *blocks, int64_t expected_blocks)
{
    RenderPng png;
    if (!render_png_begin(&png, out, static_cast<uint32_t>(expected_blocks), reason, sizeof reason))
        return render_png_end(&png), fail(job, job->output, reason);
    while (*blocks < expected_blocks) {
        const int status = next_row(job, blocks);
        if (status < 0)
            return render_png_end(&png), fail(job, job->input_name, reason);
        if (status == 0)
            return render_png_end(&png), fail(job, job->input_name, "ended before its announced length");
        if (!render_png_row(&png, row_pixels, reason, sizeof reason))
            return render_png_end(&png), fail(job, job->output, reason);
    }
    render_png_end(&png);
    return 0;
}

// The whole of a stream: rows into the spool, then, their number known, into the PNG.
int render_stream(Job *job, FILE *out, int64_t *blocks)
{
    FILE *spool = open_spool(job->output, reason, sizeof reason);
    if (spool == nullptr)
        return fail(job, job->output, reason);
    int status;
    while ((status = next_row(job, blocks)) > 0) {
        if (std::fwrite(row_pixels, sizeof row_pixels, 1, spool) != 1) {
            std::snprintf(reason, sizeof reason, "cannot write the spool of rows: %s", std::strerror(errno));
            std::fclose(spool);
            return fail(job, job->output, reason);
        }
    }
    if (status < 0 || *blocks == 0 || *blocks > UINT32_MAX >> 1 || std::fflush(spool) != 0 ||
        std::fseek(spool, 0, SEEK_SET) != 0) {
        const bool input_fault = status < 0 || *blocks == 0;
        if (!input_fault)
            std::snprintf(reason, sizeof reason, "cannot read the spool of rows back: %s", std::strerror(errno));
        std::fclose(spool);
        return fail(job, input_fault ? job->input_name : job->output,
                    *blocks == 0 && status == 0 ? "no audio frames" : reason);
    }
    RenderPng png;
    int result = 0;
    if (!render_png_begin(&png, out, static_cast<uint32_t>(*blocks), reason, sizeof reason)) {
        result = fail(job, job->output, reason);
    } else {
        for (int64_t b = 0; b < *blocks && result == 0; b++) {
            if (std::fread(row_pixels, sizeof row_pixels, 1, spool) != 1)
                result = fail(job, job->output, "cannot read the spool of rows back");
            else if (!render_png_row(&png, row_pixels, reason, sizeof reason))
                result = fail(job, job->output, reason);
        }
    }
    render_png_end(&png);
    std::fclose(spool);
    return result;
}

// Everything after the input is open and checked. The PNG goes to a temporary file beside OUTPUT.
int render(Job *job)
{
    engine = mdctscope_state_new();
    if (engine == nullptr)
        return fail(job, job->input_name, "out of memory");
    FILE *out = open_temp(job->output, reason, sizeof reason);
    if (out == nullptr)
        return fail(job, job->output, reason);
    const int64_t expected = render_input_expected_frames(&job->input);
    const int64_t expected_blocks = expected < 0 ? -1 : (expected + RENDER_BLOCK_FRAMES - 1) / RENDER_BLOCK_FRAMES;
    job->progress.enabled = job->progress.enabled && (expected < 0 || expected > PROGRESS_MIN_FRAMES);
    job->progress.expected_blocks = expected_blocks;
    clock_gettime(CLOCK_MONOTONIC, &job->progress.start);
    job->progress.last = job->progress.start;

    int64_t blocks = 0;
    int status;
    if (job->window)
        status = render_window(job, out, &blocks);
    else if (expected_blocks > UINT32_MAX >> 1)
        status = fail(job, job->input_name, "too long for one picture (more than 2^31 rows)");
    else if (expected_blocks >= 0)
        status = render_known(job, out, &blocks, expected_blocks);
    else
        status = render_stream(job, out, &blocks);
    if (status != 0) {
        std::fclose(out);
        remove_temp();
        return status;
    }
    if (!close_temp(out, reason, sizeof reason)) {
        remove_temp();
        return fail(job, job->output, reason);
    }
    if (rename(temp_path, job->output) != 0) {
        const int saved = errno;
        remove_temp();
        return fail(job, job->output, std::strerror(saved));
    }
    temp_path[0] = '\0';
    progress_show(&job->progress, blocks, true);
    return 0;
}

int usage_error(const char *message)
{
    std::fprintf(stderr, "mdctscope-render: %s\n%sTry 'mdctscope-render --help' for more.\n", message, USAGE);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    static const option options[] = {
        {"window", no_argument, nullptr, 'w'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    static Job job;
    bool quiet = false;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+wqhV", options, nullptr)) != -1;) {
        switch (c) {
        case 'w':
            job.window = true;
            break;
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
            if (optopt != 0)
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
    job.output = argv[optind + 1];
    if (std::strcmp(job.output, "-") == 0)
        return usage_error("OUTPUT must be a file (standard output is not written)");
    const bool from_stdin = std::strcmp(input_path, "-") == 0;
    job.input_name = from_stdin ? "(standard input)" : input_path;
    job.progress.enabled = !quiet && isatty(STDERR_FILENO);

    // A file size limit makes a write fail (EFBIG) instead of ending the program; a signal removes the
    // temporary file before it ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);

    const int fd = from_stdin ? STDIN_FILENO : open(input_path, O_RDONLY);
    struct stat st;
    if (fd < 0)
        return fail(&job, job.input_name, std::strerror(errno));
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return fail(&job, job.input_name, std::strerror(EISDIR));
    SF_INFO info = {};
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, from_stdin ? SF_FALSE : SF_TRUE);
    if (file == nullptr) {
        char message[RENDER_REASON_BYTES - 48];
        render_sndfile_message(sf_strerror(nullptr), message, sizeof message);
        std::snprintf(reason, sizeof reason, "not a sound file that can be read (%s)", message);
        if (!from_stdin)
            close(fd);
        return fail(&job, job.input_name, reason);
    }
    int status;
    if (!render_input_open(&job.input, file, &info)) {
        status = fail(&job, job.input_name, job.input.reason);
    } else {
        status = render(&job);
        render_input_close(&job.input);
    }
    sf_close(file);
    return status;
}
