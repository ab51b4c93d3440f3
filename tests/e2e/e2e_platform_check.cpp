// The SDL implementation of the Win32 subset against what the viewer relies on, in a real X server with
// SDL's disk audio driver feeding a known file (set up by e2e_platform.sh):
//
//   e2e_platform_check contract FILE.raw   wave input results and block order, retrieval order, timer
//                                          grid, keys, close request; prints PASS or the first failure
//   e2e_platform_check latency             time from waveInStart to the first block handed back
//
// The contract ends with the process-wide set-up: whichever call came first, wave input or a window, it
// ran once, so SDL's video subsystem was started once by it and once by each CreateWindowExA.
//
// Synthetic input comes through SDL_PushEvent, as SDL itself would deliver it.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "win32.h"

constexpr int BLOCKS = 4;
constexpr DWORD BLOCK_BYTES = 4096;

static int failures = 0;

static void expect(bool ok, const char *what)
{
    if (!ok) {
        printf("FAIL: %s\n", what);
        failures++;
    }
}

struct Block {
    WAVEHDR header;
    char data[BLOCK_BYTES];
};

static Block blocks[BLOCKS];

static const WAVEFORMATEX CD_FORMAT = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

static MMRESULT arm(HWAVEIN device, Block *b)
{
    b->header.lpData = b->data;
    b->header.dwBufferLength = BLOCK_BYTES;
    b->header.dwFlags = 0;
    b->header.dwBytesRecorded = 0;
    return waveInPrepareHeader(device, &b->header, sizeof(WAVEHDR));
}

static void format_cases(void)
{
    struct {
        const char *name;
        WAVEFORMATEX format;
    } cases[] = {
        {"mono", {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0}},
        {"8 bits", {WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0}},
        {"48 kHz", {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0}},
        {"float tag", {3, 2, 44100, 352800, 8, 32, 0}},
        {"wrong block align", {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0}},
    };
    for (const auto &c : cases) {
        HWAVEIN device = nullptr;
        const MMRESULT r = waveInOpen(&device, 0, &c.format, 0, 0, CALLBACK_NULL);
        printf("format %-18s -> %u\n", c.name, r);
        expect(r == WAVERR_BADFORMAT && device == nullptr, c.name);
    }
    HWAVEIN device = nullptr;
    expect(waveInOpen(&device, 1, &CD_FORMAT, 0, 0, CALLBACK_NULL) == MMSYSERR_BADDEVICEID, "device 1 does not exist");
}

// Header checks before recording starts: size, preparation, double queuing.
static void header_cases(HWAVEIN device)
{
    Block *b = &blocks[0];
    b->header = WAVEHDR{};
    b->header.lpData = b->data;
    b->header.dwBufferLength = BLOCK_BYTES;
    expect(waveInAddBuffer(device, &b->header, sizeof(WAVEHDR)) == WAVERR_UNPREPARED, "unprepared refused");
    expect(waveInPrepareHeader(device, &b->header, 32) == MMSYSERR_INVALPARAM, "prepare size 32 refused");
    expect(arm(device, b) == MMSYSERR_NOERROR && (b->header.dwFlags & WHDR_PREPARED), "prepared");
    expect(waveInAddBuffer(device, &b->header, 32) == MMSYSERR_INVALPARAM, "add size 32 refused");
    expect(waveInAddBuffer(device, &b->header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR, "queued");
    expect(waveInAddBuffer(device, &b->header, sizeof(WAVEHDR)) == WAVERR_STILLPLAYING, "queued twice refused");
    expect(waveInClose(device) == WAVERR_STILLPLAYING, "close refused while a block is queued");
    expect(waveInReset(device) == MMSYSERR_NOERROR, "reset");
    expect((b->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE)) == WHDR_DONE && b->header.dwBytesRecorded == 0,
           "reset hands the block back empty");
}

static bool next(HWND w, MSG *m)
{
    return GetMessageA(m, w, 0, 0) > 0;
}

static void push_key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod)
{
    SDL_Event e = {};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Posted input first, then paint while invalid, then the timer; a late timer comes once, not in a burst.
static void retrieval_cases(HWND w)
{
    MSG m;
    SDL_Delay(80);  // more than three periods: the timer is due, several periods are missed
    InvalidateRect(w, nullptr, FALSE);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE);
    expect(next(w, &m) && m.message == WM_KEYDOWN && m.wParam == 'A' && (m.lParam & (1 << 29)) == 0,
           "key first, VK 'A'");
    expect(next(w, &m) && m.message == WM_PAINT, "then paint");
    expect(next(w, &m) && m.message == WM_PAINT, "paint again while not validated");
    PAINTSTRUCT ps;
    expect(BeginPaint(w, &ps) != nullptr && ps.rcPaint.right > 0 && ps.rcPaint.bottom > 0, "BeginPaint");
    EndPaint(w, &ps);
    expect(next(w, &m) && m.message == WM_TIMER && m.wParam == 0, "then the timer");
    const Uint64 late = SDL_GetTicks64();
    expect(next(w, &m) && m.message == WM_TIMER, "timer again");
    const Uint64 gap = SDL_GetTicks64() - late;
    printf("after a late timer the next one came %llu ms later\n", (unsigned long long)gap);
    expect(gap >= 1, "missed periods are not delivered in a burst");

    struct {
        const char *name;
        Uint32 type;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        Uint16 mod;
        UINT message;
        WPARAM vk;
    } keys[] = {
        {"Alt down", SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU},
        {"Alt+x", SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, KMOD_LALT, WM_SYSKEYDOWN, 'X'},
        {"Alt+x up", SDL_KEYUP, SDL_SCANCODE_X, SDLK_x, KMOD_LALT, WM_SYSKEYUP, 'X'},
        {"F10", SDL_KEYDOWN, SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, WM_SYSKEYDOWN, VK_F10},
        {"Ctrl+Alt+x (AltGr)", SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, KMOD_LALT | KMOD_LCTRL, WM_KEYDOWN, 'X'},
        {"Escape up", SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, WM_KEYUP, VK_ESCAPE},
        {"digit 7", SDL_KEYDOWN, SDL_SCANCODE_7, SDLK_7, KMOD_NONE, WM_KEYDOWN, '7'},
    };
    for (const auto &k : keys) {
        push_key(k.type, k.scancode, k.sym, k.mod);
        const bool got = next(w, &m);
        while (got && m.message == WM_TIMER && next(w, &m)) {
        }
        printf("%-20s -> message 0x%03x wParam 0x%02x lParam 0x%08lx\n", k.name, m.message, (unsigned)m.wParam,
               (unsigned long)m.lParam);
        expect(m.message == k.message && m.wParam == k.vk, k.name);
        expect(((m.lParam >> 31) & 1) == (k.type == SDL_KEYUP), "transition bit");
    }
}

// Timer grid: n messages take n periods, however late each is picked up (a late pick-up does not shift
// the following deadlines).
static void timer_grid(HWND w)
{
    MSG m;
    while (next(w, &m) && m.message != WM_TIMER) {
    }
    const Uint64 start = SDL_GetTicks64();
    int count = 0;
    while (count < 40 && next(w, &m))
        if (m.message == WM_TIMER) {
            count++;
            SDL_Delay(count % 3 == 0 ? 15 : 2);  // picked up late, sometimes by most of a period
        }
    const Uint64 elapsed = SDL_GetTicks64() - start;
    printf("40 timer periods of 23 ms took %llu ms\n", (unsigned long long)elapsed);
    // The first message may itself have been picked up late, hence one period either way; a timer that
    // restarted at each pick-up would take about 40 * (23 + 6) ms here.
    expect(elapsed >= 40 * 23 - 23 && elapsed <= 40 * 23 + 23, "timer on a fixed 23 ms grid");
}

// The viewer's capture loop: blocks come back in queue order with the file's bytes, count and done mark
// together, all 4,096 bytes.
static void capture_cases(HWND w, HWAVEIN device, const std::vector<char> &file)
{
    for (Block &b : blocks) {
        expect(arm(device, &b) == MMSYSERR_NOERROR, "arm");
        expect(waveInAddBuffer(device, &b.header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR, "queue");
    }
    const Uint64 started = SDL_GetTicks64();
    expect(waveInStart(device) == MMSYSERR_NOERROR, "start");
    size_t offset = 0;
    int ring = 0, taken = 0;
    bool consistent = true, exact = true;
    MSG m;
    while (taken < 120 && next(w, &m)) {
        if (m.message != WM_TIMER) {
            DispatchMessageA(&m);
            continue;
        }
        for (const Block &b : blocks) {
            const bool done = (b.header.dwFlags & WHDR_DONE) != 0;
            consistent = consistent && done == (b.header.dwBytesRecorded != 0) &&
                         (!done || b.header.dwBytesRecorded == BLOCK_BYTES);
        }
        for (int k = 0; k < BLOCKS; k++) {
            Block *b = &blocks[ring];
            if (!(b->header.dwFlags & WHDR_DONE))
                break;
            if (taken == 0)
                printf("first block handed back %llu ms after waveInStart\n",
                       (unsigned long long)(SDL_GetTicks64() - started));
            exact =
                exact && offset + BLOCK_BYTES <= file.size() && memcmp(b->data, file.data() + offset, BLOCK_BYTES) == 0;
            offset += BLOCK_BYTES;
            taken++;
            arm(device, b);
            waveInAddBuffer(device, &b->header, sizeof(WAVEHDR));
            ring = (ring + 1) % BLOCKS;
        }
    }
    printf("%d blocks taken\n", taken);
    expect(consistent, "WHDR_DONE and dwBytesRecorded set together, 4,096 bytes");
    expect(exact, "blocks in queue order, the file's bytes exactly");
}

static void close_cases(HWND w)
{
    MSG m;
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    while (next(w, &m) && m.message != WM_CLOSE) {
    }
    expect(m.message == WM_CLOSE, "a close request arrives as WM_CLOSE");
    DispatchMessageA(&m);
    expect(GetMessageA(&m, w, 0, 0) == -1, "GetMessageA for the destroyed window returns -1");
    expect(GetMessageA(&m, w, 0, 0) == -1, "and goes on doing so");

    // Alt+F4 is a close request too, made by the default handling of its system key message.
    HWND second = CreateWindowExA(0, "STATIC", "second", 0x90C0, 0, 0, 320, 200, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    expect(second != nullptr && ShowWindow(second, SW_SHOWNOACTIVATE) == FALSE, "a second window");
    SetTimer(second, 0, 50, nullptr);  // so that a window left standing yields a message, not a hang
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    while (next(second, &m) && (m.message == WM_PAINT || m.message == WM_TIMER))
        DispatchMessageA(&m);
    expect(m.message == WM_SYSKEYDOWN && m.wParam == VK_F4, "Alt+F4 as WM_SYSKEYDOWN VK_F4");
    DispatchMessageA(&m);
    expect(GetMessageA(&m, second, 0, 0) == -1, "Alt+F4 destroyed the window");
}

// SDL counts the starts of each subsystem; the last SDL_QuitSubSystem of them stops it.
static void setup_once_case(int windows_made)
{
    int starts = 0;
    while (SDL_WasInit(SDL_INIT_VIDEO) && starts < 100) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        starts++;
    }
    printf("video subsystem started %d times for %d windows\n", starts, windows_made);
    expect(starts == 1 + windows_made, "the process-wide set-up ran once");
}

static int contract(const char *path)
{
    std::vector<char> file;
    FILE *f = fopen(path, "rb");
    char chunk[4096];
    size_t n;
    while (f != nullptr && (n = fread(chunk, 1, sizeof chunk, f)) > 0)
        file.insert(file.end(), chunk, chunk + n);
    if (f != nullptr)
        fclose(f);
    format_cases();
    HWAVEIN device = nullptr;
    expect(waveInOpen(&device, 0, &CD_FORMAT, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR, "open");
    expect(waveInReset(device) == MMSYSERR_NOERROR, "reset");
    header_cases(device);
    HWND w = CreateWindowExA(0, "STATIC", "Bitmap test", 0x90C0, 0, 0, 1024, 512, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    expect(w != nullptr, "window");
    if (w == nullptr)
        return 1;
    ShowWindow(w, SW_SHOWNOACTIVATE);
    SetFocus(w);
    expect(SetTimer(w, 0, 23, nullptr) != 0, "timer");
    capture_cases(w, device, file);
    retrieval_cases(w);
    timer_grid(w);
    close_cases(w);
    expect(waveInReset(device) == MMSYSERR_NOERROR && waveInClose(device) == MMSYSERR_NOERROR, "reset, close");
    setup_once_case(2);
    printf(failures == 0 ? "PASS\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}

// First-data latency of the capture device alone (no window): polls with waveIn calls, which move
// captured bytes into the queued headers.
static int latency(void)
{
    HWAVEIN device = nullptr;
    if (waveInOpen(&device, 0, &CD_FORMAT, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR ||
        waveInReset(device) != MMSYSERR_NOERROR)
        return 1;
    for (Block &b : blocks) {
        arm(device, &b);
        waveInAddBuffer(device, &b.header, sizeof(WAVEHDR));
    }
    const Uint64 started = SDL_GetTicks64();
    waveInStart(device);
    while (!(blocks[0].header.dwFlags & WHDR_DONE) && SDL_GetTicks64() - started < 10000) {
        SDL_Delay(1);
        waveInPrepareHeader(device, &blocks[0].header, sizeof(WAVEHDR));  // moves captured bytes along
    }
    printf("first block handed back %llu ms after waveInStart\n", (unsigned long long)(SDL_GetTicks64() - started));
    waveInReset(device);
    waveInClose(device);
    return blocks[0].header.dwBytesRecorded == BLOCK_BYTES ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "contract") == 0)
        return contract(argv[2]);
    if (argc == 2 && strcmp(argv[1], "latency") == 0)
        return latency();
    fprintf(stderr, "usage: e2e_platform_check contract FILE.raw | latency\n");
    return 2;
}
