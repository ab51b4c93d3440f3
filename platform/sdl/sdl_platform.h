// State shared by the SDL implementation of the Win32 subset; private to platform/sdl.
//
// Every handle points at one of these records, kept in small static pools and never freed, so a stale
// handle still reaches a record that says "gone". Everything runs on the program's thread except the SDL
// audio callback, which touches nothing but the byte ring of its device (see wave_in.cpp).
#pragma once

#include <SDL.h>

#include "win32.h"

constexpr int SDL_WINDOW_POOL = 4;
// The windows' class for the desktop (X11 WM_CLASS, Wayland's application id): the desktop entry's name
// and its StartupWMClass, so that docks and task switchers find the entry and its icon.
constexpr char SDL_WINDOW_CLASS[] = "io.github.mdctscope.mdctscope";
constexpr int SDL_POSTED_CAPACITY = 64;  // posted and input messages waiting per window

struct HDC__ {
    HWND__ *window;     // the window a window or paint context draws into; null for a memory context
    HBITMAP__ *bitmap;  // memory context: its drawing surface
};

struct HBITMAP__ {
    uint32_t *pixels;  // rows of width pixels, 0x00RRGGBB
    int width;
    int height;
    bool bottom_up;  // memory row 0 is the picture's bottom row
};

struct HWND__ {
    SDL_Window *window;  // kept, hidden, once destroyed; SDL_Quit frees it
    bool in_use;
    bool destroyed;
    bool visible;
    bool invalid;       // the client area needs a paint
    bool close_posted;  // a WM_CLOSE from the desktop waits in the queue
    bool frame_fitted;  // the window manager's frame is known and the client area sized inside it
    int outer_x;        // the requested outer rectangle
    int outer_y;
    int outer_width;
    int outer_height;
    int client_width;
    int client_height;
    HDC__ window_dc;  // GetDC and BeginPaint both draw through this one
    MSG posted[SDL_POSTED_CAPACITY];
    int posted_first;
    int posted_count;
    bool timer_active;  // one timer per window
    UINT_PTR timer_id;
    TIMERPROC timer_proc;
    Uint64 timer_period;  // ms
    Uint64 timer_due;     // SDL_GetTicks64 of the next WM_TIMER
};

// SDL_InitSubSystem with the process-wide set-up done first, once for the whole program (one flag, in
// sdl_platform.cpp): the hints, then the video subsystem, before any SDL thread exists (SDL's hint list
// has no lock, and its audio threads read it), the watch on the display connection, and SDL_Quit at exit,
// so the audio thread is stopped before the process tears down. Before SDL's audio starts for the first
// time, the sound server is asked what it has (sdl_sound_server_probe): SDL 2.26's PulseAudio driver
// crashes on a server without an output device or without an input device, so for such a server SDL is
// given its other drivers (PipeWire, then ALSA, whose default device reaches the server through its
// plugin), unless the user named one in SDL_AUDIODRIVER. Video may fail here (no display);
// CreateWindowExA finds that out itself. True when `subsystems` are up.
bool sdl_platform_init(Uint32 subsystems);

// Under X11: makes a broken display connection end the program at once (capture stopped, one line on
// standard error, status 2) instead of Xlib's exit, whose exit handlers would wait on the dead
// connection forever. Nothing under other video drivers. Called again once a window exists, in case
// SDL set a handler of its own meanwhile.
void sdl_platform_watch_display(void);

// What a PulseAudio server (PipeWire's pipewire-pulse is one) reports before SDL talks to it.
struct SdlSoundServer {
    bool asked;      // the question was put (the server's library could be loaded)
    bool reachable;  // a server answered
    bool has_sink;   // it names a default output device
    bool has_source;
};
// The answer of the first call of sdl_platform_init with SDL_INIT_AUDIO (later calls do not ask again).
const SdlSoundServer *sdl_sound_server(void);
// Asks the server once, through libpulse loaded at run time (absent: asked stays false). pulse_probe.cpp.
void sdl_sound_server_probe(SdlSoundServer *server);

// Who pumps the capture devices and when. The message loop's wait (GetMessageA, window.cpp) calls
// sdl_platform_pump_capture every time it looks for messages and sleeps no longer than
// sdl_platform_capture_due; the display watch calls the stop. What they do belongs to wave_in.cpp,
// which hands its functions over when it opens a device; until then they do nothing. So the set-up
// here calls nothing of wave input, and wave input and the windows both call only down to it.
struct SdlCaptureHooks {
    void (*pump)(void);      // moves captured bytes into the queued headers; opens lost devices again
    Uint64 (*due)(void);     // SDL_GetTicks64 of the next attempt to open a lost device, UINT64_MAX if none
    void (*stop_all)(void);  // stops recording on every device: the program ends without its own clean-up
};
void sdl_platform_set_capture(const SdlCaptureHooks *hooks);
void sdl_platform_pump_capture(void);
Uint64 sdl_platform_capture_due(void);
