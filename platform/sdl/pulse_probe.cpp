// The question put to a PulseAudio server (or PipeWire's pulse server) before SDL's audio starts: is there
// one, and does it name a default output and input device? libpulse is loaded at run time, as SDL loads
// it, so the program needs it only where a sound server can be there at all.
//
// One private main loop, one connection, one server-information request, all within PROBE_LIMIT_MS;
// libpulse honours PULSE_SERVER and the client configuration just as SDL's connection will.
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include "sdl_platform.h"

constexpr Uint64 PROBE_LIMIT_MS = 1000;  // a server that does not answer within this is taken as absent

struct PulseCalls {
    decltype(&pa_mainloop_new) mainloop_new;
    decltype(&pa_mainloop_get_api) mainloop_get_api;
    decltype(&pa_mainloop_iterate) mainloop_iterate;
    decltype(&pa_mainloop_free) mainloop_free;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_get_server_info) context_get_server_info;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_unref) operation_unref;
};

static bool probe_load(void *library, PulseCalls *pa)
{
    struct {
        void **slot;
        const char *name;
    } calls[] = {
        {(void **)&pa->mainloop_new, "pa_mainloop_new"},
        {(void **)&pa->mainloop_get_api, "pa_mainloop_get_api"},
        {(void **)&pa->mainloop_iterate, "pa_mainloop_iterate"},
        {(void **)&pa->mainloop_free, "pa_mainloop_free"},
        {(void **)&pa->context_new, "pa_context_new"},
        {(void **)&pa->context_connect, "pa_context_connect"},
        {(void **)&pa->context_get_state, "pa_context_get_state"},
        {(void **)&pa->context_get_server_info, "pa_context_get_server_info"},
        {(void **)&pa->context_disconnect, "pa_context_disconnect"},
        {(void **)&pa->context_unref, "pa_context_unref"},
        {(void **)&pa->operation_get_state, "pa_operation_get_state"},
        {(void **)&pa->operation_unref, "pa_operation_unref"},
    };
    for (const auto &c : calls)
        if ((*c.slot = dlsym(library, c.name)) == nullptr)
            return false;
    return true;
}

static void probe_server_info(pa_context *context, const pa_server_info *info, void *userdata)
{
    (void)context;
    SdlSoundServer *server = (SdlSoundServer *)userdata;
    server->reachable = true;
    server->has_sink = info != nullptr && info->default_sink_name != nullptr;
    server->has_source = info != nullptr && info->default_source_name != nullptr;
}

void sdl_sound_server_probe(SdlSoundServer *server)
{
    *server = SdlSoundServer{};
    void *library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    PulseCalls pa;
    if (library == nullptr || !probe_load(library, &pa))
        return;
    server->asked = true;
    pa_mainloop *loop = pa.mainloop_new();
    pa_context *context = loop != nullptr ? pa.context_new(pa.mainloop_get_api(loop), "mdctscope probe") : nullptr;
    // PA_CONTEXT_NOAUTOSPAWN: asking must never start a server that is not running.
    if (context != nullptr && pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0) {
        const Uint64 end = SDL_GetTicks64() + PROBE_LIMIT_MS;
        pa_operation *request = nullptr;
        while (SDL_GetTicks64() < end) {
            const pa_context_state_t state = pa.context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                break;
            if (state == PA_CONTEXT_READY && request == nullptr)
                request = pa.context_get_server_info(context, probe_server_info, server);
            if (request != nullptr && pa.operation_get_state(request) != PA_OPERATION_RUNNING)
                break;
            if (pa.mainloop_iterate(loop, 0, nullptr) < 0)
                break;
            SDL_Delay(1);
        }
        if (request != nullptr)
            pa.operation_unref(request);
        pa.context_disconnect(context);
    }
    if (context != nullptr)
        pa.context_unref(context);
    if (loop != nullptr)
        pa.mainloop_free(loop);
    // The library stays loaded: SDL's PulseAudio driver loads the same copy.
}
