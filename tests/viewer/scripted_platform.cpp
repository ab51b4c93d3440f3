// Scripted platform: the Win32 subset on a virtual clock, for tests (see scripted_platform.h).
//
// All state is in one private record, `scripted`, plus three large static stores (the call log, the DIB's
// memory and the client surface). Nothing is allocated. The device's progress is computed lazily: each
// GetMessageA first brings the device up to the current virtual time (device_advance), then looks for a
// message in Windows' order, and only when none is due moves the clock to the next scripted event or
// timer expiry.
#include "scripted_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The handles' private records. Only their addresses matter.
struct HWND__ {
    int unused;
};
struct HDC__ {
    HBITMAP selected;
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

namespace {

// Contexts are not given back, so this bounds how many CreateCompatibleDC can make between two
// resets.
constexpr int MEMORY_DC_CAPACITY = 8;
constexpr int64_t MAX_FAILED_RETRIEVALS = 1000;     // GetMessageA -1 results in a row before giving up
constexpr int64_t MAX_ADDS_PER_MESSAGE = 1000;      // waveInAddBuffer calls between two GetMessageA calls
constexpr int64_t DEFAULT_GRACE = 60 * SCRIPTED_TICKS_PER_SECOND;

// EVENT_POSTED and EVENT_INPUT become messages in their own queues, EVENT_INVALIDATE marks the
// window for painting, and EVENT_BUSY moves the clock without giving the program a message.
enum EventKind { EVENT_POSTED, EVENT_INPUT, EVENT_INVALIDATE, EVENT_BUSY };

// The payload depends on the kind: EVENT_BUSY carries its duration in lparam, and EVENT_INVALIDATE
// uses none of the message fields.
struct Event {
    int64_t time;
    EventKind kind;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct QueuedMessage {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// A fixed ring of messages waiting for retrieval.
struct MessageQueue {
    QueuedMessage items[SCRIPTED_EVENT_CAPACITY];
    // Index of the oldest message. New ones go to (head + length) modulo the capacity, so emptying
    // the ring needs length set to 0 and nothing else.
    int head;
    int length;
};

// Covers the half-open span from <= t < to, so a stall that ends at a given time no longer applies
// at that time. Stalls may overlap; stall_at decides which one counts.
struct Stall {
    int64_t from;
    int64_t to;
    bool keep_recording;
};

// The span is in zero-based call indices of one function. The result code is used by the wave
// calls; the window and drawing calls that can be made to fail return null instead.
struct Failure {
    int64_t first;
    int64_t count;    // -1: no end
    MMRESULT result;
    bool set;
};

struct Device {
    bool open;
    bool started;
    WAVEFORMATEX format;
    WAVEHDR *queue[SCRIPTED_QUEUE_CAPACITY];   // ring, in the order queued
    int queue_head;
    int queue_length;
    int64_t head_filled;                       // frames written into the head block so far
    // Stream position of the head block's first frame, passed to the fill callback so that it can
    // generate samples continuous across blocks and gaps.
    int64_t head_first_frame;
    WAVEHDR *held[SCRIPTED_QUEUE_CAPACITY];    // filled during a keep-recording stall, not yet handed back
    int held_count;
    int64_t device_ticks;                      // ticks of progress since waveInStart, stalls excluded
    int64_t last_update;                       // virtual time up to which the device has been advanced
    int64_t stream_frame;                      // frames arrived since waveInStart
    int64_t blocks_filled;
    int64_t blocks_handed_back;
    int64_t frames_lost;
    // Virtual time at which the first lost frame had fully arrived, or -1 while nothing has been
    // lost.
    int64_t first_loss_time;
    // Set back to 0 by each GetMessageA call. It catches a program that keeps requeueing blocks in
    // a loop in which virtual time stands still.
    int64_t adds_since_message;
};

// created stays true after the window is destroyed while exists goes false, so the handle can
// still be reported and a second CreateWindowExA is refused.
struct Window {
    bool created;
    bool exists;
    bool shown;
    bool invalid;
    HWND focus;
    bool timer_active;
    UINT_PTR timer_id;
    // In ticks and at least 1 when set from uElapse, because SetTimer raises short periods.
    // deliver divides by it.
    int64_t timer_period;
    // Virtual time of the next WM_TIMER. After a delivery it lies beyond the current time, which
    // lets GetMessageA use it as the next moment to jump to.
    int64_t timer_next;
    int64_t failed_retrievals;
};

struct Gdi {
    bool dib_created;
    BITMAPINFO dib_info;
    int dib_width;
    int dib_height;
    bool dib_bottom_up;
    int memory_dc_count;
};

// All zero is the starting state, so scripted_reset can clear the record with memset.
// first_loss_time is the field that then needs another value.
struct State {
    ScriptedConfig config;
    int64_t now;
    int64_t counts[SCRIPTED_FUNCTION_COUNT];
    int64_t errors[SCRIPTED_FUNCTION_COUNT];
    Failure failures[SCRIPTED_FUNCTION_COUNT];
    int64_t log_length;
    int64_t log_dropped;
    Event events[SCRIPTED_EVENT_CAPACITY];
    int event_count;
    int next_event;
    Stall stalls[SCRIPTED_STALL_CAPACITY];
    int stall_count;
    MessageQueue posted;
    MessageQueue input;
    Device device;
    Window window;
    Gdi gdi;
};

State scripted;
ScriptedCall call_log[SCRIPTED_LOG_CAPACITY];
ScriptedCall unlogged_call;     // the record filled for a call that is not kept
uint32_t dib_memory[SCRIPTED_SURFACE_MAX_WIDTH * SCRIPTED_SURFACE_MAX_HEIGHT];
uint32_t surface[SCRIPTED_SURFACE_MAX_WIDTH * SCRIPTED_SURFACE_MAX_HEIGHT];

HWND__ window_object;
HDC__ window_dc_object;
HDC__ paint_dc_object;
HDC__ memory_dc_objects[MEMORY_DC_CAPACITY];
HBITMAP__ dib_object;
HBITMAP__ stock_bitmap_object;    // what a new memory context holds before SelectObject
HINSTANCE__ instance_object;
HWAVEIN__ wave_object;

const char *const FUNCTION_NAMES[SCRIPTED_FUNCTION_COUNT] = {
    "waveInOpen",   "waveInReset",      "waveInPrepareHeader", "waveInAddBuffer",    "waveInStart",
    "waveInClose",  "GetModuleHandleA", "CreateWindowExA",     "ShowWindow",         "SetFocus",
    "SetTimer",     "GetMessageA",      "DispatchMessageA",    "InvalidateRect",     "GetDC",
    "BeginPaint",   "EndPaint",         "CreateDIBSection",    "CreateCompatibleDC", "SelectObject",
    "BitBlt",
};

// Ends the whole test process, because the program under test may sit in a loop that would not
// return control to the test.
[[noreturn]] void fail_loudly(const char *why)
{
    std::fprintf(stderr, "scripted platform: %s (virtual time %lld ticks = %.3f s)\n", why,
                 static_cast<long long>(scripted.now),
                 static_cast<double>(scripted.now) / static_cast<double>(SCRIPTED_TICKS_PER_SECOND));
    std::abort();
}

// Counts the call and gives the record to fill: the next log entry, or a scratch record.
ScriptedCall *log_begin(ScriptedFunction function)
{
    // The count must rise before failing() is asked, since that takes the current call's index
    // from it.
    scripted.counts[function]++;
    ScriptedCall *call = &unlogged_call;
    if (scripted.config.log_calls && scripted.log_length < SCRIPTED_LOG_CAPACITY)
        call = &call_log[scripted.log_length++];
    else
        scripted.log_dropped++;
    // The log array survives scripted_reset, so an entry may still hold a call from an earlier
    // run.
    std::memset(call, 0, sizeof *call);
    call->time = scripted.now;
    call->function = function;
    return call;
}

// Leaves the last byte untouched. The record was zeroed by log_begin, so text that is cut off
// still ends in a null, and a null source leaves an empty string.
void copy_text(char *to, const char *from)
{
    if (from == nullptr)
        return;
    std::strncpy(to, from, sizeof(ScriptedCall::text[0]) - 1);
}

intptr_t as_int(const void *p)
{
    return reinterpret_cast<intptr_t>(p);
}

// Stores the result in the record and counts it as an error when it is one.
intptr_t finish(ScriptedCall *call, intptr_t result, bool error)
{
    call->result = result;
    if (error)
        scripted.errors[call->function]++;
    return result;
}

// Whether this call (counted already) is one that the test asked to fail.
bool failing(ScriptedFunction function)
{
    const Failure &f = scripted.failures[function];
    if (!f.set)
        return false;
    // The call being decided is already in the count, so its zero-based index is one less. With
    // first 2 and count 2, the third and fourth calls fail.
    int64_t index = scripted.counts[function] - 1;
    return index >= f.first && (f.count < 0 || index < f.first + f.count);
}

int64_t time_limit(void)
{
    if (scripted.config.time_limit != 0)
        return scripted.config.time_limit;
    // Events are kept sorted by add_event, so the last one has the latest time; stalls are in the
    // order added and need the scan. A last event at 5 s and a stall ending at 8 s give 68 s.
    int64_t last = scripted.event_count > 0 ? scripted.events[scripted.event_count - 1].time : 0;
    for (int i = 0; i < scripted.stall_count; i++)
        if (scripted.stalls[i].to > last)
            last = scripted.stalls[i].to;
    return last + DEFAULT_GRACE;
}

// ---- wave input ----

bool valid_wave(HWAVEIN handle)
{
    // The handle's address is the same for every opening, so the open flag is what makes a handle
    // invalid after waveInClose.
    return handle == &wave_object && scripted.device.open;
}

// The first checks of every call on an open device: an injected failure, then the handle.
MMRESULT wave_call_result(ScriptedFunction function, HWAVEIN handle)
{
    // The injected result wins over the handle check, so a test can ask for a particular error
    // whatever handle the program passes.
    if (failing(function))
        return scripted.failures[function].result;
    return valid_wave(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

// Searches both the ring and the blocks held by a keep-recording stall, since a held block has
// left the ring but still belongs to the device.
bool in_queue(const WAVEHDR *header)
{
    const Device &d = scripted.device;
    for (int i = 0; i < d.queue_length; i++)
        if (d.queue[(d.queue_head + i) % SCRIPTED_QUEUE_CAPACITY] == header)
            return true;
    for (int i = 0; i < d.held_count; i++)
        if (d.held[i] == header)
            return true;
    return false;
}

// The header checks of waveInPrepareHeader and waveInAddBuffer (the latter also wants it prepared).
MMRESULT header_result(const WAVEHDR *pwh, UINT cbwh, bool must_be_prepared)
{
    if (pwh == nullptr || cbwh != sizeof(WAVEHDR) || pwh->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    if (must_be_prepared && (pwh->dwFlags & WHDR_PREPARED) == 0)
        return WAVERR_UNPREPARED;
    // Checks the address as well as the flag, so a program that rewrites dwFlags on a queued
    // header still cannot queue the same block twice.
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0 || in_queue(pwh))
        return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

// The queue must not be empty. Clearing head_filled here makes the next block start from frame 0,
// so a caller that needs the old fill level has to read it first.
WAVEHDR *queue_pop(void)
{
    Device &d = scripted.device;
    WAVEHDR *header = d.queue[d.queue_head];
    d.queue_head = (d.queue_head + 1) % SCRIPTED_QUEUE_CAPACITY;
    d.queue_length--;
    d.head_filled = 0;
    return header;
}

void hand_back(WAVEHDR *header, DWORD recorded)
{
    // WHDR_PREPARED and other flags are left as they are, so the program can queue the block again
    // without preparing it a second time.
    header->dwBytesRecorded = recorded;
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
}

int64_t block_frames(const WAVEHDR *header)
{
    // A frame is two 16-bit channels, 4 bytes, the one format waveInOpen accepts. A buffer of 8192
    // bytes holds 2048 frames, and odd bytes at the end do not count.
    return header->dwBufferLength / 4;
}

// The head block is full: write its samples and hand it back (or hold it during a keep-recording stall).
void complete_head(bool holding)
{
    Device &d = scripted.device;
    int64_t first_frame = d.head_first_frame;
    WAVEHDR *header = queue_pop();
    uint8_t *data = reinterpret_cast<uint8_t *>(header->lpData);
    // The callback gets the zero-based block number and first frame, with the whole buffer to
    // fill. Without a callback the block is silence.
    if (scripted.config.fill != nullptr)
        scripted.config.fill(scripted.config.fill_context, d.blocks_filled, first_frame, data,
                             header->dwBufferLength);
    else
        std::memset(data, 0, header->dwBufferLength);
    d.blocks_filled++;
    if (holding) {
        // With partial progress enabled, a held block shows its full byte count although WHDR_DONE
        // is not set yet, so the program sees a full buffer that has not been returned.
        if (scripted.config.partial_step_bytes != 0)
            header->dwBytesRecorded = header->dwBufferLength;
        d.held[d.held_count++] = header;
        return;
    }
    hand_back(header, header->dwBufferLength);
    d.blocks_handed_back++;
}

// Returns held blocks in the order they were filled, so the program sees them finish in stream
// order.
void release_held(void)
{
    Device &d = scripted.device;
    for (int i = 0; i < d.held_count; i++) {
        hand_back(d.held[i], d.held[i]->dwBufferLength);
        d.blocks_handed_back++;
    }
    d.held_count = 0;
}

// Frames arriving one after another: into the head block, or lost while the queue is empty.
// segment_start and ticks_at_start place each frame in virtual time, for the first loss.
void device_consume(int64_t frames, bool holding, int64_t segment_start, int64_t ticks_at_start)
{
    Device &d = scripted.device;
    while (frames > 0) {
        if (d.queue_length == 0) {
            // Frame n is complete (n + 1) frame times into the device's progress. If a frame took
            // 10 ticks, a segment starting at time 500 with 95 ticks done and 9 frames arrived
            // would complete the next frame at 500 + 100 - 95 = 505.
            if (d.first_loss_time < 0)
                d.first_loss_time = segment_start + (d.stream_frame + 1) * SCRIPTED_TICKS_PER_FRAME - ticks_at_start;
            d.frames_lost += frames;
            d.stream_frame += frames;
            return;
        }
        int64_t capacity = block_frames(d.queue[d.queue_head]);
        // Fixed when the first frame lands, not when the block is queued, because frames may have
        // passed or been lost in between.
        if (d.head_filled == 0)
            d.head_first_frame = d.stream_frame;
        // Takes no more than fits in the head block. With 100 of 256 frames filled and 300
        // arriving, 156 finish this block and 144 go on to the next.
        int64_t take = capacity - d.head_filled < frames ? capacity - d.head_filled : frames;
        d.head_filled += take;
        d.stream_frame += take;
        frames -= take;
        // A block shorter than one frame has capacity 0 and completes at once without taking a
        // frame, so it cannot hold up the loop.
        if (d.head_filled >= capacity)
            complete_head(holding);
    }
}

// The stall covering time t, if any: 1 = paused, 2 = keep recording; *end is where it ends. Pauses win.
int stall_at(int64_t t, int64_t *end)
{
    int kind = 0;
    for (int i = 0; i < scripted.stall_count; i++) {
        const Stall &s = scripted.stalls[i];
        if (t >= s.from && t < s.to) {
            int k = s.keep_recording ? 2 : 1;
            // The smaller kind wins, so a pause overrides keep-recording. Between stalls of the
            // same kind the earlier end is kept; *end is compared only after an earlier match has
            // set it.
            if (kind == 0 || k < kind || (k == kind && s.to < *end)) {
                kind = k;
                *end = s.to;
            }
        }
    }
    return kind;
}

// Looks strictly past t, so each segment in device_advance has a positive length and its loop
// makes progress. INT64_MAX means no more changes.
int64_t next_stall_boundary(int64_t t)
{
    int64_t next = INT64_MAX;
    for (int i = 0; i < scripted.stall_count; i++) {
        const Stall &s = scripted.stalls[i];
        if (s.from > t && s.from < next)
            next = s.from;
        if (s.to > t && s.to < next)
            next = s.to;
    }
    return next;
}

// Splits the time up to t at the stall boundaries, so that one rule holds throughout each segment.
// Calling it again with the same time moves no frames.
void device_advance(int64_t t)
{
    Device &d = scripted.device;
    // An idle device lets time pass without counting it, and an instant device is driven by
    // queueing and starting instead of the clock.
    if (!d.started || scripted.config.instant_device) {
        d.last_update = t;
        return;
    }
    while (d.last_update < t) {
        int64_t end = INT64_MAX;
        int kind = stall_at(d.last_update, &end);
        int64_t segment_end = next_stall_boundary(d.last_update);
        if (segment_end > t)
            segment_end = t;
        // A pause adds no ticks, so frames during it are delayed, not lost. During a
        // keep-recording stall frames go on arriving and may be lost once the queue runs dry.
        if (kind != 1) {
            int64_t ticks_at_start = d.device_ticks;
            int64_t frames_before = d.device_ticks / SCRIPTED_TICKS_PER_FRAME;
            d.device_ticks += segment_end - d.last_update;
            // Takes the difference of two rounded-down totals, so the fraction of a frame left by
            // one segment carries into the next. If a frame took 10 ticks, going from 95 to 112
            // ticks would give 11 - 9 = 2 frames.
            device_consume(d.device_ticks / SCRIPTED_TICKS_PER_FRAME - frames_before, kind == 2, d.last_update,
                           ticks_at_start);
        }
        d.last_update = segment_end;
        // Checked at the end of each segment, so held blocks come back when the stall ends even if
        // t lies much later. An adjoining keep-recording stall goes on holding them.
        if (d.held_count > 0 && stall_at(d.last_update, &end) != 2)
            release_held();
    }
    uint32_t step = scripted.config.partial_step_bytes;
    if (step != 0 && d.queue_length > 0) {
        WAVEHDR *head = d.queue[d.queue_head];
        // Shows the progress of the block being filled, rounded down to whole steps. With a step
        // of 1024, 1000 frames are 4000 bytes and appear as 3072.
        head->dwBytesRecorded = static_cast<DWORD>(d.head_filled * 4 / step * step);
    }
}

// Empties the queue at the current virtual time, so each block is already done when
// waveInAddBuffer or waveInStart returns. No frame is lost in this mode.
void device_fill_instantly(void)
{
    Device &d = scripted.device;
    while (d.queue_length > 0) {
        d.head_first_frame = d.stream_frame;
        d.stream_frame += block_frames(d.queue[d.queue_head]);
        complete_head(false);
    }
}

bool capture_format_supported(const WAVEFORMATEX *f)
{
    // The derived fields must agree with the rest: 2 channels of 16 bits make 4 bytes per frame,
    // and 44100 x 4 = 176400 bytes per second.
    return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 2 && f->nSamplesPerSec == 44100 &&
           f->wBitsPerSample == 16 && f->nBlockAlign == 4 && f->nAvgBytesPerSec == 176400;
}

void log_header(ScriptedCall *call, HWAVEIN handle, const WAVEHDR *header, UINT size)
{
    call->arg[0] = as_int(handle);
    call->arg[1] = as_int(header);
    call->arg[2] = static_cast<intptr_t>(size);
    // The header is read before the call changes it, so the log shows the flags and byte count
    // with which the program passed it in.
    if (header != nullptr) {
        call->arg[3] = as_int(header->lpData);
        call->arg[4] = static_cast<intptr_t>(header->dwBufferLength);
        call->arg[5] = static_cast<intptr_t>(header->dwBytesRecorded);
        call->arg[6] = static_cast<intptr_t>(header->dwFlags);
    }
}

// ---- window and messages ----

bool valid_window(HWND window)
{
    return window == &window_object && scripted.window.exists;
}

// Overflow ends the test instead of dropping a message, because a lost message would change what
// the program sees without a trace.
void queue_push(MessageQueue *q, const Event &e)
{
    if (q->length == SCRIPTED_EVENT_CAPACITY)
        fail_loudly("message queue full");
    q->items[(q->head + q->length) % SCRIPTED_EVENT_CAPACITY] = {e.message, e.wparam, e.lparam};
    q->length++;
}

QueuedMessage queue_take(MessageQueue *q)
{
    QueuedMessage m = q->items[q->head];
    q->head = (q->head + 1) % SCRIPTED_EVENT_CAPACITY;
    q->length--;
    return m;
}

// Leaves window.created set, so the window cannot be made again in this run. Waiting messages are
// dropped, but events that fall due later still join the queues.
void destroy_window(void)
{
    Window &w = scripted.window;
    w.exists = false;
    w.shown = false;
    w.invalid = false;
    w.timer_active = false;
    w.focus = nullptr;
    scripted.posted.length = 0;
    scripted.input.length = 0;
}

// Events whose time has come join the queues (or mark the window invalid).
void arrive_events(void)
{
    while (scripted.next_event < scripted.event_count && scripted.events[scripted.next_event].time <= scripted.now) {
        const Event &e = scripted.events[scripted.next_event++];
        if (e.kind == EVENT_INVALIDATE) {
            if (scripted.window.exists)
                scripted.window.invalid = true;
        } else if (e.kind == EVENT_BUSY) {
            // The clock jumps by the stored duration and the device catches up at once. The loop
            // then compares with the new time, so events that fell inside the busy span arrive in
            // the same pass.
            scripted.now += e.lparam;
            device_advance(scripted.now);
        } else {
            queue_push(e.kind == EVENT_POSTED ? &scripted.posted : &scripted.input, e);
        }
    }
}

void fill_message(LPMSG msg, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    msg->hwnd = window;
    msg->message = message;
    msg->wParam = wparam;
    msg->lParam = lparam;
    // Message times are in milliseconds as in Windows, while the script and the log use ticks.
    msg->time = static_cast<DWORD>(scripted.now / SCRIPTED_TICKS_PER_MS);
    msg->pt = {0, 0};
}

// The message that Windows would retrieve now, if any.
bool deliver(LPMSG msg)
{
    // Queued messages go out even when the window is gone, so a scripted WM_QUIT can still end a
    // loop that retrieves with a null window. Paint and timer messages need a living window.
    Window &w = scripted.window;
    HWND window = &window_object;
    if (scripted.posted.length > 0) {
        QueuedMessage m = queue_take(&scripted.posted);
        fill_message(msg, m.message == WM_QUIT ? nullptr : window, m.message, m.wparam, m.lparam);
        return true;
    }
    if (scripted.input.length > 0) {
        QueuedMessage m = queue_take(&scripted.input);
        fill_message(msg, window, m.message, m.wparam, m.lparam);
        return true;
    }
    // Retrieving WM_PAINT does not clear invalid. BeginPaint or the default handling in
    // DispatchMessageA must do so, or the same message comes again and keeps WM_TIMER waiting
    // behind it.
    if (w.exists && w.shown && w.invalid) {
        fill_message(msg, window, WM_PAINT, 0, 0);
        return true;
    }
    if (w.exists && w.timer_active && scripted.now >= w.timer_next) {
        // Periods that passed unretrieved merge into this one message.
        w.timer_next += ((scripted.now - w.timer_next) / w.timer_period + 1) * w.timer_period;
        fill_message(msg, window, WM_TIMER, w.timer_id, 0);
        return true;
    }
    return false;
}

bool is_window_dc(HDC dc)
{
    return dc == &window_dc_object || dc == &paint_dc_object;
}

// Memory contexts count from the moment they are handed out. Callers rely on this test before they
// read the selected field of a handle.
bool is_memory_dc(HDC dc)
{
    for (int i = 0; i < scripted.gdi.memory_dc_count; i++)
        if (dc == &memory_dc_objects[i])
            return true;
    return false;
}

// Copies one pixel at a time and skips those outside the client area or the DIB, so any origin or
// extent is accepted. A zero or negative extent copies nothing.
void blit(int x, int y, int cx, int cy, int x1, int y1)
{
    const Gdi &g = scripted.gdi;
    int width = scripted.config.client_width;
    int height = scripted.config.client_height;
    for (int row = 0; row < cy; row++) {
        int dy = y + row;
        int sy = y1 + row;
        if (dy < 0 || dy >= height || sy < 0 || sy >= g.dib_height)
            continue;
        // Row 0 of a bottom-up DIB is the bottom of the picture, so the row is mirrored: with 489
        // rows, sy 10 reads memory row 478.
        int memory_row = g.dib_bottom_up ? g.dib_height - 1 - sy : sy;
        for (int col = 0; col < cx; col++) {
            int dx = x + col;
            int sx = x1 + col;
            if (dx < 0 || dx >= width || sx < 0 || sx >= g.dib_width)
                continue;
            // The surface is indexed with its fixed maximum width and the DIB with its own width,
            // since the DIB's rows are packed without gaps.
            surface[dy * SCRIPTED_SURFACE_MAX_WIDTH + dx] = dib_memory[memory_row * g.dib_width + sx];
        }
    }
}

}  // namespace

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

// Has to come before the test scripts anything, because the memset also removes events, stalls and
// failures. The call log and the DIB's memory keep old contents, but the cleared length and
// dib_created hide them.
void scripted_reset(const ScriptedConfig *config)
{
    std::memset(&scripted, 0, sizeof scripted);
    scripted.config = *config;
    if (scripted.config.client_width < 0 || scripted.config.client_width > SCRIPTED_SURFACE_MAX_WIDTH ||
        scripted.config.client_height < 0 || scripted.config.client_height > SCRIPTED_SURFACE_MAX_HEIGHT)
        fail_loudly("client area larger than the surface");
    scripted.device.first_loss_time = -1;
    for (uint32_t &p : surface)
        p = config->surface_first_pixel;
    for (HDC__ &dc : memory_dc_objects)
        dc.selected = nullptr;
}

// A second call for the same function replaces the first span. first counts from 0 over the calls
// since the reset, and a negative count keeps the failure going without end.
void scripted_fail(ScriptedFunction function, int64_t first, int64_t count, MMRESULT result)
{
    scripted.failures[function] = {first, count, result, true};
}

static void add_event(int64_t time, EventKind kind, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (scripted.event_count == SCRIPTED_EVENT_CAPACITY)
        fail_loudly("too many scripted events");
    // Insert after every event at the same or an earlier time, so equal times keep their order.
    int i = scripted.event_count++;
    // Shifts later events up one place. With events at 10 and 20, a new one at 10 lands between
    // them. Sorted order is what arrive_events and time_limit depend on.
    while (i > 0 && scripted.events[i - 1].time > time) {
        scripted.events[i] = scripted.events[i - 1];
        i--;
    }
    scripted.events[i] = {time, kind, message, wparam, lparam};
}

// lParam of a key message: repeat count 1; bit 29 set for a key pressed with Alt; bits 30, 31 for key-up.
constexpr LPARAM KEY_DOWN_LPARAM = 1;
constexpr LPARAM ALT_CONTEXT = LPARAM(1) << 29;
// Bit 30 says the key was down before the message and bit 31 that it is being released, so a plain
// key-up has 0xC0000001 in its low 32 bits and one with Alt has 0xE0000001.
constexpr LPARAM KEY_UP_BITS = (LPARAM(1) << 30) | (LPARAM(1) << 31);

void scripted_key_down(int64_t time, WPARAM virtual_key)
{
    add_event(time, EVENT_INPUT, WM_KEYDOWN, virtual_key, KEY_DOWN_LPARAM);
}
void scripted_key_up(int64_t time, WPARAM virtual_key)
{
    add_event(time, EVENT_INPUT, WM_KEYUP, virtual_key, KEY_DOWN_LPARAM | KEY_UP_BITS);
}
void scripted_sys_key_down(int64_t time, WPARAM virtual_key)
{
    add_event(time, EVENT_INPUT, WM_SYSKEYDOWN, virtual_key, KEY_DOWN_LPARAM | ALT_CONTEXT);
}
void scripted_sys_key_up(int64_t time, WPARAM virtual_key)
{
    add_event(time, EVENT_INPUT, WM_SYSKEYUP, virtual_key, KEY_DOWN_LPARAM | ALT_CONTEXT | KEY_UP_BITS);
}
// Takes any message with its parameters unchanged. It waits in the input queue, so messages in the
// posted queue are retrieved ahead of it.
void scripted_input(int64_t time, UINT message, WPARAM wparam, LPARAM lparam)
{
    add_event(time, EVENT_INPUT, message, wparam, lparam);
}
void scripted_post(int64_t time, UINT message, WPARAM wparam, LPARAM lparam)
{
    add_event(time, EVENT_POSTED, message, wparam, lparam);
}
// Queues WM_CLOSE as a posted message. The window disappears when the program dispatches it, not
// when it is retrieved.
void scripted_close_request(int64_t time)
{
    add_event(time, EVENT_POSTED, WM_CLOSE, 0, 0);
}
void scripted_quit(int64_t time)
{
    add_event(time, EVENT_POSTED, WM_QUIT, 0, 0);
}
// Marks the window when the event arrives, with no message of its own. Several before one paint
// merge into a single WM_PAINT, and without a window it has no effect.
void scripted_invalidate(int64_t time)
{
    add_event(time, EVENT_INVALIDATE, 0, 0, 0);
}

// Imitates a program that is slow to return to its message loop: the clock advances while the
// device records and timers fall due.
void scripted_busy(int64_t time, int64_t duration)
{
    add_event(time, EVENT_BUSY, 0, 0, static_cast<LPARAM>(duration));
}

// With keep_recording false the device stands still from `from` up to but not including `to`. With
// true it goes on filling blocks but returns them at the end of the stall.
void scripted_stall_device(int64_t from, int64_t to, bool keep_recording)
{
    if (scripted.stall_count == SCRIPTED_STALL_CAPACITY)
        fail_loudly("too many stalls");
    scripted.stalls[scripted.stall_count++] = {from, to, keep_recording};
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
// Number of records in the log, which is less than the number of calls made when the log is full
// or switched off.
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
    // Rebuilt on each call and returned for an index out of range, so a test can read fields
    // without a null check. The function value SCRIPTED_FUNCTION_COUNT matches no real call.
    static ScriptedCall none;
    none = {};
    none.function = SCRIPTED_FUNCTION_COUNT;
    return index >= 0 && index < scripted.log_length ? &call_log[index] : &none;
}
// A negative start is treated as 0. Continue a search by passing the last result plus one; -1
// means no recorded match from there on.
int64_t scripted_find_call(ScriptedFunction function, int64_t from)
{
    for (int64_t i = from < 0 ? 0 : from; i < scripted.log_length; i++)
        if (call_log[i].function == function)
            return i;
    return -1;
}

// Reports the device as of its last update and does not advance it, so time that passed since then
// is not included.
ScriptedDeviceStats scripted_device_stats(void)
{
    const Device &d = scripted.device;
    return {d.open, d.started, d.blocks_handed_back, d.stream_frame, d.frames_lost, d.first_loss_time,
            d.queue_length};
}

// Gives the handle even after the window was destroyed; scripted_window_exists tells whether it is
// still alive.
HWND scripted_window(void)
{
    return scripted.window.created ? &window_object : nullptr;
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
    return &window_dc_object;
}
HDC scripted_paint_dc(void)
{
    return &paint_dc_object;
}
HINSTANCE scripted_instance(void)
{
    return &instance_object;
}
HWAVEIN scripted_wave_handle(void)
{
    return &wave_object;
}
HBITMAP scripted_dib(void)
{
    return scripted.gdi.dib_created ? &dib_object : nullptr;
}
// Holds the last non-null format passed to waveInOpen, whether or not that call succeeded, and
// zeros before the first.
const WAVEFORMATEX *scripted_open_format(void)
{
    return &scripted.device.format;
}
// Copied before CreateDIBSection checks it, so a refused description can be examined too.
const BITMAPINFO *scripted_dib_info(void)
{
    return &scripted.gdi.dib_info;
}
const uint32_t *scripted_dib_pixels(void)
{
    return scripted.gdi.dib_created ? dib_memory : nullptr;
}
int scripted_surface_width(void)
{
    return scripted.config.client_width;
}
int scripted_surface_height(void)
{
    return scripted.config.client_height;
}
// y is a row from the top and must lie within the surface. Entries beyond scripted_surface_width
// belong to the fixed stride, not to the client area.
const uint32_t *scripted_surface_row(int y)
{
    return surface + y * SCRIPTED_SURFACE_MAX_WIDTH;
}

// ---- the Win32 subset ----

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInOpen);
    call->arg[0] = as_int(phwi);
    call->arg[1] = static_cast<intptr_t>(uDeviceID);
    call->arg[2] = as_int(pwfx);
    call->arg[3] = static_cast<intptr_t>(dwCallback);
    call->arg[4] = static_cast<intptr_t>(dwInstance);
    call->arg[5] = static_cast<intptr_t>(fdwOpen);
    Device &d = scripted.device;
    if (pwfx != nullptr)
        d.format = *pwfx;
    MMRESULT result = MMSYSERR_NOERROR;
    // The order decides which error is reported when several apply: the injected one, then bad
    // parameters, the device number, an open device and last the format.
    if (failing(SCRIPTED_waveInOpen))
        result = scripted.failures[SCRIPTED_waveInOpen].result;
    else if (phwi == nullptr || pwfx == nullptr || fdwOpen != CALLBACK_NULL)
        result = MMSYSERR_INVALPARAM;
    else if (uDeviceID != 0)
        result = MMSYSERR_BADDEVICEID;
    else if (d.open)
        result = MMSYSERR_ERROR;
    else if (!capture_format_supported(pwfx))
        result = WAVERR_BADFORMAT;
    // The caller's handle is written on success alone. The device starts out stopped with an empty
    // queue, and recording waits for waveInStart.
    if (result == MMSYSERR_NOERROR) {
        *phwi = &wave_object;
        d.open = true;
        d.started = false;
        d.queue_length = 0;
        d.head_filled = 0;
    }
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInReset);
    call->arg[0] = as_int(hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInReset, hwi);
    if (result == MMSYSERR_NOERROR) {
        Device &d = scripted.device;
        // Brings the device up to now first, so blocks completed before the reset come back full
        // and head_filled is current. Held blocks are older than the queued ones and are released
        // ahead of them.
        device_advance(scripted.now);
        release_held();
        // Every queued block comes back marked done, the one being filled with what it holds so far.
        bool first = true;
        while (d.queue_length > 0) {
            // Worked out before queue_pop clears head_filled. With 100 frames in the head block it
            // returns 400 bytes, and the blocks behind it return 0.
            DWORD recorded = first ? static_cast<DWORD>(d.head_filled * 4) : 0;
            hand_back(queue_pop(), recorded);
            first = false;
        }
        d.started = false;
    }
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

// Sets WHDR_PREPARED, which waveInAddBuffer requires. Preparing an already prepared block
// succeeds, but one that is still queued or held is refused.
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInPrepareHeader);
    log_header(call, hwi, pwh, cbwh);
    MMRESULT result = wave_call_result(SCRIPTED_waveInPrepareHeader, hwi);
    if (result == MMSYSERR_NOERROR)
        result = header_result(pwh, cbwh, false);
    if (result == MMSYSERR_NOERROR)
        pwh->dwFlags |= WHDR_PREPARED;
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInAddBuffer);
    log_header(call, hwi, pwh, cbwh);
    Device &d = scripted.device;
    // Counts failed calls as well, and those made before the first GetMessageA. The 1001st without
    // a retrieval in between stops the test.
    if (++d.adds_since_message > MAX_ADDS_PER_MESSAGE)
        fail_loudly("the program queues block after block without returning to its message loop");
    MMRESULT result = wave_call_result(SCRIPTED_waveInAddBuffer, hwi);
    if (result == MMSYSERR_NOERROR)
        result = header_result(pwh, cbwh, true);
    if (result == MMSYSERR_NOERROR && d.queue_length == SCRIPTED_QUEUE_CAPACITY)
        result = MMSYSERR_NOMEM;
    if (result == MMSYSERR_NOERROR) {
        // The device must catch up before the block joins the queue. Otherwise frames that arrived
        // while the queue was empty would land in this block instead of being counted as lost.
        device_advance(scripted.now);
        // Clearing WHDR_DONE lets the program tell this round from the last one when it uses the
        // block again.
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        pwh->dwBytesRecorded = 0;
        d.queue[(d.queue_head + d.queue_length) % SCRIPTED_QUEUE_CAPACITY] = pwh;
        d.queue_length++;
        if (d.started && scripted.config.instant_device)
            device_fill_instantly();
    }
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInStart);
    call->arg[0] = as_int(hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInStart, hwi);
    // Starting a running device succeeds and changes nothing. Otherwise last_update moves to now,
    // so time before the start yields no frames.
    if (result == MMSYSERR_NOERROR && !scripted.device.started) {
        scripted.device.started = true;
        scripted.device.last_update = scripted.now;
        if (scripted.config.instant_device)
            device_fill_instantly();
    }
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    ScriptedCall *call = log_begin(SCRIPTED_waveInClose);
    call->arg[0] = as_int(hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInClose, hwi);
    // Blocks still queued or held prevent closing, so the program has to call waveInReset first to
    // get them back.
    if (result == MMSYSERR_NOERROR && (scripted.device.queue_length > 0 || scripted.device.held_count > 0))
        result = WAVERR_STILLPLAYING;
    if (result == MMSYSERR_NOERROR) {
        scripted.device.open = false;
        scripted.device.started = false;
    }
    finish(call, result, result != MMSYSERR_NOERROR);
    return result;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName)
{
    ScriptedCall *call = log_begin(SCRIPTED_GetModuleHandleA);
    call->arg[0] = as_int(lpModuleName);
    copy_text(call->text[0], lpModuleName);
    // Only a null name, meaning the program's own module, gives a handle. A null result is not
    // counted as an error.
    HMODULE result = lpModuleName == nullptr ? &instance_object : nullptr;
    call->result = as_int(result);
    return result;
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    ScriptedCall *call = log_begin(SCRIPTED_CreateWindowExA);
    call->arg[0] = static_cast<intptr_t>(dwExStyle);
    call->arg[1] = as_int(lpClassName);
    call->arg[2] = as_int(lpWindowName);
    call->arg[3] = static_cast<intptr_t>(dwStyle);
    call->arg[4] = X;
    call->arg[5] = Y;
    call->arg[6] = nWidth;
    call->arg[7] = nHeight;
    call->arg[8] = as_int(hWndParent);
    call->arg[9] = as_int(hMenu);
    call->arg[10] = as_int(hInstance);
    call->arg[11] = as_int(lpParam);
    copy_text(call->text[0], lpClassName);
    copy_text(call->text[1], lpWindowName);
    HWND result = nullptr;
    // Accepts one window per run, of the built-in class STATIC, whose name is compared without
    // regard to case. It starts hidden, so no paint message comes until ShowWindow.
    if (!failing(SCRIPTED_CreateWindowExA) && !scripted.window.created && lpClassName != nullptr &&
        strcasecmp(lpClassName, "STATIC") == 0) {
        scripted.window.created = true;
        scripted.window.exists = true;
        result = &window_object;
    }
    finish(call, as_int(result), result == nullptr);
    return result;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    ScriptedCall *call = log_begin(SCRIPTED_ShowWindow);
    call->arg[0] = as_int(hWnd);
    call->arg[1] = nCmdShow;
    BOOL was_visible = FALSE;
    if (valid_window(hWnd)) {
        was_visible = scripted.window.shown ? TRUE : FALSE;
        // Command 0 is SW_HIDE; every other value shows the window. The return value is the
        // previous visibility, not success.
        scripted.window.shown = nCmdShow != 0;
        if (scripted.window.shown && !was_visible)
            scripted.window.invalid = true;   // a window that appears needs its first paint
    }
    call->result = was_visible;
    return was_visible;
}

HWND SetFocus(HWND hWnd)
{
    ScriptedCall *call = log_begin(SCRIPTED_SetFocus);
    call->arg[0] = as_int(hWnd);
    HWND previous = scripted.window.focus;
    // A null handle removes the focus and still returns the previous holder. An invalid handle
    // leaves the focus alone and returns null.
    if (hWnd == nullptr || valid_window(hWnd))
        scripted.window.focus = hWnd;
    else
        previous = nullptr;
    call->result = as_int(previous);
    return previous;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    ScriptedCall *call = log_begin(SCRIPTED_SetTimer);
    call->arg[0] = as_int(hWnd);
    call->arg[1] = static_cast<intptr_t>(nIDEvent);
    call->arg[2] = static_cast<intptr_t>(uElapse);
    call->arg[3] = reinterpret_cast<intptr_t>(lpTimerFunc);
    UINT_PTR result = 0;
    if (valid_window(hWnd)) {
        Window &w = scripted.window;
        // Windows raises periods below 10 ms to 10 ms.
        UINT elapse = uElapse < 10 ? 10 : uElapse;
        w.timer_active = true;
        w.timer_id = nIDEvent;
        // A period in the configuration overrides the requested one, which lets a test use
        // intervals that are not whole milliseconds. Otherwise a request for 5 ms becomes 10 ms.
        w.timer_period = scripted.config.timer_period_ticks != 0 ? scripted.config.timer_period_ticks
                                                                 : static_cast<int64_t>(elapse) * SCRIPTED_TICKS_PER_MS;
        // There is one timer, so another call replaces its id and period and restarts the wait
        // from now.
        w.timer_next = scripted.now + w.timer_period;
        result = 1;
    }
    call->result = static_cast<intptr_t>(result);
    return result;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    ScriptedCall *call = log_begin(SCRIPTED_GetMessageA);
    call->arg[0] = as_int(lpMsg);
    call->arg[1] = as_int(hWnd);
    call->arg[2] = static_cast<intptr_t>(wMsgFilterMin);
    call->arg[3] = static_cast<intptr_t>(wMsgFilterMax);
    scripted.device.adds_since_message = 0;
    Window &w = scripted.window;
    // This branch does not move the clock, so a loop that ignores -1 would spin without end. The
    // 1001st failure in a row stops the test, and one accepted call sets the count back to 0.
    if (hWnd != nullptr && !valid_window(hWnd)) {
        // ERROR_INVALID_WINDOW_HANDLE, at once and for ever.
        if (++w.failed_retrievals > MAX_FAILED_RETRIEVALS)
            fail_loudly("the program keeps calling GetMessageA after it returned -1");
        finish(call, -1, true);
        return -1;
    }
    w.failed_retrievals = 0;
    int64_t limit = time_limit();
    for (;;) {
        // The device catches up before a message is handed over, so the program finds its blocks
        // up to date. Events come before deliver because they fill the queues it looks at.
        device_advance(scripted.now);
        arrive_events();
        if (deliver(lpMsg)) {
            BOOL result = lpMsg->message == WM_QUIT ? 0 : 1;
            call->message = lpMsg->message;
            // Replaces the time of the call with the time of retrieval, so the record shows when
            // the program got the message.
            call->time = scripted.now;
            call->result = result;
            return result;
        }
        // Nothing is due now, so the next event and timer expiry both lie in the future and the
        // clock can jump straight to the earlier one.
        int64_t next = INT64_MAX;
        if (scripted.next_event < scripted.event_count)
            next = scripted.events[scripted.next_event].time;
        if (w.exists && w.timer_active && w.timer_next < next)
            next = w.timer_next;
        if (next == INT64_MAX)
            fail_loudly("GetMessageA would wait for ever: the script has run out and no timer is set");
        // The limit is tested against the time to jump to, so a running timer cannot keep a
        // finished script going for ever.
        if (next > limit)
            fail_loudly("GetMessageA passed the time limit: the program did not end when the script expected");
        scripted.now = next;
    }
}

LRESULT DispatchMessageA(const MSG *lpMsg)
{
    ScriptedCall *call = log_begin(SCRIPTED_DispatchMessageA);
    call->arg[0] = as_int(lpMsg);
    if (lpMsg == nullptr)
        return 0;
    call->message = lpMsg->message;
    // The STATIC class's default handling of what reaches it.
    if (valid_window(lpMsg->hwnd)) {
        if (lpMsg->message == WM_CLOSE)
            destroy_window();
        else if (lpMsg->message == WM_PAINT)
            scripted.window.invalid = false;
    }
    return 0;
}

// Marks the whole window; the rectangle and the erase flag are only logged. Repeated calls before
// a paint lead to one WM_PAINT, and a null handle fails.
BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase)
{
    ScriptedCall *call = log_begin(SCRIPTED_InvalidateRect);
    call->arg[0] = as_int(hWnd);
    call->arg[1] = as_int(lpRect);
    call->arg[2] = bErase;
    BOOL result = FALSE;
    if (valid_window(hWnd)) {
        scripted.window.invalid = true;
        result = TRUE;
    }
    call->result = result;
    return result;
}

// Returns the same context each time, with no count of uses. A null handle fails here, because
// only the scripted window has a context.
HDC GetDC(HWND hWnd)
{
    ScriptedCall *call = log_begin(SCRIPTED_GetDC);
    call->arg[0] = as_int(hWnd);
    HDC result = nullptr;
    if (!failing(SCRIPTED_GetDC) && valid_window(hWnd))
        result = &window_dc_object;
    finish(call, as_int(result), result == nullptr);
    return result;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    ScriptedCall *call = log_begin(SCRIPTED_BeginPaint);
    call->arg[0] = as_int(hWnd);
    call->arg[1] = as_int(lpPaint);
    HDC result = nullptr;
    if (valid_window(hWnd) && lpPaint != nullptr) {
        std::memset(lpPaint, 0, sizeof *lpPaint);
        lpPaint->hdc = &paint_dc_object;
        lpPaint->rcPaint = {0, 0, scripted.config.client_width, scripted.config.client_height};
        // Validated at the start of painting, not in EndPaint, so an InvalidateRect made in
        // between survives and brings another WM_PAINT.
        scripted.window.invalid = false;
        result = &paint_dc_object;
    }
    call->result = as_int(result);
    return result;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint)
{
    ScriptedCall *call = log_begin(SCRIPTED_EndPaint);
    call->arg[0] = as_int(hWnd);
    call->arg[1] = as_int(lpPaint);
    call->result = TRUE;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset)
{
    ScriptedCall *call = log_begin(SCRIPTED_CreateDIBSection);
    call->arg[0] = as_int(hdc);
    call->arg[1] = as_int(pbmi);
    call->arg[2] = static_cast<intptr_t>(usage);
    call->arg[3] = as_int(ppvBits);
    call->arg[4] = as_int(hSection);
    call->arg[5] = static_cast<intptr_t>(offset);
    call->arg[6] = ppvBits != nullptr ? as_int(*ppvBits) : 0;   // the pointer's value before the call
    Gdi &g = scripted.gdi;
    if (pbmi != nullptr)
        g.dib_info = *pbmi;
    HBITMAP result = nullptr;
    // The null test on pbmi comes before its header is read. dib_created makes a second section
    // fail, as the pixel memory holds one DIB.
    bool ok = !failing(SCRIPTED_CreateDIBSection) && !g.dib_created && pbmi != nullptr && ppvBits != nullptr &&
              usage == DIB_RGB_COLORS && hSection == nullptr && pbmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
              pbmi->bmiHeader.biBitCount == 32 && pbmi->bmiHeader.biCompression == BI_RGB &&
              pbmi->bmiHeader.biPlanes == 1;
    if (ok) {
        LONG width = pbmi->bmiHeader.biWidth;
        // The sign of biHeight gives the row order and its magnitude the size, so -489 is a
        // top-down bitmap of 489 rows.
        LONG height = pbmi->bmiHeader.biHeight < 0 ? -pbmi->bmiHeader.biHeight : pbmi->bmiHeader.biHeight;
        ok = width > 0 && width <= SCRIPTED_SURFACE_MAX_WIDTH && height > 0 && height <= SCRIPTED_SURFACE_MAX_HEIGHT;
        if (ok) {
            g.dib_created = true;
            g.dib_width = width;
            g.dib_height = height;
            g.dib_bottom_up = pbmi->bmiHeader.biHeight > 0;
            for (int i = 0; i < width * height; i++)
                dib_memory[i] = scripted.config.dib_first_pixel;
            *ppvBits = dib_memory;
            result = &dib_object;
        }
    }
    // Also reached when the size is refused, so a failed call leaves null in the caller's pointer
    // whatever the reason.
    if (result == nullptr && ppvBits != nullptr)
        *ppvBits = nullptr;
    finish(call, as_int(result), result == nullptr);
    return result;
}

HDC CreateCompatibleDC(HDC hdc)
{
    ScriptedCall *call = log_begin(SCRIPTED_CreateCompatibleDC);
    call->arg[0] = as_int(hdc);
    HDC result = nullptr;
    Gdi &g = scripted.gdi;
    if (!failing(SCRIPTED_CreateCompatibleDC) && g.memory_dc_count < MEMORY_DC_CAPACITY) {
        result = &memory_dc_objects[g.memory_dc_count++];
        // Gives SelectObject a non-null previous object to return the first time, so that null can
        // mean failure.
        result->selected = &stock_bitmap_object;
    }
    finish(call, as_int(result), result == nullptr);
    return result;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    ScriptedCall *call = log_begin(SCRIPTED_SelectObject);
    call->arg[0] = as_int(hdc);
    call->arg[1] = as_int(h);
    HGDIOBJ previous = nullptr;
    // Accepts the scripted DIB and nothing else. Passing the stock bitmap back returns null and
    // leaves the DIB selected; such a refusal is logged but not counted as an error.
    if (is_memory_dc(hdc) && h != nullptr && h == static_cast<HGDIOBJ>(scripted_dib())) {
        previous = hdc->selected;
        hdc->selected = static_cast<HBITMAP>(h);
    }
    call->result = as_int(previous);
    return previous;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    ScriptedCall *call = log_begin(SCRIPTED_BitBlt);
    call->arg[0] = as_int(hdc);
    call->arg[1] = x;
    call->arg[2] = y;
    call->arg[3] = cx;
    call->arg[4] = cy;
    call->arg[5] = as_int(hdcSrc);
    call->arg[6] = x1;
    call->arg[7] = y1;
    call->arg[8] = static_cast<intptr_t>(rop);
    BOOL result = FALSE;
    // The checks run left to right, so selected is read after the source has proved to be a memory
    // context. Without a DIB the copy fails, even from a valid context.
    if (is_window_dc(hdc) && scripted.window.exists && is_memory_dc(hdcSrc) && hdcSrc->selected == scripted_dib() &&
        scripted_dib() != nullptr && rop == SRCCOPY) {
        // With copying off the call still succeeds and reaches the callback, which saves the pixel
        // work in tests that do not look at the surface.
        if (scripted.config.copy_blits)
            blit(x, y, cx, cy, x1, y1);
        result = TRUE;
    }
    finish(call, result, result == FALSE);
    // Comes last, so the callback can inspect the finished log record and, if copying is on, the
    // updated surface.
    if (result && scripted.config.on_blit != nullptr)
        scripted.config.on_blit(scripted.config.blit_context);
    return result;
}
