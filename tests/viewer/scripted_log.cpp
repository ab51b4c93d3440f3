// Scripted platform: the call log, the counters, injected failures, the reset and the clock's limit.
//
// Every call is counted per function; with config.log_calls it is also recorded in full, up to
// SCRIPTED_LOG_CAPACITY calls, and only counted after that. Nothing is allocated.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scripted_state.h"

ScriptedState scripted;

namespace {

// Virtual time allowed after the last scripted event or stall, 60 seconds, when the test sets no
// limit of its own.
constexpr int64_t DEFAULT_GRACE = 60 * SCRIPTED_TICKS_PER_SECOND;

ScriptedCall call_log[SCRIPTED_LOG_CAPACITY];
ScriptedCall unlogged_call;  // the record filled for a call that is not kept

const char *const FUNCTION_NAMES[SCRIPTED_FUNCTION_COUNT] = {
    "waveInOpen",  "waveInReset",      "waveInPrepareHeader", "waveInAddBuffer",    "waveInStart",
    "waveInClose", "GetModuleHandleA", "CreateWindowExA",     "ShowWindow",         "SetFocus",
    "SetTimer",    "GetMessageA",      "DispatchMessageA",    "InvalidateRect",     "GetDC",
    "BeginPaint",  "EndPaint",         "CreateDIBSection",    "CreateCompatibleDC", "SelectObject",
    "BitBlt",      "waveInGetNumDevs", "waveInGetDevCapsA",
};

}  // namespace

[[noreturn]] void scripted_abort(const char *why)
{
    std::fprintf(stderr, "scripted platform: %s (virtual time %lld ticks = %.3f s)\n", why,
                 static_cast<long long>(scripted.now),
                 static_cast<double>(scripted.now) / static_cast<double>(SCRIPTED_TICKS_PER_SECOND));
    std::abort();
}

// Counting comes first because scripted_failing derives the call's index from the count. The
// scratch record is shared, so the next unlogged call overwrites it.
ScriptedCall *scripted_log_begin(ScriptedFunction function)
{
    scripted.counts[function]++;
    ScriptedCall *call = &unlogged_call;
    if (scripted.config.log_calls && scripted.log_length < SCRIPTED_LOG_CAPACITY)
        call = &call_log[scripted.log_length++];
    else
        scripted.log_dropped++;
    // Records keep their contents across scripted_reset, which does not touch call_log, so old
    // fields must be cleared here.
    std::memset(call, 0, sizeof *call);
    call->time = scripted.now;
    call->function = function;
    return call;
}

// Must run after scripted_log_begin for the same call. With first 2 and count 1, the third call
// has index 2 and fails; the fourth has index 3 and succeeds. A negative count has no end.
bool scripted_failing(ScriptedFunction function)
{
    const ScriptedFailure &f = scripted.failures[function];
    if (!f.set)
        return false;
    int64_t index = scripted.counts[function] - 1;
    return index >= f.first && (f.count < 0 || index < f.first + f.count);
}

int64_t scripted_time_limit(void)
{
    if (scripted.config.time_limit != 0)
        return scripted.config.time_limit;
    // Takes the last event's time as the latest, which relies on events being sorted by time.
    // Stalls are scanned in full. A last event at 5 s and a stall ending at 8 s give a limit of 68
    // s.
    int64_t last = scripted.event_count > 0 ? scripted.events[scripted.event_count - 1].time : 0;
    for (int i = 0; i < scripted.stall_count; i++)
        if (scripted.stalls[i].to > last)
            last = scripted.stalls[i].to;
    return last + DEFAULT_GRACE;
}

// ---- the test's side ----

const char *scripted_function_name(ScriptedFunction function)
{
    return function >= 0 && function < SCRIPTED_FUNCTION_COUNT ? FUNCTION_NAMES[function] : "?";
}

ScriptedConfig scripted_default_config(void)
{
    ScriptedConfig c = {};
    c.log_calls = true;
    c.copy_blits = true;
    c.client_width = 1020;
    c.client_height = 489;
    return c;
}

// Clears failures, events and stalls too, so a test must script them after this call. The GDI
// reset comes last because it reads the copied configuration.
void scripted_reset(const ScriptedConfig *config)
{
    std::memset(&scripted, 0, sizeof scripted);
    scripted.config = *config;
    if (scripted.config.client_width < 0 || scripted.config.client_width > SCRIPTED_SURFACE_MAX_WIDTH ||
        scripted.config.client_height < 0 || scripted.config.client_height > SCRIPTED_SURFACE_MAX_HEIGHT)
        scripted_abort("client area larger than the surface");
    // Zero would be a valid time, so -1 stands for no loss yet.
    scripted.device.first_loss_time = -1;
    scripted_gdi_reset();
}

void scripted_fail(ScriptedFunction function, int64_t first, int64_t count, MMRESULT result)
{
    scripted.failures[function] = {first, count, result, true};
}

int64_t scripted_now(void)
{
    return scripted.now;
}
int64_t scripted_count(ScriptedFunction function)
{
    return scripted.counts[function];
}
int64_t scripted_error_count(ScriptedFunction function)
{
    return scripted.errors[function];
}
int64_t scripted_call_count(void)
{
    return scripted.log_length;
}
int64_t scripted_calls_dropped(void)
{
    return scripted.log_dropped;
}
const ScriptedCall *scripted_call(int64_t index)
{
    // An index out of range gives this blank record instead of null. Its function value is outside
    // the name table, so scripted_function_name returns "?" for it.
    static ScriptedCall none;
    none = {};
    none.function = SCRIPTED_FUNCTION_COUNT;
    return index >= 0 && index < scripted.log_length ? &call_log[index] : &none;
}
// Passing the previous result plus one finds the next match. Calls that were counted but not
// recorded cannot be found.
int64_t scripted_find_call(ScriptedFunction function, int64_t from)
{
    for (int64_t i = from < 0 ? 0 : from; i < scripted.log_length; i++)
        if (call_log[i].function == function)
            return i;
    return -1;
}
