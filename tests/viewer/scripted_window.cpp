// Scripted platform: the window, the clock, timers and message queues.
//
// Scripted events wait in time order; when their time comes they join the posted or the input queue (or
// mark the window invalid, or make the program busy). GetMessageA brings the device up to the current
// time, takes a message in Windows' order (posted, input, paint, timer) and, only when none is due,
// moves the clock to the next event or timer expiry. The one window is of class "STATIC"; shown, it
// needs its first paint; a timer period below 10 ms is raised to 10 ms, as Windows does, unless
// config.timer_period_ticks sets the period the timer really has.
#include <strings.h>

#include "scripted_state.h"

// Runs a program's message loop on virtual time. The script calls put events into one array sorted
// by time, and GetMessageA loops over it: device up to date, due events in, one message out, or
// else the clock jumps ahead. DispatchMessageA then stands in for the window procedure, so closing
// and painting change the window's state there or in BeginPaint. All state sits in the shared
// `scripted` object; the handles are just addresses of the static objects here, compared but not
// read.
HWND__ scripted_window_object;
HDC__ scripted_window_dc_object;
HDC__ scripted_paint_dc_object;

namespace {

HINSTANCE__ instance_object;

// The count restarts with a call that passes the window check, so it is the 1,001st -1 in a row
// that aborts.
constexpr int64_t MAX_FAILED_RETRIEVALS = 1000;  // GetMessageA -1 results in a row before giving up

// lParam of a key message: repeat count 1; bit 29 set for a key pressed with Alt; bits 30, 31 for key-up.
constexpr LPARAM KEY_DOWN_LPARAM = 1;
constexpr LPARAM ALT_CONTEXT = LPARAM(1) << 29;
constexpr LPARAM KEY_UP_BITS = (LPARAM(1) << 30) | (LPARAM(1) << 31);

// Keeps the array sorted by time, which arrive_events and GetMessageA rely on: both look only at
// the entry at next_event to learn what comes next.
void add_event(int64_t time, ScriptedEventKind kind, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (scripted.event_count == SCRIPTED_EVENT_CAPACITY)
        scripted_abort("too many scripted events");
    // Insert after every event at the same or an earlier time, so equal times keep their order.
    int i = scripted.event_count++;
    // With times 5, 10, 10 stored, a new 7 moves both tens up and lands at index 1, while a new 10
    // moves nothing and lands at index 3.
    while (i > 0 && scripted.events[i - 1].time > time) {
        scripted.events[i] = scripted.events[i - 1];
        i--;
    }
    scripted.events[i] = {time, kind, message, wparam, lparam};
}

void queue_push(ScriptedMessageQueue *q, const ScriptedEvent &e)
{
    if (q->length == SCRIPTED_EVENT_CAPACITY)
        scripted_abort("message queue full");
    // The modulo wraps the ring: with head on the last slot and length 2, the new message goes to
    // slot 1.
    q->items[(q->head + q->length) % SCRIPTED_EVENT_CAPACITY] = {e.message, e.wparam, e.lparam};
    q->length++;
}

// Has no check for an empty queue; the caller must see length > 0 first, as deliver does.
ScriptedQueuedMessage queue_take(ScriptedMessageQueue *q)
{
    ScriptedQueuedMessage m = q->items[q->head];
    q->head = (q->head + 1) % SCRIPTED_EVENT_CAPACITY;
    q->length--;
    return m;
}

// Events whose time has come join the queues (or mark the window invalid, or let time pass).
void arrive_events(void)
{
    // The clock is read again on each pass because a busy event moves it. A busy span of 50
    // starting at 100 sets the time to 150, so an event at 120 arrives in this same call.
    while (scripted.next_event < scripted.event_count && scripted.events[scripted.next_event].time <= scripted.now) {
        const ScriptedEvent &e = scripted.events[scripted.next_event++];
        if (e.kind == SCRIPTED_EVENT_INVALIDATE) {
            // An invalidation that comes due before the window is created, or after it is
            // destroyed, is dropped.
            if (scripted.window.exists)
                scripted.window.invalid = true;
        } else if (e.kind == SCRIPTED_EVENT_BUSY) {
            // The span counts from the current time, not from the event's own time. The device
            // must catch up at once, since deliver may return a message before the loop in
            // GetMessageA advances it again.
            scripted.now += e.lparam;
            scripted_device_advance(scripted.now);
        } else {
            queue_push(e.kind == SCRIPTED_EVENT_POSTED ? &scripted.posted : &scripted.input, e);
        }
    }
}

void fill_message(LPMSG msg, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    msg->hwnd = window;
    msg->message = message;
    msg->wParam = wparam;
    msg->lParam = lparam;
    msg->time = static_cast<DWORD>(scripted.now / SCRIPTED_TICKS_PER_MS);
    msg->pt = {0, 0};
}

// The message that Windows would retrieve now, if any.
bool deliver(LPMSG msg)
{
    ScriptedWindow &w = scripted.window;
    HWND window = &scripted_window_object;
    if (scripted.posted.length > 0) {
        ScriptedQueuedMessage m = queue_take(&scripted.posted);
        // WM_QUIT belongs to no window, so DispatchMessageA would ignore it.
        fill_message(msg, m.message == WM_QUIT ? nullptr : window, m.message, m.wparam, m.lparam);
        return true;
    }
    if (scripted.input.length > 0) {
        ScriptedQueuedMessage m = queue_take(&scripted.input);
        fill_message(msg, window, m.message, m.wparam, m.lparam);
        return true;
    }
    // Retrieving WM_PAINT does not clear the flag. It comes again on each retrieval with both
    // queues empty, and holds back the timer, until BeginPaint or DispatchMessageA clears it.
    if (w.exists && w.shown && w.invalid) {
        fill_message(msg, window, WM_PAINT, 0, 0);
        return true;
    }
    // The expiry moves in whole periods past the present, which keeps the timer's phase. With the
    // expiry at 100, a period of 10 and the time at 125, it advances by (25 / 10 + 1) * 10 = 30 to
    // 130.
    if (w.exists && w.timer_active && scripted.now >= w.timer_next) {
        // Periods that passed unretrieved merge into this one message.
        w.timer_next += ((scripted.now - w.timer_next) / w.timer_period + 1) * w.timer_period;
        fill_message(msg, window, WM_TIMER, w.timer_id, 0);
        return true;
    }
    return false;
}

// `created` stays set, so no second window can be made. Messages already queued are discarded, a
// waiting WM_QUIT included, but script events still to come join the queues as before.
void window_destroy(void)
{
    ScriptedWindow &w = scripted.window;
    w.exists = false;
    w.shown = false;
    w.invalid = false;
    w.timer_active = false;
    w.focus = nullptr;
    scripted.posted.length = 0;
    scripted.input.length = 0;
}

}  // namespace

// Returns -1 for a window that is not valid, 0 for WM_QUIT and 1 for other messages. The message
// filters are logged but select nothing, and hWnd is only checked for validity.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_GetMessageA, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
    // Restarts the allowance that waveInAddBuffer counts against.
    scripted.device.adds_since_message = 0;
    ScriptedWindow &w = scripted.window;
    // This check comes before the queues, so a program that passes its destroyed window's handle
    // gets -1 even when WM_QUIT is waiting.
    if (hWnd != nullptr && !scripted_window_valid(hWnd)) {
        // ERROR_INVALID_WINDOW_HANDLE, at once and for ever.
        if (++w.failed_retrievals > MAX_FAILED_RETRIEVALS)
            scripted_abort("the program keeps calling GetMessageA after it returned -1");
        return scripted_log_result<BOOL>(call, -1, true);
    }
    w.failed_retrievals = 0;
    int64_t limit = scripted_time_limit();
    for (;;) {
        // The device goes first so that blocks filled by now are already handed back when the
        // program receives its message. This repeats after each clock jump.
        scripted_device_advance(scripted.now);
        arrive_events();
        if (deliver(lpMsg)) {
            call->message = lpMsg->message;
            call->time = scripted.now;
            return scripted_log_result<BOOL>(call, lpMsg->message == WM_QUIT ? 0 : 1, false);
        }
        // Due events have been consumed and a due timer would have been delivered, so both
        // candidates lie after the current time: the clock cannot run backwards or stand still.
        // Device progress alone wakes nobody.
        int64_t next = INT64_MAX;
        if (scripted.next_event < scripted.event_count)
            next = scripted.events[scripted.next_event].time;
        if (w.exists && w.timer_active && w.timer_next < next)
            next = w.timer_next;
        if (next == INT64_MAX)
            scripted_abort("GetMessageA would wait for ever: the script has run out and no timer is set");
        if (next > limit)
            scripted_abort("GetMessageA passed the time limit: the program did not end when the script expected");
        scripted.now = next;
    }
}

// WM_CLOSE destroys the window without posting WM_QUIT, so the loop ends only if the program
// notices or the script sends a quit. A WM_PAINT dispatched without BeginPaint still validates the
// window, which stops it from repeating.
LRESULT DispatchMessageA(const MSG *lpMsg)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_DispatchMessageA, lpMsg);
    if (lpMsg == nullptr)
        return 0;
    call->message = lpMsg->message;
    // The STATIC class's default handling of what reaches it.
    if (scripted_window_valid(lpMsg->hwnd)) {
        if (lpMsg->message == WM_CLOSE)
            window_destroy();
        else if (lpMsg->message == WM_PAINT)
            scripted.window.invalid = false;
    }
    return 0;
}

// ---- the script ----

void scripted_key_down(int64_t time, WPARAM virtual_key)
{
    add_event(time, SCRIPTED_EVENT_INPUT, WM_KEYDOWN, virtual_key, KEY_DOWN_LPARAM);
}
void scripted_key_up(int64_t time, WPARAM virtual_key)
{
    add_event(time, SCRIPTED_EVENT_INPUT, WM_KEYUP, virtual_key, KEY_DOWN_LPARAM | KEY_UP_BITS);
}
void scripted_sys_key_down(int64_t time, WPARAM virtual_key)
{
    add_event(time, SCRIPTED_EVENT_INPUT, WM_SYSKEYDOWN, virtual_key, KEY_DOWN_LPARAM | ALT_CONTEXT);
}
void scripted_sys_key_up(int64_t time, WPARAM virtual_key)
{
    // All bits together: 1, bit 29 and bits 30 and 31 give 0xE0000001 in the low 32 bits.
    add_event(time, SCRIPTED_EVENT_INPUT, WM_SYSKEYUP, virtual_key, KEY_DOWN_LPARAM | ALT_CONTEXT | KEY_UP_BITS);
}
void scripted_input(int64_t time, UINT message, WPARAM wparam, LPARAM lparam)
{
    add_event(time, SCRIPTED_EVENT_INPUT, message, wparam, lparam);
}
void scripted_post(int64_t time, UINT message, WPARAM wparam, LPARAM lparam)
{
    add_event(time, SCRIPTED_EVENT_POSTED, message, wparam, lparam);
}
void scripted_close_request(int64_t time)
{
    add_event(time, SCRIPTED_EVENT_POSTED, WM_CLOSE, 0, 0);
}
void scripted_quit(int64_t time)
{
    add_event(time, SCRIPTED_EVENT_POSTED, WM_QUIT, 0, 0);
}
// Queues no message; several invalidations before a paint merge into one WM_PAINT.
void scripted_invalidate(int64_t time)
{
    add_event(time, SCRIPTED_EVENT_INVALIDATE, 0, 0, 0);
}
// The duration, in ticks, travels in the event's lparam, where arrive_events picks it up.
void scripted_busy(int64_t time, int64_t duration)
{
    add_event(time, SCRIPTED_EVENT_BUSY, 0, 0, static_cast<LPARAM>(duration));
}

// ---- the window and its drawing contexts ----

bool scripted_window_valid(HWND window)
{
    // The address stays the same after destruction, so comparing it is not enough.
    return window == &scripted_window_object && scripted.window.exists;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_GetModuleHandleA, lpModuleName);
    return scripted_log_result<HMODULE>(call, lpModuleName == nullptr ? &instance_object : nullptr, false);
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                     int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_CreateWindowExA, dwExStyle, lpClassName, lpWindowName, dwStyle, X,
                                           Y, nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
    HWND result = nullptr;
    // The new window is hidden whatever dwStyle says; only ShowWindow makes it visible. The null
    // test must precede the string comparison.
    if (!scripted_failing(SCRIPTED_CreateWindowExA) && !scripted.window.created && lpClassName != nullptr &&
        strcasecmp(lpClassName, "STATIC") == 0) {
        scripted.window.created = true;
        scripted.window.exists = true;
        result = &scripted_window_object;
    }
    return scripted_log_result(call, result, result == nullptr);
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_ShowWindow, hWnd, nCmdShow);
    BOOL was_visible = FALSE;
    if (scripted_window_valid(hWnd)) {
        was_visible = scripted.window.shown ? TRUE : FALSE;
        scripted.window.shown = nCmdShow != 0;
        // Showing a window that is already visible asks for no new paint.
        if (scripted.window.shown && !was_visible)
            scripted.window.invalid = true;  // a window that appears needs its first paint
    }
    return scripted_log_result(call, was_visible, false);
}

// An invalid handle leaves the focus where it was and returns null.
HWND SetFocus(HWND hWnd)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_SetFocus, hWnd);
    HWND previous = scripted.window.focus;
    if (hWnd == nullptr || scripted_window_valid(hWnd))
        scripted.window.focus = hWnd;
    else
        previous = nullptr;
    return scripted_log_result(call, previous, false);
}

// There is a single timer: another call replaces its id and period and restarts the wait. The
// callback is logged but not called, as expiry arrives only as WM_TIMER.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_SetTimer, hWnd, nIDEvent, uElapse, lpTimerFunc);
    UINT_PTR result = 0;
    if (scripted_window_valid(hWnd)) {
        ScriptedWindow &w = scripted.window;
        UINT elapse = uElapse < 10 ? 10 : uElapse;
        w.timer_active = true;
        w.timer_id = nIDEvent;
        // The configured period is in ticks and bypasses the 10 ms minimum. Otherwise uElapse 1
        // becomes 10 ms, which is 441,000 ticks at 44,100 ticks per millisecond.
        w.timer_period = scripted.config.timer_period_ticks != 0 ? scripted.config.timer_period_ticks
                                                                 : static_cast<int64_t>(elapse) * SCRIPTED_TICKS_PER_MS;
        w.timer_next = scripted.now + w.timer_period;
        result = 1;
    }
    return scripted_log_result(call, result, false);
}

BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_InvalidateRect, hWnd, lpRect, bErase);
    BOOL result = FALSE;
    if (scripted_window_valid(hWnd)) {
        // Works on a hidden window too; the WM_PAINT then waits until it is shown. The rectangle
        // is not kept, and BeginPaint reports the whole client area.
        scripted.window.invalid = true;
        result = TRUE;
    }
    return scripted_log_result(call, result, false);
}

HDC GetDC(HWND hWnd)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_GetDC, hWnd);
    HDC result = nullptr;
    // Hands out the same object each time, distinct from the paint context, so drawing inside and
    // outside a paint can be told apart.
    if (!scripted_failing(SCRIPTED_GetDC) && scripted_window_valid(hWnd))
        result = &scripted_window_dc_object;
    return scripted_log_result(call, result, result == nullptr);
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_BeginPaint, hWnd, lpPaint);
    HDC result = nullptr;
    if (scripted_window_valid(hWnd) && lpPaint != nullptr) {
        *lpPaint = {};
        lpPaint->hdc = &scripted_paint_dc_object;
        lpPaint->rcPaint = {0, 0, scripted.config.client_width, scripted.config.client_height};
        // Validation happens here, not in EndPaint, so an invalidation made while painting
        // survives and brings another WM_PAINT.
        scripted.window.invalid = false;
        result = &scripted_paint_dc_object;
    }
    return scripted_log_result(call, result, false);
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_EndPaint, hWnd, lpPaint);
    return scripted_log_result<BOOL>(call, TRUE, false);
}

// ---- the test's side ----

HWND scripted_window(void)
{
    // Tests `created`, not `exists`, so a test can still get the handle after the window is
    // destroyed.
    return scripted.window.created ? &scripted_window_object : nullptr;
}
bool scripted_window_exists(void)
{
    return scripted.window.exists;
}
bool scripted_window_invalid(void)
{
    return scripted.window.invalid;
}
HDC scripted_window_dc(void)
{
    return &scripted_window_dc_object;
}
HDC scripted_paint_dc(void)
{
    return &scripted_paint_dc_object;
}
HINSTANCE scripted_instance(void)
{
    return &instance_object;
}
