// The viewer program: start-up, the message loop and the frame step.
//
// viewer_main is the whole program from start-up to exit status; main only calls it, so a test can run
// the program in-process on a scripted platform. viewer_run is the same program with the step for timer
// messages as a parameter, so that a test can run it with another rule and show the difference.
#pragma once

#include "raster.h"
#include "win32.h"

constexpr UINT TIMER_PERIOD_MS = 23;  // a block takes 1,024 / 44,100 s, about 23.2 ms
constexpr UINT_PTR TIMER_ID = 0;
// WS_OVERLAPPED; SS_PATHELLIPSIS | SS_SUNKEN | SS_NOPREFIX | SS_REALSIZECONTROL
constexpr DWORD VIEWER_WINDOW_STYLE = 0x90C0;

// Exit status: 0 after a key-down, a system-key-down, the quit message or the loss of the window;
// 1 when the capture device cannot be opened, reset, prepared or started; 2 when no window or raster
// could be made.
constexpr int VIEWER_EXIT_OK = 0;
constexpr int VIEWER_EXIT_CAPTURE = 1;
constexpr int VIEWER_EXIT_WINDOW = 2;

// One timer message: takes every block that the device has handed back, in ring order, at most
// CAPTURE_BLOCK_COUNT of them; each becomes one new top row. Invalidates the window once if any was taken.
void frame_step(HWND window, SpectrogramRaster *raster);

// What the message loop runs for each timer message.
typedef void (*ViewerTimerStep)(HWND window, SpectrogramRaster *raster);

// The program. Relies on the static state (capture_ring, mdct_state) being zero, as at start-up.
// viewer_main is viewer_run(frame_step), and viewer_run(step) is viewer_run_device(step, 0, nullptr,
// nullptr).
int viewer_run(ViewerTimerStep step);
int viewer_main(void);
// The program on wave-input device `device`. With `device_label` (how the user chose it, e.g.
// `device 2 "USB Microphone"`) a failed capture set-up says why on standard error, one line naming it;
// without, it is silent. The exit statuses are the same. With `map`, the rows are coloured through it
// (colour_map_row) instead of the live view's linear mapping; it must outlive the run.
int viewer_run_device(ViewerTimerStep step, UINT device, const char *device_label, const ColourMap *map);
