// Start-up, the message loop and the frame step.
//
// One thread does everything. The device fills queued blocks on its own; a 23 ms timer drives the frame
// step, which takes every block handed back since the last step. A window timer fires on the system tick
// (about every 31.25 ms for a 23 ms request on Windows), so taking one block per message would fall behind
// the device; taking at most one trip round the ring keeps paint and keys answered even when the device
// delivers faster than the program can take blocks.
#include "viewer.h"

#include <cstdio>

#include "capture.h"
#include "dispatch.h"
#include "mdct.h"
#include "tables.h"
#include "viewer_engine.h"

static_assert(RASTER_WIDTH == MDCT_BLOCK, "one raster column per coefficient");
static_assert(CAPTURE_BLOCK_SAMPLES == MDCT_CHANNELS * MDCT_BLOCK, "one block is one stereo frame");

MdctState mdct_state;
int32_t (&mdct_input)[MDCT_CHANNELS][MDCT_BLOCK] = mdct_state.input;
int32_t (&mdct_history)[MDCT_CHANNELS][MDCT_BLOCK] = mdct_state.history;
int32_t (&mdct_coeffs)[MDCT_CHANNELS][MDCT_BLOCK] = mdct_state.coeffs;
ComplexQ31 (&fft_work)[FFT_SIZE] = mdct_state.fft_work;
int32_t (&mdct_exponent)[MDCT_CHANNELS] = mdct_state.exponent;

void frame_step(HWND window, SpectrogramRaster *raster)
{
    int taken = 0;
    while (taken < CAPTURE_BLOCK_COUNT) {
        CaptureBlock *block = capture_filled_block(&capture_ring);
        if (block == nullptr)
            break;
        raster_scroll(raster);
        mdct_stereo_frame(&mdct_state, block->samples);  // read completely before the block goes back
        raster_write_row(raster);
        capture_recycle_block(&capture_ring);
        taken++;
    }
    if (taken > 0)
        InvalidateRect(window, nullptr, FALSE);
}

// What a failed capture set-up reports, when it reports: the stage and the platform's result.
struct CaptureFailure {
    const char *stage;  // "opened", "prepared", "started"
    MMRESULT result;
};

static int viewer_start_capture(UINT device, CaptureFailure *failure)
{
    failure->stage = "opened";
    failure->result = capture_open(&capture_ring, device);
    if (failure->result != MMSYSERR_NOERROR)
        return VIEWER_EXIT_CAPTURE;
    std::fputs("Adding buffers\n", stdout);
    std::fflush(stdout);
    failure->stage = "prepared";
    for (int k = 0; k < CAPTURE_BLOCK_COUNT; k++) {
        CaptureBlock *block = &capture_ring.blocks[k];
        failure->result = capture_arm_block(&capture_ring, block);
        if (failure->result != MMSYSERR_NOERROR)
            return VIEWER_EXIT_CAPTURE;
        capture_queue_block(&capture_ring, block);
    }
    failure->stage = "started";
    failure->result = capture_start(&capture_ring);
    if (failure->result != MMSYSERR_NOERROR)
        return VIEWER_EXIT_CAPTURE;
    return VIEWER_EXIT_OK;
}

// The reason behind a wave-input result, in the user's words.
static const char *viewer_capture_reason(MMRESULT result)
{
    switch (result) {
    case MMSYSERR_BADDEVICEID:
        return "no such device";
    case MMSYSERR_ALLOCATED:
        return "it is in use";
    case MMSYSERR_NOMEM:
        return "out of memory";
    case WAVERR_BADFORMAT:
        return "it does not record 16-bit stereo at 44,100 Hz";
    default:
        return "the system refused it";
    }
}

// Stops the device before the program returns: every queued block comes back and the device is closed.
static int viewer_finish(int status)
{
    capture_stop(&capture_ring);
    if (status == VIEWER_EXIT_WINDOW)
        std::fputs("mdctscope: no window could be opened\n", stderr);
    return status;
}

int viewer_run_device(ViewerTimerStep step, UINT device, const char *device_label, const ColourMap *map)
{
    build_tables();
    engine_paths_init();  // the engine's path for this processor, from the tables
    // A failed capture set-up ends the program at once; nothing is undone.
    CaptureFailure failure;
    if (viewer_start_capture(device, &failure) != VIEWER_EXIT_OK) {
        if (device_label != nullptr)
            std::fprintf(stderr, "mdctscope: %s: cannot be %s: %s (error %u)\n", device_label, failure.stage,
                         viewer_capture_reason(failure.result), failure.result);
        return VIEWER_EXIT_CAPTURE;
    }

    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND window = CreateWindowExA(0, "STATIC", "Bitmap test", VIEWER_WINDOW_STYLE, 0, 0, RASTER_WIDTH, RASTER_HEIGHT,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return viewer_finish(VIEWER_EXIT_WINDOW);
    SpectrogramRaster raster = {};
    raster.map = map;
    raster_create(&raster, window);
    if (raster.pixels == nullptr)
        return viewer_finish(VIEWER_EXIT_WINDOW);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetFocus(window);
    SetTimer(window, TIMER_ID, TIMER_PERIOD_MS, nullptr);

    // 0: the quit message; -1: the window is gone (a close request destroyed it). Either ends the loop.
    MSG message;
    while (GetMessageA(&message, window, 0, 0) > 0) {
        switch (message.message) {
        case WM_PAINT:
            raster_paint(&raster, window);
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return viewer_finish(VIEWER_EXIT_OK);
        case WM_TIMER:
            step(window, &raster);  // the timer identifier is not looked at
            break;
        default:
            DispatchMessageA(&message);
            break;
        }
    }
    return viewer_finish(VIEWER_EXIT_OK);
}

int viewer_run(ViewerTimerStep step)
{
    return viewer_run_device(step, 0, nullptr, nullptr);
}

int viewer_main(void)
{
    return viewer_run(frame_step);
}
