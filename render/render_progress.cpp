// The renderer's progress line (render_progress.h).
#include "render_progress.h"

#include <cstdio>

#include "render_log.h"

namespace {

// Draws one terminal line in place and decides when it may be redrawn. Start fixes whether the
// line is enabled and takes the time; each show call then compares the clock with the last
// drawing, and break ends a line left open. The shown flag links the last two, so start has to run
// before either.
constexpr int64_t PROGRESS_MIN_FRAMES = 5 * 44100;  // shorter inputs show no progress line
constexpr double PROGRESS_PERIOD_S = 0.25;
constexpr double BLOCK_SECONDS = 1024.0 / 44100.0;

double seconds_between(const timespec &a, const timespec &b)
{
    // From 1.9 s to 2.1 s this is 1 - 0.8 = 0.2: the negative nanosecond part corrects the whole
    // seconds.
    return static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
}

}  // namespace

void render_progress_start(RenderProgress *p, bool enabled, int64_t expected_frames, int64_t expected_blocks)
{
    p->enabled = enabled && (expected_frames < 0 || expected_frames > PROGRESS_MIN_FRAMES);
    p->shown = false;
    p->expected_blocks = expected_blocks;
    clock_gettime(CLOCK_MONOTONIC, &p->start);
    p->last = p->start;
}

void render_progress_show(RenderProgress *p, int64_t blocks, bool last)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // With shown false, at the start or after a break, the period is not waited for, so the line
    // returns at the next call.
    if (!p->enabled || (!last && p->shown && seconds_between(p->last, now) < PROGRESS_PERIOD_S))
        return;
    p->last = now;
    p->shown = true;
    const double wall = seconds_between(p->start, now);
    const double audio = static_cast<double>(blocks) * BLOCK_SECONDS;
    char speed[32] = "";
    if (wall > 0)
        std::snprintf(speed, sizeof speed, "  %.0f x real time", audio / wall);
    if (p->expected_blocks > 0)
        std::fprintf(render_log_out(), "\r%3d %%  %lld of %lld blocks%s\033[K",
                     static_cast<int>(100 * blocks / p->expected_blocks), static_cast<long long>(blocks),
                     static_cast<long long>(p->expected_blocks), speed);
    else
        std::fprintf(render_log_out(), "\r%lld blocks%s\033[K", static_cast<long long>(blocks), speed);
    if (last) {
        std::fputc('\n', render_log_out());
        p->shown = false;
    }
}

void render_progress_break(RenderProgress *p)
{
    if (p->shown)
        std::fputc('\n', render_log_out());
    p->shown = false;
}
