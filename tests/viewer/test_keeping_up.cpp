// Keeping up with the device. A window timer asked for 23 ms fires on Windows' 15.625 ms tick, every
// 31.25 ms, while a block takes 23.2 ms. A step that takes one block per timer message lets the device
// run dry and loses sound; the frame step takes every filled block and loses nothing, so every row is the
// transform of the next consecutive block, checked here row by row over a simulated hour.
//
// The one-block step lives only in this test, with a loop of the program's shape, to show the difference.
#include <gtest/gtest.h>

#include "tables.h"
#include "viewer_test_support.h"

namespace {

typedef void (*StepFunction)(HWND window, SpectrogramRaster *raster);

// The rule "at most one block per timer message".
void one_block_step(HWND window, SpectrogramRaster *raster)
{
    CaptureBlock *block = capture_filled_block(&capture_ring);
    if (block == nullptr)
        return;
    raster_scroll(raster);
    mdct_stereo_frame(block->samples);
    raster_write_row(raster);
    capture_recycle_block(&capture_ring);
    InvalidateRect(window, nullptr, FALSE);
}

// The program's start-up and loop with a chosen step; the capture set-up cannot fail here.
int model_main(StepFunction step)
{
    build_tables();
    if (capture_open(&capture_ring) != MMSYSERR_NOERROR)
        return 1;
    for (CaptureBlock &block : capture_ring.blocks) {
        if (capture_arm_block(&capture_ring, &block) != MMSYSERR_NOERROR)
            return 1;
        capture_queue_block(&capture_ring, &block);
    }
    if (capture_start(&capture_ring) != MMSYSERR_NOERROR)
        return 1;
    HWND window = CreateWindowExA(0, "STATIC", "Bitmap test", VIEWER_WINDOW_STYLE, 0, 0, 1024, 512, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    static SpectrogramRaster raster;
    raster_create(&raster, window);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetFocus(window);
    SetTimer(window, TIMER_ID, TIMER_PERIOD_MS, nullptr);
    MSG message;
    while (GetMessageA(&message, window, 0, 0) > 0) {
        if (message.message == WM_PAINT)
            raster_paint(&raster, window);
        else if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)
            break;
        else if (message.message == WM_TIMER)
            step(window, &raster);
        else
            DispatchMessageA(&message);
    }
    capture_stop(&capture_ring);
    return 0;
}

// At every paint: the rows added since the last paint must be the transforms of the next consecutive
// blocks of the stream (frames 1,024 b ... 1,024 b + 1,023 for the b-th row since start-up).
struct RowChecker {
    ReferenceEngine ref;
    int64_t rows_checked;
    int64_t rows_wrong;
    int64_t first_wrong;
};

void check_new_rows(void *context)
{
    RowChecker *checker = static_cast<RowChecker *>(context);
    int64_t rows = scripted_count(SCRIPTED_waveInAddBuffer) - CAPTURE_BLOCK_COUNT;   // one re-queue per row
    int64_t fresh = rows - checker->rows_checked;
    if (fresh > RASTER_HEIGHT) {
        checker->rows_wrong += fresh;
        checker->rows_checked = rows;
        return;
    }
    int16_t samples[CAPTURE_BLOCK_SAMPLES];
    uint32_t row[RASTER_WIDTH];
    for (int64_t i = 0; i < fresh; i++) {
        int64_t block = checker->rows_checked + i;
        noise_block_samples(block * SCRIPTED_BLOCK_FRAMES, samples);
        reference_row(&checker->ref, samples, row);
        int64_t memory_row = RASTER_HEIGHT - fresh + i;
        if (std::memcmp(dib_row(static_cast<int>(memory_row)), row, sizeof row) != 0) {
            if (checker->rows_wrong == 0)
                checker->first_wrong = block;
            checker->rows_wrong++;
        }
    }
    checker->rows_checked = rows;
}

struct RunResult {
    int status;
    int64_t rows;
    int64_t timers;
    ScriptedDeviceStats device;
    RowChecker checker;
};

RunResult run(bool product, StepFunction step, int64_t timer_period, uint32_t partial_step, int64_t duration)
{
    static RunResult result;
    result = {};
    ScriptedConfig config = scripted_default_config();
    config.timer_period_ticks = timer_period;
    config.partial_step_bytes = partial_step;
    config.fill = fill_noise;
    config.log_calls = false;     // a long run: counters only
    config.copy_blits = false;    // the rows are read from the DIB at every paint
    config.on_blit = check_new_rows;
    config.blit_context = &result.checker;
    start_run(config);
    scripted_key_down(duration, 'A');
    result.status = product ? run_viewer() : model_main(step);
    result.rows = scripted_count(SCRIPTED_waveInAddBuffer) - CAPTURE_BLOCK_COUNT;
    result.timers = scripted_count(SCRIPTED_GetMessageA);
    result.device = scripted_device_stats();
    return result;
}

void expect_no_block_lost(const RunResult &r, int64_t duration)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.device.frames_lost, 0);
    // Every block that was full before the last timer message became a row (at most the four in
    // flight are not yet taken); the device had a block queued all along.
    int64_t filled = duration / SCRIPTED_BLOCK_TICKS;
    EXPECT_GE(r.rows, filled - CAPTURE_BLOCK_COUNT);
    EXPECT_LE(r.rows, filled);
    EXPECT_EQ(r.checker.rows_checked, r.rows);
    EXPECT_EQ(r.checker.rows_wrong, 0) << "first wrong row: block " << r.checker.first_wrong;
    EXPECT_EQ(scripted_count(SCRIPTED_waveInPrepareHeader), r.rows + CAPTURE_BLOCK_COUNT);
    EXPECT_EQ(scripted_error_count(SCRIPTED_waveInPrepareHeader), 0);
    EXPECT_EQ(scripted_error_count(SCRIPTED_waveInAddBuffer), 0);
}

// The one-block rule against a 31.25 ms timer: the ring drains within a second and about a quarter
// of the sound is lost; the rows no longer follow the stream.
TEST(KeepingUp, OneBlockPerTimerMessageRunsTheDeviceDry)
{
    const int64_t duration = scripted_seconds(60);
    RunResult r = run(false, one_block_step, SCRIPTED_WINDOWS_TIMER_TICKS, 0, duration);
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.device.frames_lost, 0);
    EXPECT_GE(r.device.first_loss_time, 0);
    EXPECT_LT(r.device.first_loss_time, scripted_seconds(1));
    // One block per 31.25 ms of the 23.2 ms ones: about 74 % taken, 26 % of the frames lost.
    double lost = static_cast<double>(r.device.frames_lost) / static_cast<double>(r.device.frames_captured);
    EXPECT_NEAR(lost, 1.0 - 1024.0 / 44100.0 / 0.03125, 0.01);
    EXPECT_GT(r.checker.rows_wrong, r.rows / 2);
}

// The frame step in the same loop, and the program itself, with the timer Windows really gives
// (31.25 ms) or the one asked for (23 ms), with and without the device raising its counts part way:
// no frame lost, no header refused, every row the transform of the next consecutive block. Then the
// program for a simulated hour with Windows' timer.
TEST(KeepingUp, FrameStepLosesNoBlock)
{
    struct Case {
        const char *name;
        bool product;
        int64_t timer;
        uint32_t partial_step;
        int64_t duration;
    };
    const Case cases[] = {
        {"model loop with frame_step, 31.25 ms, 1 min", false, SCRIPTED_WINDOWS_TIMER_TICKS, 0, scripted_seconds(60)},
        {"program, 23 ms, counts raised in steps, 1 min", true, 0, 1764, scripted_seconds(60)},
        {"program, 31.25 ms, counts raised in steps, 1 min", true, SCRIPTED_WINDOWS_TIMER_TICKS, 1764,
         scripted_seconds(60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run(c.product, frame_step, c.timer, c.partial_step, c.duration);
        expect_no_block_lost(r, c.duration);
    }
}

// A simulated hour; ten minutes under a sanitizer, where each block costs twenty to fifty times more.
#ifndef VIEWER_LONG_RUN_SECONDS
#define VIEWER_LONG_RUN_SECONDS 3600
#endif

TEST(KeepingUp, ProgramLosesNoBlockInALongRunWithWindowsTimer)
{
    const int64_t span = scripted_seconds(VIEWER_LONG_RUN_SECONDS);
    RunResult r = run(true, frame_step, SCRIPTED_WINDOWS_TIMER_TICKS, 0, span);
    expect_no_block_lost(r, span);
    EXPECT_GT(r.rows, VIEWER_LONG_RUN_SECONDS * 43);
}

}  // namespace
