// Scripted platform: wave input. The device on the virtual clock, then the waveIn calls on it.
//
// The configured devices (one unless the test names more), 16-bit stereo PCM at 44,100 Hz only, one
// open handle, with the refusals of the real API. After waveInStart, frames arrive at 44,100 per second (one every 1,000 ticks) into the block at
// the head of the queue; a full block gets its data from the test's fill function and is handed back
// with dwBytesRecorded and WHDR_DONE together. Progress is computed lazily: every wave call and
// GetMessageA first brings the device up to the current time (scripted_device_advance). Stalls pause
// the device or hold its full blocks back.
// Frames that arrive while no block is queued are dropped, as Windows drops them (platform/win32.h, at waveInOpen).
#include <cstring>

#include "scripted_state.h"

namespace {

bool device_has(const WAVEHDR *header)
{
    const ScriptedDevice &d = scripted.device;
    for (int i = 0; i < d.queue_length; i++)
        if (d.queue[(d.queue_head + i) % SCRIPTED_QUEUE_CAPACITY] == header)
            return true;
    for (int i = 0; i < d.held_count; i++)
        if (d.held[i] == header)
            return true;
    return false;
}

void device_queue(WAVEHDR *header)
{
    ScriptedDevice &d = scripted.device;
    d.queue[(d.queue_head + d.queue_length) % SCRIPTED_QUEUE_CAPACITY] = header;
    d.queue_length++;
}

WAVEHDR *device_pop(void)
{
    ScriptedDevice &d = scripted.device;
    WAVEHDR *header = d.queue[d.queue_head];
    d.queue_head = (d.queue_head + 1) % SCRIPTED_QUEUE_CAPACITY;
    d.queue_length--;
    d.head_filled = 0;
    return header;
}

void device_hand_back(WAVEHDR *header, DWORD recorded)
{
    header->dwBytesRecorded = recorded;
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
}

void device_release_held(void)
{
    ScriptedDevice &d = scripted.device;
    for (int i = 0; i < d.held_count; i++) {
        device_hand_back(d.held[i], d.held[i]->dwBufferLength);
        d.blocks_handed_back++;
    }
    d.held_count = 0;
}

int64_t block_frames(const WAVEHDR *header)
{
    return header->dwBufferLength / 4;
}

// The head block is full: write its samples and hand it back (or hold it during a hold stall).
void complete_head(bool holding)
{
    ScriptedDevice &d = scripted.device;
    int64_t first_frame = d.head_first_frame;
    WAVEHDR *header = device_pop();
    uint8_t *data = reinterpret_cast<uint8_t *>(header->lpData);
    if (scripted.config.fill != nullptr)
        scripted.config.fill(scripted.config.fill_context, d.blocks_filled, first_frame, data, header->dwBufferLength);
    else
        std::memset(data, 0, header->dwBufferLength);
    d.blocks_filled++;
    if (holding) {
        if (scripted.config.partial_step_bytes != 0)
            header->dwBytesRecorded = header->dwBufferLength;
        d.held[d.held_count++] = header;
        return;
    }
    device_hand_back(header, header->dwBufferLength);
    d.blocks_handed_back++;
}

// Frames arriving one after another: into the head block, or lost while the queue is empty.
// segment_start and ticks_at_start place each frame in virtual time, for the first loss.
void consume(int64_t frames, bool holding, int64_t segment_start, int64_t ticks_at_start)
{
    ScriptedDevice &d = scripted.device;
    while (frames > 0) {
        if (d.queue_length == 0) {
            if (d.first_loss_time < 0)
                d.first_loss_time = segment_start + (d.stream_frame + 1) * SCRIPTED_TICKS_PER_FRAME - ticks_at_start;
            d.frames_lost += frames;
            d.stream_frame += frames;
            return;
        }
        int64_t capacity = block_frames(d.queue[d.queue_head]);
        if (d.head_filled == 0)
            d.head_first_frame = d.stream_frame;
        int64_t take = capacity - d.head_filled < frames ? capacity - d.head_filled : frames;
        d.head_filled += take;
        d.stream_frame += take;
        frames -= take;
        if (d.head_filled >= capacity)
            complete_head(holding);
    }
}

// The stall covering time t, if any, and in *end where it ends. A pause wins over a hold; of two of the
// same kind, the one that ends first.
ScriptedStall stall_at(int64_t t, int64_t *end)
{
    ScriptedStall kind = SCRIPTED_STALL_NONE;
    for (int i = 0; i < scripted.stall_count; i++) {
        const ScriptedStallSpan &s = scripted.stalls[i];
        if (t < s.from || t >= s.to)
            continue;
        bool wins = kind == SCRIPTED_STALL_NONE || (s.kind == SCRIPTED_STALL_PAUSE && kind == SCRIPTED_STALL_HOLD) ||
                    (s.kind == kind && s.to < *end);
        if (wins) {
            kind = s.kind;
            *end = s.to;
        }
    }
    return kind;
}

int64_t next_stall_boundary(int64_t t)
{
    int64_t next = INT64_MAX;
    for (int i = 0; i < scripted.stall_count; i++) {
        const ScriptedStallSpan &s = scripted.stalls[i];
        if (s.from > t && s.from < next)
            next = s.from;
        if (s.to > t && s.to < next)
            next = s.to;
    }
    return next;
}

// ---- the waveIn calls ----

constexpr int64_t MAX_ADDS_PER_MESSAGE = 1000;  // waveInAddBuffer calls between two GetMessageA calls

HWAVEIN__ wave_object;

// The first checks of every call on an open device: an injected failure, then the handle.
MMRESULT wave_call_result(ScriptedFunction function, HWAVEIN handle)
{
    if (scripted_failing(function))
        return scripted.failures[function].result;
    return handle == &wave_object && scripted.device.open ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

// The header checks of waveInPrepareHeader and waveInAddBuffer (the latter also wants it prepared).
MMRESULT header_result(const WAVEHDR *pwh, UINT cbwh, bool must_be_prepared)
{
    if (pwh == nullptr || cbwh != sizeof(WAVEHDR) || pwh->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    if (must_be_prepared && (pwh->dwFlags & WHDR_PREPARED) == 0)
        return WAVERR_UNPREPARED;
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0 || device_has(pwh))
        return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

// Logs a header call: its three arguments and the header's fields as passed in.
ScriptedCall *log_header_call(ScriptedFunction function, HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    ScriptedCall *call = scripted_log_call(function, hwi, pwh, cbwh);
    if (pwh != nullptr)
        call->header = *pwh;
    return call;
}

MMRESULT wave_result(ScriptedCall *call, MMRESULT result)
{
    return scripted_log_result(call, result, result != MMSYSERR_NOERROR);
}

bool capture_format_supported(const WAVEFORMATEX *f)
{
    return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 2 && f->nSamplesPerSec == 44100 &&
           f->wBitsPerSample == 16 && f->nBlockAlign == 4 && f->nAvgBytesPerSec == 176400;
}

void device_fill_instantly(void)
{
    ScriptedDevice &d = scripted.device;
    while (d.queue_length > 0) {
        d.head_first_frame = d.stream_frame;
        d.stream_frame += block_frames(d.queue[d.queue_head]);
        complete_head(false);
    }
}

constexpr const char *DEFAULT_DEVICE_NAME = "Scripted microphone";

UINT device_count(void)
{
    return scripted.config.device_count > 0 ? static_cast<UINT>(scripted.config.device_count) : 1;
}

}  // namespace

void scripted_device_advance(int64_t t)
{
    ScriptedDevice &d = scripted.device;
    if (!d.started || scripted.config.instant_device) {
        d.last_update = t;
        return;
    }
    while (d.last_update < t) {
        int64_t end = INT64_MAX;
        ScriptedStall kind = stall_at(d.last_update, &end);
        int64_t segment_end = next_stall_boundary(d.last_update);
        if (segment_end > t)
            segment_end = t;
        if (kind != SCRIPTED_STALL_PAUSE) {
            int64_t ticks_at_start = d.device_ticks;
            int64_t frames_before = d.device_ticks / SCRIPTED_TICKS_PER_FRAME;
            d.device_ticks += segment_end - d.last_update;
            consume(d.device_ticks / SCRIPTED_TICKS_PER_FRAME - frames_before, kind == SCRIPTED_STALL_HOLD,
                    d.last_update, ticks_at_start);
        }
        d.last_update = segment_end;
        if (d.held_count > 0 && stall_at(d.last_update, &end) != SCRIPTED_STALL_HOLD)
            device_release_held();
    }
    uint32_t step = scripted.config.partial_step_bytes;
    if (step != 0 && d.queue_length > 0) {
        WAVEHDR *head = d.queue[d.queue_head];
        head->dwBytesRecorded = static_cast<DWORD>(d.head_filled * 4 / step * step);
    }
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInOpen, phwi, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
    ScriptedDevice &d = scripted.device;
    if (pwfx != nullptr)
        d.format = *pwfx;
    MMRESULT result = MMSYSERR_NOERROR;
    if (scripted_failing(SCRIPTED_waveInOpen))
        result = scripted.failures[SCRIPTED_waveInOpen].result;
    else if (phwi == nullptr || pwfx == nullptr || fdwOpen != CALLBACK_NULL)
        result = MMSYSERR_INVALPARAM;
    else if (uDeviceID >= device_count())
        result = MMSYSERR_BADDEVICEID;
    else if (d.open)
        result = MMSYSERR_ERROR;
    else if (!capture_format_supported(pwfx))
        result = WAVERR_BADFORMAT;
    if (result == MMSYSERR_NOERROR) {
        *phwi = &wave_object;
        d.open = true;
        d.started = false;
        d.queue_length = 0;
        d.head_filled = 0;
    }
    return wave_result(call, result);
}

UINT waveInGetNumDevs(void)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInGetNumDevs);
    return scripted_log_result(call, device_count(), false);
}

MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInGetDevCapsA, uDeviceID, pwic, cbwic);
    MMRESULT result = MMSYSERR_NOERROR;
    if (scripted_failing(SCRIPTED_waveInGetDevCapsA))
        result = scripted.failures[SCRIPTED_waveInGetDevCapsA].result;
    else if (pwic == nullptr || cbwic != sizeof(WAVEINCAPSA))
        result = MMSYSERR_INVALPARAM;
    else if (uDeviceID >= device_count())
        result = MMSYSERR_BADDEVICEID;
    if (result == MMSYSERR_NOERROR) {
        const char *name =
            scripted.config.device_count > 0 ? scripted.config.device_names[uDeviceID] : DEFAULT_DEVICE_NAME;
        *pwic = WAVEINCAPSA{};
        std::strncpy(pwic->szPname, name, MAXPNAMELEN - 1);
        pwic->dwFormats = WAVE_FORMAT_4S16;
        pwic->wChannels = 2;
    }
    return wave_result(call, result);
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInReset, hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInReset, hwi);
    if (result == MMSYSERR_NOERROR) {
        ScriptedDevice &d = scripted.device;
        scripted_device_advance(scripted.now);
        device_release_held();
        // Every queued block comes back marked done, the one being filled with what it holds so far.
        bool first = true;
        while (d.queue_length > 0) {
            DWORD recorded = first ? static_cast<DWORD>(d.head_filled * 4) : 0;
            device_hand_back(device_pop(), recorded);
            first = false;
        }
        d.started = false;
    }
    return wave_result(call, result);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    ScriptedCall *call = log_header_call(SCRIPTED_waveInPrepareHeader, hwi, pwh, cbwh);
    MMRESULT result = wave_call_result(SCRIPTED_waveInPrepareHeader, hwi);
    if (result == MMSYSERR_NOERROR)
        result = header_result(pwh, cbwh, false);
    if (result == MMSYSERR_NOERROR)
        pwh->dwFlags |= WHDR_PREPARED;
    return wave_result(call, result);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    ScriptedCall *call = log_header_call(SCRIPTED_waveInAddBuffer, hwi, pwh, cbwh);
    ScriptedDevice &d = scripted.device;
    if (++d.adds_since_message > MAX_ADDS_PER_MESSAGE)
        scripted_abort("the program queues block after block without returning to its message loop");
    MMRESULT result = wave_call_result(SCRIPTED_waveInAddBuffer, hwi);
    if (result == MMSYSERR_NOERROR)
        result = header_result(pwh, cbwh, true);
    if (result == MMSYSERR_NOERROR && d.queue_length == SCRIPTED_QUEUE_CAPACITY)
        result = MMSYSERR_NOMEM;
    if (result == MMSYSERR_NOERROR) {
        scripted_device_advance(scripted.now);
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        pwh->dwBytesRecorded = 0;
        device_queue(pwh);
        if (d.started && scripted.config.instant_device)
            device_fill_instantly();
    }
    return wave_result(call, result);
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInStart, hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInStart, hwi);
    if (result == MMSYSERR_NOERROR && !scripted.device.started) {
        scripted.device.started = true;
        scripted.device.last_update = scripted.now;
        if (scripted.config.instant_device)
            device_fill_instantly();
    }
    return wave_result(call, result);
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_waveInClose, hwi);
    MMRESULT result = wave_call_result(SCRIPTED_waveInClose, hwi);
    if (result == MMSYSERR_NOERROR && (scripted.device.queue_length > 0 || scripted.device.held_count > 0))
        result = WAVERR_STILLPLAYING;
    if (result == MMSYSERR_NOERROR) {
        scripted.device.open = false;
        scripted.device.started = false;
    }
    return wave_result(call, result);
}

// ---- the test's side ----

HWAVEIN scripted_wave_handle(void)
{
    return &wave_object;
}
const WAVEFORMATEX *scripted_open_format(void)
{
    return &scripted.device.format;
}

// ---- the test's side ----

void scripted_stall_device(int64_t from, int64_t to, ScriptedStall kind)
{
    if (scripted.stall_count == SCRIPTED_STALL_CAPACITY)
        scripted_abort("too many stalls");
    scripted.stalls[scripted.stall_count++] = {from, to, kind};
}

ScriptedDeviceStats scripted_device_stats(void)
{
    const ScriptedDevice &d = scripted.device;
    return {d.open, d.started, d.blocks_handed_back, d.stream_frame, d.frames_lost, d.first_loss_time, d.queue_length};
}
