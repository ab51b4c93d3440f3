// Wave input (winmm) on SDL audio capture, opened in exactly S16LSB stereo 44,100 Hz. The devices, as
// Windows numbers them, the default first:
//   0        the system's default capture source (SDL's default device: the sound server's default
//            source, PULSE_SOURCE, wherever the user moves the stream), under the name SDL gives it
//   1 ...    SDL's other listed capture devices, in SDL's order, opened by name
//   last     on a PulseAudio or PipeWire server with an output device, "Monitor of the default output":
//            what the machine plays (the server's @DEFAULT_MONITOR@, named through PULSE_SOURCE)
// The list is read when waveInGetNumDevs is called (or at the first waveInGetDevCapsA or waveInOpen of a
// device other than 0) and kept until it is read again.
//
// SDL's audio thread only appends to a byte ring (single producer, single consumer, atomic indices).
// The program's thread moves the ring's bytes into the queued headers, in queue order, whenever a wave
// call or GetMessageA runs; a header is handed back (WHDR_DONE and dwBytesRecorded together) once all
// dwBufferLength bytes are written. Bytes that arrive while no header is queued wait in the ring (like a
// sound card's own buffer) for the next header; only when the ring is full does new sound get lost.
// Windows drops such sound instead: platform/win32.h, at waveInOpen, sets the two side by side.
//
// A device that SDL reports lost (unplugged, its source removed, the sound server gone) is closed, and
// the same device is opened again by the program's thread at most every WAVE_RETRY_MS, from GetMessageA's
// waits, until that works; the queued headers wait meanwhile. What was captured but not yet handed back,
// the partly filled header included, is dropped, so every block handed back is whole sound of one
// stream: a gap in time, never a block spliced from before and after the loss.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdl_platform.h"

constexpr uint32_t WAVE_RING_BYTES = 1u << 17;  // about 740 ms of sound; a power of two
constexpr int WAVE_DEVICE_POOL = 2;
constexpr Uint64 WAVE_RETRY_MS = 500;
constexpr int WAVE_NAME_BYTES = 256;
constexpr int WAVE_LIST_CAPACITY = 32;
constexpr char WAVE_DEFAULT_NAME[] = "Default capture device";  // device 0 when SDL cannot name it
constexpr char WAVE_MONITOR_NAME[] = "Monitor of the default output";

enum WaveKind {
    WAVE_KIND_DEFAULT,  // SDL's default device (opened with no name)
    WAVE_KIND_NAMED,    // a device SDL lists, opened by its name
    WAVE_KIND_MONITOR,  // the default output's monitor: the default device with PULSE_SOURCE naming it
};

struct WaveListEntry {
    WaveKind kind;
    char name[WAVE_NAME_BYTES];  // the name shown; for a listed device also the name SDL opens it by
};

static WaveListEntry wave_list[WAVE_LIST_CAPACITY];
static UINT wave_list_count = 0;
static bool wave_list_read = false;

struct HWAVEIN__ {
    bool in_use;
    bool audio_started;              // holds one start of SDL's audio subsystem (SDL counts them)
    SDL_AudioDeviceID device;        // 0 while the device is lost
    bool recording;                  // started and not reset: a reopened device records at once
    Uint64 retry_due;                // while lost: SDL_GetTicks64 of the next attempt to open it again
    char name[WAVE_NAME_BYTES];      // SDL's name of the device; empty for the default device and the monitor
    std::atomic<uint32_t> produced;  // bytes ever written by the audio thread
    std::atomic<uint32_t> consumed;  // bytes ever taken by the program's thread
    uint8_t ring[WAVE_RING_BYTES];
    WAVEHDR *queue_first;  // queued headers, linked through lpNext
    WAVEHDR *queue_last;
    DWORD first_filled;  // bytes already written into queue_first
};

static HWAVEIN__ wave_devices[WAVE_DEVICE_POOL];
static char wave_driver[32];  // SDL's audio driver of the first device opened, kept for opening again

static HWAVEIN__ *wave_device(HWAVEIN hwi)
{
    for (HWAVEIN__ &d : wave_devices)
        if (&d == hwi && d.in_use)
            return &d;
    return nullptr;
}

// SDL audio thread: append what fits, whole frames only.
static void SDLCALL wave_capture_callback(void *userdata, Uint8 *stream, int len)
{
    HWAVEIN__ *d = (HWAVEIN__ *)userdata;
    const uint32_t produced = d->produced.load(std::memory_order_relaxed);
    const uint32_t space = WAVE_RING_BYTES - (produced - d->consumed.load(std::memory_order_acquire));
    const uint32_t n = ((uint32_t)len < space ? (uint32_t)len : space) & ~3u;
    const uint32_t at = produced % WAVE_RING_BYTES;
    const uint32_t first = n < WAVE_RING_BYTES - at ? n : WAVE_RING_BYTES - at;
    memcpy(d->ring + at, stream, first);
    memcpy(d->ring, stream + first, n - first);
    d->produced.store(produced + n, std::memory_order_release);
}

// Takes queue_first out of the queue and hands it back with `filled` bytes.
static void wave_hand_back(HWAVEIN__ *d, DWORD filled)
{
    WAVEHDR *h = d->queue_first;
    d->queue_first = h->lpNext;
    if (d->queue_first == nullptr)
        d->queue_last = nullptr;
    d->first_filled = 0;
    h->lpNext = nullptr;
    h->dwBytesRecorded = filled;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
}

static void wave_drain(HWAVEIN__ *d)
{
    uint32_t consumed = d->consumed.load(std::memory_order_relaxed);
    const uint32_t produced = d->produced.load(std::memory_order_acquire);
    while (consumed != produced) {
        uint32_t n = produced - consumed;
        const uint32_t at = consumed % WAVE_RING_BYTES;
        if (n > WAVE_RING_BYTES - at)
            n = WAVE_RING_BYTES - at;
        WAVEHDR *h = d->queue_first;
        if (h == nullptr)
            break;
        if (n > h->dwBufferLength - d->first_filled)
            n = h->dwBufferLength - d->first_filled;
        memcpy(h->lpData + d->first_filled, d->ring + at, n);
        d->first_filled += n;
        if (d->first_filled == h->dwBufferLength)
            wave_hand_back(d, h->dwBufferLength);
        consumed += n;
    }
    d->consumed.store(consumed, std::memory_order_release);
}

static MMRESULT wave_open_sdl(HWAVEIN__ *d);

// Closing a device is where the time of ending went: SDL_CloseAudioDevice joins SDL's audio thread, and
// SDL's PulseAudio capture thread waits in poll() for the server's next fragment before it looks whether
// it is to end. Sources send their fragments far apart (a null sink's monitor about 0.4 s, sources with
// long latency a second and more), so the program lingered that long after a key. A signal whose handler does nothing
// ends that poll at once (poll is never restarted after a handler; other calls are, SA_RESTART), so while
// the close waits a helper thread sends one to SDL's capture threads ("SDLAudioC…") every millisecond.
constexpr int WAVE_WAKE_SIGNAL = SIGURG;  // ignored by default: one that strays anywhere does nothing
constexpr char WAVE_CAPTURE_THREAD[] = "SDLAudioC";

static std::atomic<bool> wave_closing{false};

static void wave_wake_handler(int) {}

static void wave_wake_capture_threads(void)
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    const pid_t process = getpid();
    for (const dirent *task = readdir(tasks); task != nullptr; task = readdir(tasks)) {
        char path[300], comm[32] = {};
        if (task->d_name[0] == '.')
            continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        FILE *f = std::fopen(path, "r");
        if (f == nullptr)
            continue;
        const bool capture = std::fgets(comm, sizeof comm, f) != nullptr &&
                             strncmp(comm, WAVE_CAPTURE_THREAD, sizeof WAVE_CAPTURE_THREAD - 1) == 0;
        std::fclose(f);
        if (capture)
            syscall(SYS_tgkill, process, atoi(task->d_name), WAVE_WAKE_SIGNAL);
    }
    closedir(tasks);
}

static int SDLCALL wave_waker(void *unused)
{
    (void)unused;
    while (wave_closing.load(std::memory_order_acquire)) {
        wave_wake_capture_threads();
        SDL_Delay(1);
    }
    return 0;
}

// SDL_CloseAudioDevice without waiting for the sound server. Once it returns the callback is not running.
static void wave_close_sdl(SDL_AudioDeviceID device)
{
    static bool handler_set = false;
    if (!handler_set) {
        struct sigaction action = {};
        action.sa_handler = wave_wake_handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        handler_set = sigaction(WAVE_WAKE_SIGNAL, &action, nullptr) == 0;
    }
    wave_closing.store(true, std::memory_order_release);
    SDL_Thread *waker = handler_set ? SDL_CreateThread(wave_waker, "mdctscope-wake", nullptr) : nullptr;
    SDL_CloseAudioDevice(device);
    wave_closing.store(false, std::memory_order_release);
    if (waker != nullptr)
        SDL_WaitThread(waker, nullptr);
}

// The device is gone for SDL (its status is STOPPED once disconnected; SDL then feeds the callback
// silence): close it, drop what it captured but did not hand back, and try again soon.
static void wave_lose(HWAVEIN__ *d, Uint64 now)
{
    wave_close_sdl(d->device);
    d->device = 0;
    d->consumed.store(d->produced.load(std::memory_order_acquire), std::memory_order_release);
    d->first_filled = 0;
    d->retry_due = now + WAVE_RETRY_MS;
}

// Opens a lost device again. When every device of the program is lost, SDL's audio subsystem is started
// afresh first: a sound server that was restarted is only found by a new connection.
static void wave_reopen(HWAVEIN__ *d, Uint64 now)
{
    int open = 0;
    for (const HWAVEIN__ &o : wave_devices)
        open += o.in_use && o.device != 0;
    if (open == 0) {
        // The driver that was working (SDL would otherwise fall back to another one, ALSA, which fails
        // and says so on standard error at every attempt while the sound server is away). No SDL
        // thread reads the hints now: every device is closed and the subsystem stopped. Only starts
        // that succeeded are stopped again: each start and stop of audio also counts for SDL's events.
        for (HWAVEIN__ &o : wave_devices)
            if (o.in_use && o.audio_started) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                o.audio_started = false;
            }
        if (wave_driver[0] != 0)
            SDL_SetHint(SDL_HINT_AUDIODRIVER, wave_driver);
        for (HWAVEIN__ &o : wave_devices)
            if (o.in_use)
                o.audio_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    d->retry_due = now + WAVE_RETRY_MS;
    if (d->audio_started && wave_open_sdl(d) == MMSYSERR_NOERROR && d->recording)
        SDL_PauseAudioDevice(d->device, 0);
}

static void wave_pump(void)
{
    const Uint64 now = SDL_GetTicks64();
    for (HWAVEIN__ &d : wave_devices) {
        if (!d.in_use)
            continue;
        if (d.device != 0 && SDL_GetAudioDeviceStatus(d.device) == SDL_AUDIO_STOPPED)
            wave_lose(&d, now);
        if (d.device == 0 && now >= d.retry_due)
            wave_reopen(&d, now);
        if (d.device != 0)
            wave_drain(&d);
    }
}

static Uint64 wave_retry_due(void)
{
    Uint64 due = UINT64_MAX;
    for (const HWAVEIN__ &d : wave_devices)
        if (d.in_use && d.device == 0 && d.retry_due < due)
            due = d.retry_due;
    return due;
}

// Paused, not closed: closing waits for SDL's audio thread, which PulseAudio capture may hold for a
// second and more; once paused the callback is not running and stays idle, and the end of the process
// closes the stream.
static void wave_stop_all(void)
{
    for (HWAVEIN__ &d : wave_devices)
        if (d.in_use && d.device != 0)
            SDL_PauseAudioDevice(d.device, 1);
}

static const SdlCaptureHooks WAVE_HOOKS = {wave_pump, wave_retry_due, wave_stop_all};

static bool wave_format_supported(const WAVEFORMATEX *f)
{
    return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 2 && f->nSamplesPerSec == 44100 &&
           f->wBitsPerSample == 16 && f->nBlockAlign == 4 && f->nAvgBytesPerSec == 176400;
}

// Opens the device of record d, paused, in exactly S16LSB stereo 44,100 Hz: no changes allowed, and the
// obtained format checked all the same. The ring starts empty.
static MMRESULT wave_open_sdl(HWAVEIN__ *d)
{
    SDL_AudioSpec want = {}, got = {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;  // one callback per 4,096 bytes
    want.callback = wave_capture_callback;
    want.userdata = d;
    d->produced.store(0);
    d->consumed.store(0);
    d->first_filled = 0;
    d->device = SDL_OpenAudioDevice(d->name[0] != 0 ? d->name : nullptr, 1, &want, &got, 0);
    if (d->device == 0)
        return MMSYSERR_ERROR;
    if (got.freq == 44100 && got.format == AUDIO_S16LSB && got.channels == 2)
        return MMSYSERR_NOERROR;
    SDL_CloseAudioDevice(d->device);
    d->device = 0;
    return WAVERR_BADFORMAT;
}

static void wave_list_add(WaveKind kind, const char *name)
{
    if (wave_list_count == WAVE_LIST_CAPACITY || strlen(name) >= WAVE_NAME_BYTES)
        return;
    wave_list[wave_list_count].kind = kind;
    strcpy(wave_list[wave_list_count].name, name);
    wave_list_count++;
}

// Reads SDL's capture devices into wave_list. SDL's audio is started for it and stopped again, so that
// a later waveInOpen starts it afresh (the monitor's PULSE_SOURCE is read when it starts).
static void wave_read_list(void)
{
    wave_list_read = true;
    wave_list_count = 0;
    if (!sdl_platform_init(SDL_INIT_AUDIO))
        return;  // no audio at all: no devices
    char *default_name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&default_name, &spec, 1) != 0)
        default_name = nullptr;
    const int listed = SDL_GetNumAudioDevices(1);
    const char *driver = SDL_GetCurrentAudioDriver();
    const bool server = driver != nullptr && (strcmp(driver, "pulseaudio") == 0 || strcmp(driver, "pipewire") == 0);
    // Device 0 is the default; a listed device that is the default is not listed again. Where SDL cannot
    // name the default and lists one device, that one is the default.
    const char *first = default_name;
    if (first == nullptr && listed == 1)
        first = SDL_GetAudioDeviceName(0, 1);
    if (first != nullptr || listed > 0 || server)
        wave_list_add(WAVE_KIND_DEFAULT, first != nullptr ? first : WAVE_DEFAULT_NAME);
    for (int i = 0; i < listed; i++) {
        const char *name = SDL_GetAudioDeviceName(i, 1);
        if (name != nullptr && (first == nullptr || strcmp(name, first) != 0))
            wave_list_add(WAVE_KIND_NAMED, name);
    }
    if (driver != nullptr && strcmp(driver, "pulseaudio") == 0 && sdl_sound_server()->has_sink)
        wave_list_add(WAVE_KIND_MONITOR, WAVE_MONITOR_NAME);
    SDL_free(default_name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

UINT waveInGetNumDevs(void)
{
    wave_read_list();
    return wave_list_count;
}

MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic)
{
    if (pwic == nullptr)
        return MMSYSERR_INVALPARAM;
    if (!wave_list_read)
        wave_read_list();
    if (uDeviceID >= wave_list_count)
        return MMSYSERR_BADDEVICEID;
    WAVEINCAPSA caps = {};
    caps.wMid = 0xFFFF;  // no manufacturer or product identifier
    caps.wPid = 0xFFFF;
    caps.dwFormats = WAVE_FORMAT_4S16;  // the one format this implementation opens
    caps.wChannels = 2;
    strncpy(caps.szPname, wave_list[uDeviceID].name, MAXPNAMELEN - 1);  // cut to 31 characters, as Windows does
    memcpy(pwic, &caps, cbwic < sizeof caps ? cbwic : sizeof caps);
    return MMSYSERR_NOERROR;
}

// The checks in the order Windows makes them: the arguments, the device, the format, then a free record.
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    (void)dwCallback, (void)dwInstance;
    if (phwi == nullptr || pwfx == nullptr || fdwOpen != CALLBACK_NULL)
        return MMSYSERR_INVALPARAM;
    if (uDeviceID != 0 && !wave_list_read)
        wave_read_list();
    if (uDeviceID != 0 && uDeviceID >= wave_list_count)
        return MMSYSERR_BADDEVICEID;
    if (!wave_format_supported(pwfx))
        return WAVERR_BADFORMAT;
    HWAVEIN__ *d = nullptr;
    for (HWAVEIN__ &slot : wave_devices)
        if (!slot.in_use && d == nullptr)
            d = &slot;
    if (d == nullptr)
        return MMSYSERR_NOMEM;
    const WaveKind kind = uDeviceID == 0 ? WAVE_KIND_DEFAULT : wave_list[uDeviceID].kind;
    if (kind == WAVE_KIND_MONITOR)
        setenv("PULSE_SOURCE", "@DEFAULT_MONITOR@", 1);  // libpulse reads it when SDL's audio starts
    if (!sdl_platform_init(SDL_INIT_AUDIO))
        return MMSYSERR_BADDEVICEID;
    strcpy(d->name, kind == WAVE_KIND_NAMED ? wave_list[uDeviceID].name : "");
    d->queue_first = d->queue_last = nullptr;
    d->recording = false;
    MMRESULT r = wave_open_sdl(d);
    if (r == MMSYSERR_ERROR && kind != WAVE_KIND_NAMED)
        r = MMSYSERR_BADDEVICEID;  // no default device: there is no capture device at all
    if (r != MMSYSERR_NOERROR) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return r;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    if (wave_driver[0] == 0 && driver != nullptr && strlen(driver) < sizeof wave_driver)
        strcpy(wave_driver, driver);
    d->in_use = true;
    d->audio_started = true;
    sdl_platform_set_capture(&WAVE_HOOKS);
    *phwi = d;
    return MMSYSERR_NOERROR;
}

// Stops recording and hands every queued header back, with the bytes it holds so far.
MMRESULT waveInReset(HWAVEIN hwi)
{
    HWAVEIN__ *d = wave_device(hwi);
    if (d == nullptr)
        return MMSYSERR_INVALHANDLE;
    d->recording = false;
    if (d->device != 0) {
        SDL_PauseAudioDevice(d->device, 1);  // once it returns the callback is not running and stays idle
        wave_drain(d);
    }
    while (d->queue_first != nullptr)
        wave_hand_back(d, d->first_filled);
    d->consumed.store(d->produced.load(std::memory_order_acquire), std::memory_order_release);
    return MMSYSERR_NOERROR;
}

static bool wave_is_queued(const HWAVEIN__ *d, const WAVEHDR *pwh)
{
    for (const WAVEHDR *h = d->queue_first; h != nullptr; h = h->lpNext)
        if (h == pwh)
            return true;
    return false;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    HWAVEIN__ *d = wave_device(hwi);
    if (d == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pwh == nullptr || cbwh != sizeof(WAVEHDR) || pwh->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    wave_drain(d);
    if (wave_is_queued(d, pwh))
        return WAVERR_STILLPLAYING;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    HWAVEIN__ *d = wave_device(hwi);
    if (d == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pwh == nullptr || cbwh != sizeof(WAVEHDR) || pwh->lpData == nullptr || pwh->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    if (!(pwh->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    wave_drain(d);
    if (wave_is_queued(d, pwh))
        return WAVERR_STILLPLAYING;
    pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    pwh->lpNext = nullptr;
    if (d->queue_last != nullptr)
        d->queue_last->lpNext = pwh;
    else
        d->queue_first = pwh;
    d->queue_last = pwh;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    HWAVEIN__ *d = wave_device(hwi);
    if (d == nullptr)
        return MMSYSERR_INVALHANDLE;
    d->recording = true;
    if (d->device != 0)
        SDL_PauseAudioDevice(d->device, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    HWAVEIN__ *d = wave_device(hwi);
    if (d == nullptr)
        return MMSYSERR_INVALHANDLE;
    wave_drain(d);
    if (d->queue_first != nullptr)
        return WAVERR_STILLPLAYING;
    if (d->device != 0)
        wave_close_sdl(d->device);
    d->device = 0;
    d->in_use = false;
    if (d->audio_started)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return MMSYSERR_NOERROR;
}
