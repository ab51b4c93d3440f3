// Scripted platform: every function of win32.h, driven by a virtual clock, for running the whole viewer
// in-process. It records each call with its arguments, fills queued wave-input blocks with samples that
// the test supplies, delivers scripted messages with Windows' priorities, and blits into a pixel surface.
//
// Time is an integer count of ticks of 1/44,100,000 s: a frame is 1,000 ticks, a block of 1,024 frames
// 1,024,000 ticks, a millisecond 44,100 ticks, so 23 ms and 31.25 ms are exact too and nothing drifts.
// Time moves only inside GetMessageA, when no message is due: it jumps to the next scripted event or
// timer expiry. Nothing is allocated: every store is a fixed array, and the call log is bounded.
//
// The implementation: scripted_wave_in.cpp, scripted_window.cpp (with the clock, timers and message
// queues), scripted_gdi.cpp and scripted_log.cpp, over the private scripted_state.h.
//
// Use, per run (all of it single-threaded):
//   ScriptedConfig config = scripted_default_config();      // change fields as needed
//   scripted_reset(&config);                                  // time 0, empty log, no window, no device
//   scripted_key_down(scripted_ms(500), 'A');                 // the script: events at virtual times
//   viewer_reset_program_state();                             // program_state.h: static state to zero
//                                                             // (start_run in viewer_test_support.h does both)
//   int status = viewer_main();
//   ... scripted_count(SCRIPTED_waveInAddBuffer), scripted_call(i), scripted_surface_row(y) ...
// If GetMessageA finds nothing due and nothing ahead (or time passes config.time_limit), or the program
// keeps calling GetMessageA after -1, the platform prints why on standard error and aborts.
//
// Message priorities, as Windows retrieves them: posted messages (close requests, quit, scripted posts),
// then input (keys), then WM_PAINT while the shown window is invalid, then WM_TIMER when its period has
// passed (missed periods merge into one message, never two pending). DispatchMessageA does the STATIC
// class's default handling: WM_CLOSE destroys the window, after which GetMessageA for it returns -1.
//
// Wave input: the devices of config.device_names (one, "Scripted microphone", unless given), each the
// same scripted device; 16-bit stereo PCM at 44,100 Hz only (else WAVERR_BADFORMAT), one open handle. After waveInStart, frames arrive at 44,100 per second into the block at the head of the queue;
// a block is handed back when full: data written by the fill function, dwBytesRecorded = dwBufferLength,
// WHDR_DONE set and WHDR_INQUEUE cleared together. Frames that arrive while no block is queued are lost
// (counted). waveInAddBuffer refuses an unprepared header (WAVERR_UNPREPARED) and one still queued
// (WAVERR_STILLPLAYING); waveInPrepareHeader refuses a queued one; both refuse a size other than
// sizeof(WAVEHDR) (MMSYSERR_INVALPARAM). waveInReset hands every queued block back (WHDR_DONE, the count
// as far as filled) and stops; waveInClose refuses while blocks are queued.
#pragma once

#include <cstdint>

#include "win32.h"

constexpr int64_t SCRIPTED_TICKS_PER_SECOND = 44100000;
constexpr int64_t SCRIPTED_TICKS_PER_MS = 44100;
constexpr int64_t SCRIPTED_TICKS_PER_FRAME = 1000;
constexpr int64_t SCRIPTED_BLOCK_FRAMES = 1024;
constexpr int64_t SCRIPTED_BLOCK_TICKS = SCRIPTED_BLOCK_FRAMES * SCRIPTED_TICKS_PER_FRAME;
constexpr int64_t SCRIPTED_WINDOWS_TIMER_TICKS = 1378125;  // 31.25 ms: SetTimer(23) on a 15.625 ms tick

constexpr int SCRIPTED_SURFACE_MAX_WIDTH = 1024;  // the client area and the DIB are at most this big
constexpr int SCRIPTED_SURFACE_MAX_HEIGHT = 512;
constexpr int SCRIPTED_LOG_CAPACITY = 8192;  // calls recorded in full; later ones only counted
constexpr int SCRIPTED_EVENT_CAPACITY = 1024;
constexpr int SCRIPTED_STALL_CAPACITY = 64;
constexpr int SCRIPTED_QUEUE_CAPACITY = 64;  // blocks the device can hold queued at once

constexpr int64_t scripted_ms(double ms)
{
    return static_cast<int64_t>(ms * SCRIPTED_TICKS_PER_MS + 0.5);
}
constexpr int64_t scripted_seconds(double s)
{
    return static_cast<int64_t>(s * SCRIPTED_TICKS_PER_SECOND + 0.5);
}
// The moment block n (0-based) is full when the device has been fed without a gap since waveInStart at 0.
constexpr int64_t scripted_block_end(int64_t n)
{
    return (n + 1) * SCRIPTED_BLOCK_TICKS;
}

enum ScriptedFunction {
    SCRIPTED_waveInOpen,
    SCRIPTED_waveInReset,
    SCRIPTED_waveInPrepareHeader,
    SCRIPTED_waveInAddBuffer,
    SCRIPTED_waveInStart,
    SCRIPTED_waveInClose,
    SCRIPTED_GetModuleHandleA,
    SCRIPTED_CreateWindowExA,
    SCRIPTED_ShowWindow,
    SCRIPTED_SetFocus,
    SCRIPTED_SetTimer,
    SCRIPTED_GetMessageA,
    SCRIPTED_DispatchMessageA,
    SCRIPTED_InvalidateRect,
    SCRIPTED_GetDC,
    SCRIPTED_BeginPaint,
    SCRIPTED_EndPaint,
    SCRIPTED_CreateDIBSection,
    SCRIPTED_CreateCompatibleDC,
    SCRIPTED_SelectObject,
    SCRIPTED_BitBlt,
    SCRIPTED_waveInGetNumDevs,
    SCRIPTED_waveInGetDevCapsA,
    SCRIPTED_FUNCTION_COUNT
};

const char *scripted_function_name(ScriptedFunction function);

constexpr int SCRIPTED_MAX_ARGS = 12;  // CreateWindowExA has the most parameters
constexpr int SCRIPTED_TEXT_BYTES = 32;

// One recorded call. arg holds the function's arguments in the platform's parameter order (argc of them),
// pointers and handles as integers; nothing else is ever stored there. What a pointer argument pointed at
// is kept in named fields, for the calls that have one.
struct ScriptedCall {
    int64_t time;  // virtual time; GetMessageA: when it returned
    ScriptedFunction function;
    int argc;
    intptr_t arg[SCRIPTED_MAX_ARGS];
    char text[SCRIPTED_MAX_ARGS][SCRIPTED_TEXT_BYTES];  // a string argument's text under its index
    WAVEHDR header;        // waveInPrepareHeader, waveInAddBuffer: the header as the program passed it in
    intptr_t bits_before;  // CreateDIBSection: the value of *ppvBits when called
    UINT message;          // GetMessageA, DispatchMessageA: the message retrieved or dispatched, 0 if none
    intptr_t result;       // the value returned
};

// Fills one block as the device hands it back: block_number counts the blocks handed back since
// scripted_reset (0, 1, 2 ...); first_frame is the stream position of its first frame (frames since
// waveInStart, lost ones included, stalled spans excluded); data has byte_count bytes (dwBufferLength).
typedef void (*ScriptedFillFunction)(void *context, int64_t block_number, int64_t first_frame, uint8_t *data,
                                     uint32_t byte_count);
// Called after each BitBlt to the window (after the copy, if copy_blits is set).
typedef void (*ScriptedBlitObserver)(void *context);

struct ScriptedConfig {
    int64_t timer_period_ticks;  // the period a timer actually has; 0: as requested (ms * 44,100)
    ScriptedFillFunction fill;   // null: silence (all bytes 0)
    void *fill_context;
    uint32_t partial_step_bytes;  // nonzero: a queued block's dwBytesRecorded rises in these steps while it
                                  // is filled, as real drivers do (Wine: 1,764), without WHDR_DONE
    bool instant_device;          // the device fills every queued block at once (faster than any program)
    bool log_calls;               // record calls in the log (counters are always kept)
    bool copy_blits;              // BitBlt copies into the surface; off for long runs that read the DIB
    ScriptedBlitObserver on_blit;
    void *blit_context;
    int client_width;  // the window's client area, where BitBlt clips (Wine: 1,020 x 489)
    int client_height;
    uint32_t dib_first_pixel;      // the content of a new DIB section, every pixel
    uint32_t surface_first_pixel;  // the client area before the first paint
    int64_t time_limit;            // abort when time would pass this; 0: last scripted event + 60 s
    // The wave-input devices: device_count names, device 0 first (0: one device, "Scripted microphone").
    // waveInGetDevCapsA reports each name (cut to 31 characters, as Windows does); all of them record
    // the same scripted sound.
    int device_count;
    const char *const *device_names;
};

ScriptedConfig scripted_default_config(void);
// Back to time 0 with this configuration: no window, device closed, empty log and script, no failures.
void scripted_reset(const ScriptedConfig *config);

// Failures: calls number first ... first + count - 1 (0-based, counted per function since the reset;
// count -1: every call from first on) of function return result instead of doing their work. For the
// wave-input functions result is the MMRESULT; CreateWindowExA, GetDC, CreateDIBSection and
// CreateCompatibleDC return null (result is ignored). Other functions cannot be made to fail.
void scripted_fail(ScriptedFunction function, int64_t first, int64_t count, MMRESULT result);

// The script. Each event happens at a virtual time; events at the same time keep the order given.
void scripted_key_down(int64_t time, WPARAM virtual_key);                       // WM_KEYDOWN (input)
void scripted_key_up(int64_t time, WPARAM virtual_key);                         // WM_KEYUP (input)
void scripted_sys_key_down(int64_t time, WPARAM virtual_key);                   // WM_SYSKEYDOWN, Alt held (input)
void scripted_sys_key_up(int64_t time, WPARAM virtual_key);                     // WM_SYSKEYUP (input)
void scripted_input(int64_t time, UINT message, WPARAM wparam, LPARAM lparam);  // any input message
void scripted_post(int64_t time, UINT message, WPARAM wparam, LPARAM lparam);   // any posted message
void scripted_close_request(int64_t time);                                      // WM_CLOSE posted to the window
void scripted_quit(int64_t time);                                               // WM_QUIT: GetMessageA returns 0
void scripted_invalidate(int64_t time);  // the window is uncovered: needs a paint
// The program is busy (or the thread is not scheduled) for duration from time: GetMessageA, when called
// at or after time, first lets duration pass. The device runs on meanwhile and timer periods merge.
void scripted_busy(int64_t time, int64_t duration);
// A device stall from 'from' to 'to'. Where a pause and a hold overlap, the pause wins.
enum ScriptedStall {
    SCRIPTED_STALL_NONE,
    SCRIPTED_STALL_PAUSE,  // no progress: frames do not arrive and none are lost (the stream resumes where
                           // it stopped)
    SCRIPTED_STALL_HOLD,   // frames go on arriving and blocks fill, but none is handed back before 'to',
                           // when all that filled meanwhile come back at once
};
void scripted_stall_device(int64_t from, int64_t to, ScriptedStall kind);

// What happened.
int64_t scripted_now(void);
int64_t scripted_count(ScriptedFunction function);  // calls since the reset, logged or not
int64_t scripted_call_count(void);                  // calls in the log (at most SCRIPTED_LOG_CAPACITY)
// Calls that returned an error: a nonzero MMRESULT, GetMessageA's -1, a null handle from CreateWindowExA,
// GetDC, CreateDIBSection or CreateCompatibleDC, FALSE from BitBlt. Failures asked for included.
int64_t scripted_error_count(ScriptedFunction function);
int64_t scripted_calls_dropped(void);  // calls made while the log was full or off
// The index-th logged call, 0 first; out of range: a record of zeros with function SCRIPTED_FUNCTION_COUNT,
// so that a test's expectations fail instead of crashing.
const ScriptedCall *scripted_call(int64_t index);
// Index of the first logged call of function at or after index 'from', or -1.
int64_t scripted_find_call(ScriptedFunction function, int64_t from);

struct ScriptedDeviceStats {
    bool open;
    bool started;
    int64_t blocks_handed_back;  // filled blocks handed back (waveInReset's partial returns not counted)
    int64_t frames_captured;     // stream frames so far, lost ones included
    int64_t frames_lost;         // frames that arrived while no block was queued
    int64_t first_loss_time;     // when the first frame was lost; -1 if none
    int queued;                  // blocks in the device's queue now
};
ScriptedDeviceStats scripted_device_stats(void);

// Handles the platform hands out, to compare with the logged arguments.
HWND scripted_window(void);                      // null before CreateWindowExA succeeded
bool scripted_window_exists(void);               // created and not destroyed
bool scripted_window_invalid(void);              // a WM_PAINT is due
HDC scripted_window_dc(void);                    // what GetDC returns
HDC scripted_paint_dc(void);                     // what BeginPaint returns
HINSTANCE scripted_instance(void);               // what GetModuleHandleA(null) returns
HWAVEIN scripted_wave_handle(void);              // what waveInOpen stores
HBITMAP scripted_dib(void);                      // the DIB section, null if none
const WAVEFORMATEX *scripted_open_format(void);  // copy of the format given to the last waveInOpen
const BITMAPINFO *scripted_dib_info(void);       // copy of the description given to CreateDIBSection
const uint32_t *scripted_dib_pixels(void);       // the DIB's memory, bottom-up as the program sees it

// The client area, top-down: row y (0 at the top) has client_width pixels as 32-bit words.
int scripted_surface_width(void);
int scripted_surface_height(void);
const uint32_t *scripted_surface_row(int y);
