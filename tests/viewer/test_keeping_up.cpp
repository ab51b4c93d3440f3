// Keeping up with the device. A window timer asked for 23 ms fires on Windows' 15.625 ms tick, every
// 31.25 ms, while a block takes 23.2 ms. A step that takes one block per timer message lets the device
// run dry and loses sound; the frame step takes every filled block and loses nothing, so every row is the
// transform of the next consecutive block, checked here by the row observer over a simulated hour.
//
// The one-block step lives only in this test; the program runs it through viewer_run, so that the two
// differ in nothing else.
#include <gtest/gtest.h>

#include "row_observer.h"
#include "viewer_test_support.h"

namespace {

// The rule "at most one block per timer message".
void one_block_step(HWND window, SpectrogramRaster *raster)
{
    CaptureBlock *block = capture_filled_block(&capture_ring);
    if (block == nullptr)
        return;
    raster_scroll(raster);
    mdct_stereo_frame(&mdct_state, block->samples);
    raster_write_row(raster);
    capture_recycle_block(&capture_ring);
    InvalidateRect(window, nullptr, FALSE);
}

struct RunResult {
    int status;
    int64_t rows;
    ScriptedDeviceStats device;
    RowObserver observer;
};

RunResult run(ViewerTimerStep step, int64_t timer_period, uint32_t partial_step, int64_t duration)
{
    ScriptedConfig config = row_observer_config(false);  // a long run: counters only
    config.timer_period_ticks = timer_period;
    config.partial_step_bytes = partial_step;
    row_observer_start(config);
    scripted_key_down(duration, 'A');
    RunResult result = {};
    result.status = run_viewer(step);
    row_observer_finish();
    result.rows = scripted_count(SCRIPTED_waveInAddBuffer) - CAPTURE_BLOCK_COUNT;
    result.device = scripted_device_stats();
    result.observer = row_observer;
    return result;
}

void expect_no_block_lost(const RunResult &r, int64_t duration)
{
    const RowObserver &o = r.observer;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.device.frames_lost, 0);
    EXPECT_EQ(o.gaps, 0) << "a block did not start where the one before it ended";
    // Every block that was full before the last timer message became a row (at most the four in
    // flight are not yet taken); the device had a block queued all along.
    int64_t filled = duration / SCRIPTED_BLOCK_TICKS;
    EXPECT_GE(r.rows, filled - CAPTURE_BLOCK_COUNT);
    EXPECT_LE(r.rows, filled);
    EXPECT_FALSE(o.rows_overrun);
    EXPECT_EQ(o.rows_checked, r.rows);
    EXPECT_EQ(o.rows_mismatched, 0) << "first wrong row: " << o.first_mismatch;
    EXPECT_EQ(scripted_count(SCRIPTED_waveInPrepareHeader), r.rows + CAPTURE_BLOCK_COUNT);
    EXPECT_EQ(scripted_error_count(SCRIPTED_waveInPrepareHeader), 0);
    EXPECT_EQ(scripted_error_count(SCRIPTED_waveInAddBuffer), 0);
}

// The one-block rule against a 31.25 ms timer: the ring drains within a second and about a quarter
// of the sound is lost; the blocks no longer follow one another in the stream.
TEST(KeepingUp, OneBlockPerTimerMessageRunsTheDeviceDry)
{
    const int64_t duration = scripted_seconds(60);
    RunResult r = run(one_block_step, SCRIPTED_WINDOWS_TIMER_TICKS, 0, duration);
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.device.frames_lost, 0);
    EXPECT_GE(r.device.first_loss_time, 0);
    EXPECT_LT(r.device.first_loss_time, scripted_seconds(1));
    // One block per 31.25 ms of the 23.2 ms ones: about 74 % taken, 26 % of the frames lost.
    double lost = static_cast<double>(r.device.frames_lost) / static_cast<double>(r.device.frames_captured);
    EXPECT_NEAR(lost, 1.0 - 1024.0 / 44100.0 / 0.03125, 0.01);
    EXPECT_GT(r.observer.gaps, r.rows / 2);
}

// The program with the timer Windows really gives (31.25 ms) or the one asked for (23 ms), with and
// without the device raising its counts part way: no frame lost, no header refused, every row the
// transform of the next consecutive block. Then the program for a simulated hour with Windows' timer.
TEST(KeepingUp, FrameStepLosesNoBlock)
{
    struct Case {
        const char *name;
        int64_t timer;
        uint32_t partial_step;
    };
    const Case cases[] = {
        {"31.25 ms, 1 min", SCRIPTED_WINDOWS_TIMER_TICKS, 0},
        {"23 ms, counts raised in steps, 1 min", 0, 1764},
        {"31.25 ms, counts raised in steps, 1 min", SCRIPTED_WINDOWS_TIMER_TICKS, 1764},
    };
    const int64_t duration = scripted_seconds(60);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run(frame_step, c.timer, c.partial_step, duration);
        expect_no_block_lost(r, duration);
    }
}

// A simulated hour; ten minutes under a sanitizer, where each block costs twenty to fifty times more.
#ifndef VIEWER_LONG_RUN_SECONDS
#define VIEWER_LONG_RUN_SECONDS 3600
#endif

TEST(KeepingUp, ProgramLosesNoBlockInALongRunWithWindowsTimer)
{
    const int64_t span = scripted_seconds(VIEWER_LONG_RUN_SECONDS);
    RunResult r = run(frame_step, SCRIPTED_WINDOWS_TIMER_TICKS, 0, span);
    expect_no_block_lost(r, span);
    EXPECT_GT(r.rows, VIEWER_LONG_RUN_SECONDS * 43);
}

}  // namespace
