// Preloaded into the Linux viewer by e2e_signal.sh (LD_PRELOAD). The platform layer registers SDL_Quit as
// an exit handler, so SDL_Quit runs once main has returned and before the process ends; this SDL_Quit
// first writes the line "e2e_hold_quit: held" to standard error and waits (at most 20 s) until the file
// named by E2E_HOLD_RELEASE exists, then calls SDL's own. While it waits the process is alive, its
// window and its sound server connection are still open, and whatever the program itself stopped before
// returning from main is stopped.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" void SDL_Quit(void)
{
    const char *release = getenv("E2E_HOLD_RELEASE");
    fputs("e2e_hold_quit: held\n", stderr);
    for (int waited = 0; release != nullptr && access(release, F_OK) != 0 && waited < 2000; waited++)
        usleep(10000);
    const auto next = (void (*)(void))dlsym(RTLD_NEXT, "SDL_Quit");
    if (next != nullptr)
        next();
}
