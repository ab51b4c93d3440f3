// The scripted platform's private state, shared by its files and by nothing else:
//   scripted_wave_in.cpp   the wave-input device on the virtual clock and the waveIn calls on it
//   scripted_window.cpp    the script, the clock, the message queues and the timer; the window calls and
//                          its drawing contexts (GetDC, BeginPaint, EndPaint)
//   scripted_gdi.cpp       DIB section, memory contexts, BitBlt and the client surface
//   scripted_log.cpp       the call log, counters, injected failures, the reset and the clock's limit
// All of it is one record, `scripted`, plus the large fixed stores each file keeps to itself. Handles
// are the addresses of the records below; only their addresses matter.
#pragma once

#include <cstdint>
#include <type_traits>

#include "scripted_platform.h"

struct HWND__ {
    int unused;
};
struct HDC__ {
    HBITMAP selected;  // memory contexts: the bitmap selected into it
};
struct HBITMAP__ {
    int unused;
};
struct HINSTANCE__ {
    int unused;
};
struct HWAVEIN__ {
    int unused;
};

constexpr int SCRIPTED_MEMORY_DC_CAPACITY = 8;

enum ScriptedEventKind { SCRIPTED_EVENT_POSTED, SCRIPTED_EVENT_INPUT, SCRIPTED_EVENT_INVALIDATE, SCRIPTED_EVENT_BUSY };

struct ScriptedEvent {
    int64_t time;
    ScriptedEventKind kind;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;  // EVENT_BUSY: the duration in ticks
};

struct ScriptedQueuedMessage {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// A fixed ring of messages waiting for retrieval.
struct ScriptedMessageQueue {
    ScriptedQueuedMessage items[SCRIPTED_EVENT_CAPACITY];
    int head;
    int length;
};

struct ScriptedStallSpan {
    int64_t from;
    int64_t to;
    ScriptedStall kind;
};

struct ScriptedFailure {
    int64_t first;
    int64_t count;  // -1: no end
    MMRESULT result;
    bool set;
};

struct ScriptedDevice {
    bool open;
    bool started;
    WAVEFORMATEX format;
    WAVEHDR *queue[SCRIPTED_QUEUE_CAPACITY];  // ring, in the order queued
    int queue_head;
    int queue_length;
    int64_t head_filled;  // frames written into the head block so far
    int64_t head_first_frame;
    WAVEHDR *held[SCRIPTED_QUEUE_CAPACITY];  // filled during a hold, not yet handed back
    int held_count;
    int64_t device_ticks;  // ticks of progress since waveInStart, pauses excluded
    int64_t last_update;   // virtual time up to which the device has been advanced
    int64_t stream_frame;  // frames arrived since waveInStart
    int64_t blocks_filled;
    int64_t blocks_handed_back;
    int64_t frames_lost;
    int64_t first_loss_time;
    int64_t adds_since_message;
};

struct ScriptedWindow {
    bool created;
    bool exists;
    bool shown;
    bool invalid;
    HWND focus;
    bool timer_active;
    UINT_PTR timer_id;
    int64_t timer_period;
    int64_t timer_next;
    int64_t failed_retrievals;
};

struct ScriptedGdi {
    bool dib_created;
    BITMAPINFO dib_info;
    int dib_width;
    int dib_height;
    bool dib_bottom_up;
    int memory_dc_count;
};

struct ScriptedState {
    ScriptedConfig config;
    int64_t now;
    int64_t counts[SCRIPTED_FUNCTION_COUNT];
    int64_t errors[SCRIPTED_FUNCTION_COUNT];
    ScriptedFailure failures[SCRIPTED_FUNCTION_COUNT];
    int64_t log_length;
    int64_t log_dropped;
    ScriptedEvent events[SCRIPTED_EVENT_CAPACITY];
    int event_count;
    int next_event;
    ScriptedStallSpan stalls[SCRIPTED_STALL_CAPACITY];
    int stall_count;
    ScriptedMessageQueue posted;
    ScriptedMessageQueue input;
    ScriptedDevice device;
    ScriptedWindow window;
    ScriptedGdi gdi;
};

extern ScriptedState scripted;
extern HWND__ scripted_window_object;
extern HDC__ scripted_window_dc_object;
extern HDC__ scripted_paint_dc_object;

// ---- the call log (scripted_log.cpp) ----

[[noreturn]] void scripted_abort(const char *why);
// Counts the call and gives the record to fill: the next log entry, or a scratch record.
ScriptedCall *scripted_log_begin(ScriptedFunction function);

inline void scripted_log_arg(ScriptedCall *call, const char *text)
{
    int i = call->argc++;
    call->arg[i] = reinterpret_cast<intptr_t>(text);
    for (int k = 0; text != nullptr && k < SCRIPTED_TEXT_BYTES - 1 && text[k] != '\0'; k++)
        call->text[i][k] = text[k];
}

template <class T> void scripted_log_arg(ScriptedCall *call, T value)
{
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T>, "arguments are handles, pointers or integers");
    if constexpr (std::is_pointer_v<T>)
        call->arg[call->argc++] = reinterpret_cast<intptr_t>(value);
    else
        call->arg[call->argc++] = static_cast<intptr_t>(value);
}

// Counts the call and records its arguments, in the order given: the function's parameter order.
template <class... Args> ScriptedCall *scripted_log_call(ScriptedFunction function, Args... args)
{
    static_assert(sizeof...(Args) <= SCRIPTED_MAX_ARGS, "more arguments than the record holds");
    ScriptedCall *call = scripted_log_begin(function);
    (scripted_log_arg(call, args), ...);
    return call;
}

// Stores the result and counts it as an error when it is one; returns the result.
template <class T> T scripted_log_result(ScriptedCall *call, T result, bool error)
{
    if constexpr (std::is_pointer_v<T>)
        call->result = reinterpret_cast<intptr_t>(result);
    else
        call->result = static_cast<intptr_t>(result);
    if (error)
        scripted.errors[call->function]++;
    return result;
}

// Whether this call (counted already) is one that the test asked to fail.
bool scripted_failing(ScriptedFunction function);
// When GetMessageA must give up waiting: config.time_limit, or the last scripted event + 60 s.
int64_t scripted_time_limit(void);

// ---- the device (scripted_wave_in.cpp) ----

// Brings the device up to virtual time t: frames arrive, blocks fill and are handed back, stalls apply.
void scripted_device_advance(int64_t t);

// ---- the window and its messages (scripted_window.cpp) ----

bool scripted_window_valid(HWND window);

// ---- GDI (scripted_gdi.cpp) ----

void scripted_gdi_reset(void);
