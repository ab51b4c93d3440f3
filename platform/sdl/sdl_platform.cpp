// The process-wide set-up of the SDL platform, the choice of SDL's audio driver, the seam through which
// the message loop pumps the capture devices, and the watch on the X display connection.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sdl_platform.h"

static bool platform_started = false;
static SDL_threadID platform_thread;  // the program's thread: the one that made the set-up
static SdlSoundServer sound_server;
static bool sound_server_asked = false;
static const SdlCaptureHooks *capture_hooks = nullptr;

// SDL's PulseAudio driver copies the server's default device names without looking: a server that has
// none of one kind ends the program with SIGSEGV as SDL's audio starts. Its other drivers are given
// instead; without any server the question costs one failed connection.
static void platform_choose_audio_driver(void)
{
    sound_server_asked = true;
    if (SDL_getenv("SDL_AUDIODRIVER") != nullptr)
        return;
    sdl_sound_server_probe(&sound_server);
    if (sound_server.reachable && (!sound_server.has_sink || !sound_server.has_source))
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,alsa");
}

bool sdl_platform_init(Uint32 subsystems)
{
    if (!platform_started) {
        platform_started = true;
        platform_thread = SDL_ThreadID();
        SDL_SetMainReady();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");         // X11 shared-memory images, not OpenGL
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");  // SW_SHOWNOACTIVATE; SetFocus activates
        // SDL 2.26 reads the window class from the environment only; a class the user set stays.
        setenv("SDL_VIDEO_X11_WMCLASS", SDL_WINDOW_CLASS, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", SDL_WINDOW_CLASS, 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            sdl_platform_watch_display();
        atexit(SDL_Quit);
    }
    if ((subsystems & SDL_INIT_AUDIO) && !sound_server_asked)
        platform_choose_audio_driver();
    return SDL_InitSubSystem(subsystems) == 0;
}

const SdlSoundServer *sdl_sound_server(void)
{
    return &sound_server;
}

void sdl_platform_set_capture(const SdlCaptureHooks *hooks)
{
    capture_hooks = hooks;
}

void sdl_platform_pump_capture(void)
{
    if (capture_hooks != nullptr)
        capture_hooks->pump();
}

Uint64 sdl_platform_capture_due(void)
{
    return capture_hooks != nullptr ? capture_hooks->due() : UINT64_MAX;
}

// Xlib's I/O error handler: called, on whichever thread made the failing Xlib call, when the connection
// to the X server is gone. It must not return (Xlib would exit, and the exit handlers would run SDL_Quit
// on the dead connection). On the program's thread the capture devices are stopped first; SDL's own
// threads (a wake-up event sent from the audio thread) end the process as they are.
static int platform_display_lost(struct _XDisplay *display)
{
    (void)display;
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        if (SDL_ThreadID() == platform_thread && capture_hooks != nullptr)
            capture_hooks->stop_all();
        static const char line[] = "mdctscope: the display connection was lost\n";
        const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);  // async-signal-safe, unbuffered
        (void)written;
    }
    _exit(2);
}

void sdl_platform_watch_display(void)
{
    typedef int (*IOErrorHandler)(struct _XDisplay *);
    typedef IOErrorHandler (*SetIOErrorHandler)(IOErrorHandler);
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "x11") != 0)
        return;
    // SDL has loaded Xlib already; this takes the same copy and never loads a second one.
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    SetIOErrorHandler set = xlib != nullptr ? (SetIOErrorHandler)dlsym(xlib, "XSetIOErrorHandler") : nullptr;
    if (set != nullptr)
        set(platform_display_lost);
}
