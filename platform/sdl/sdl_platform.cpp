// The process-wide set-up of the SDL platform, and the watch on the X display connection.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sdl_platform.h"

static bool platform_started = false;
static SDL_threadID platform_thread;  // the program's thread: the one that made the set-up

bool sdl_platform_init(Uint32 subsystems)
{
    if (!platform_started) {
        platform_started = true;
        platform_thread = SDL_ThreadID();
        SDL_SetMainReady();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");         // X11 shared-memory images, not OpenGL
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");  // SW_SHOWNOACTIVATE; SetFocus activates
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            sdl_platform_watch_display();
        atexit(SDL_Quit);
    }
    return SDL_InitSubSystem(subsystems) == 0;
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
        if (SDL_ThreadID() == platform_thread)
            sdl_wave_stop_all();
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
