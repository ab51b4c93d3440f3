// The scripted platform's own rules, which the viewer tests rely on as their oracle: the wave-input
// refusals of the real API, the device's timing and queue order, and the message priorities.
#include <gtest/gtest.h>

#include "viewer_test_support.h"

namespace {

WAVEHDR headers[3];
int16_t data[3][CAPTURE_BLOCK_SAMPLES];
HWAVEIN wave;

void open_device(const ScriptedConfig &config)
{
    scripted_reset(&config);
    std::memset(headers, 0, sizeof headers);
    for (int k = 0; k < 3; k++) {
        headers[k].lpData = reinterpret_cast<LPSTR>(data[k]);
        headers[k].dwBufferLength = 4096;
    }
    ASSERT_EQ(waveInOpen(&wave, 0, &capture_format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
}

// A window to drive the clock: each scripted post makes GetMessageA return at its time.
HWND window_for_clock(void)
{
    HWND w = CreateWindowExA(0, "STATIC", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    return w;
}

TEST(ScriptedPlatform, WaveInputRefusesWhatTheRealApiRefuses)
{
    open_device(scripted_default_config());
    const UINT size = sizeof(WAVEHDR);
    EXPECT_EQ(waveInPrepareHeader(wave, &headers[0], 32), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    EXPECT_EQ(waveInAddBuffer(wave, &headers[0], size), static_cast<MMRESULT>(WAVERR_UNPREPARED));
    EXPECT_EQ(waveInPrepareHeader(wave, &headers[0], size), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveInAddBuffer(wave, &headers[0], 32), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    EXPECT_EQ(waveInAddBuffer(wave, &headers[0], size), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveInAddBuffer(wave, &headers[0], size), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    // A program that overwrites the flags of a queued header is still refused: the device knows its queue.
    headers[0].dwFlags = 0;
    EXPECT_EQ(waveInPrepareHeader(wave, &headers[0], size), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    headers[0].dwFlags = WHDR_PREPARED;
    EXPECT_EQ(waveInAddBuffer(wave, &headers[0], size), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveInClose(wave), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveInReset(wave), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_NE(headers[0].dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(waveInClose(wave), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveInStart(wave), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));

    HWAVEIN other;
    WAVEFORMATEX mono = capture_format;
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 88200;
    EXPECT_EQ(waveInOpen(&other, 1, &capture_format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(waveInOpen(&other, 0, &mono, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
    EXPECT_EQ(scripted_error_count(SCRIPTED_waveInAddBuffer), 4);
}

// The log keeps each call's arguments in parameter order and nothing else in arg; a string argument's
// text under its index; a header as the program passed it in, before the call marked it prepared.
TEST(ScriptedPlatform, CallLogRecordsArgumentsInParameterOrder)
{
    open_device(scripted_default_config());
    HWND w = CreateWindowExA(1, "Static", "title", 2, 3, 4, 5, 6, nullptr, nullptr, nullptr, nullptr);
    SetTimer(w, 7, 8, nullptr);
    headers[1].dwFlags = 0x20;  // a flag the device ignores
    headers[1].dwBytesRecorded = 9;
    ASSERT_EQ(waveInPrepareHeader(wave, &headers[1], sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));

    const ScriptedCall *create = scripted_call(1);
    ASSERT_EQ(create->function, SCRIPTED_CreateWindowExA);
    ASSERT_EQ(create->argc, 12);
    const intptr_t create_args[] = {1, 0, 0, 2, 3, 4, 5, 6, 0, 0, 0, 0};
    for (int a = 0; a < 12; a++) {
        if (a != 1 && a != 2) {  // the strings' addresses
            EXPECT_EQ(create->arg[a], create_args[a]) << "argument " << a;
        }
    }
    EXPECT_STREQ(create->text[1], "Static");
    EXPECT_STREQ(create->text[2], "title");
    EXPECT_STREQ(create->text[0], "") << "no text for an argument that is not a string";
    EXPECT_EQ(create->result, reinterpret_cast<intptr_t>(w));

    const ScriptedCall *timer = scripted_call(2);
    ASSERT_EQ(timer->function, SCRIPTED_SetTimer);
    ASSERT_EQ(timer->argc, 4);
    EXPECT_EQ(timer->arg[0], reinterpret_cast<intptr_t>(w));
    EXPECT_EQ(timer->arg[1], 7);
    EXPECT_EQ(timer->arg[2], 8);
    EXPECT_EQ(timer->arg[3], 0);

    const ScriptedCall *prepare = scripted_call(3);
    ASSERT_EQ(prepare->function, SCRIPTED_waveInPrepareHeader);
    ASSERT_EQ(prepare->argc, 3);
    EXPECT_EQ(prepare->arg[1], reinterpret_cast<intptr_t>(&headers[1]));
    EXPECT_EQ(prepare->arg[2], static_cast<intptr_t>(sizeof(WAVEHDR)));
    EXPECT_EQ(prepare->header.lpData, headers[1].lpData);
    EXPECT_EQ(prepare->header.dwBufferLength, 4096u);
    EXPECT_EQ(prepare->header.dwBytesRecorded, 9u);
    EXPECT_EQ(prepare->header.dwFlags, 0x20u) << "as passed in, without WHDR_PREPARED";
    EXPECT_EQ(headers[1].dwFlags, 0x20u | WHDR_PREPARED);
    EXPECT_EQ(scripted_call(0)->header.dwBufferLength, 0u) << "no header for waveInOpen";
}

// Blocks fill in queue order, each handed back exactly 1,024 frames after the previous one with its
// count and WHDR_DONE together; while filling, the count rises in steps (if asked) without WHDR_DONE;
// with no block queued, frames are lost.
TEST(ScriptedPlatform, DeviceFillsInQueueOrderOnTheExactClock)
{
    ScriptedConfig config = scripted_default_config();
    config.partial_step_bytes = 1764;
    config.fill = fill_noise;
    open_device(config);
    HWND w = window_for_clock();
    const int order[] = {2, 0};
    for (int k : order) {
        ASSERT_EQ(waveInPrepareHeader(wave, &headers[k], sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        ASSERT_EQ(waveInAddBuffer(wave, &headers[k], sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
    ASSERT_EQ(waveInStart(wave), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    struct Probe {
        int64_t time;
        DWORD recorded[2];  // headers 2 and 0
        bool done[2];
        int64_t lost;
    };
    const Probe probes[] = {
        {scripted_block_end(0) / 2, {1764, 0}, {false, false}, 0},
        {scripted_block_end(0) - 1, {3528, 0}, {false, false}, 0},
        {scripted_block_end(0), {4096, 0}, {true, false}, 0},
        {scripted_block_end(1) - 1, {4096, 3528}, {true, false}, 0},
        {scripted_block_end(1), {4096, 4096}, {true, true}, 0},
        {scripted_block_end(1) + 441 * SCRIPTED_TICKS_PER_FRAME, {4096, 4096}, {true, true}, 441},
    };
    for (const Probe &p : probes)
        scripted_post(p.time, 0x0400, 0, 0);
    scripted_quit(scripted_block_end(3));
    MSG m;
    int16_t expected[CAPTURE_BLOCK_SAMPLES];
    for (const Probe &p : probes) {
        SCOPED_TRACE(testing::Message() << "at " << p.time << " ticks");
        ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
        ASSERT_EQ(scripted_now(), p.time);
        const int probe_headers[] = {2, 0};
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(headers[probe_headers[i]].dwBytesRecorded, p.recorded[i]);
            EXPECT_EQ((headers[probe_headers[i]].dwFlags & WHDR_DONE) != 0, p.done[i]);
            EXPECT_EQ((headers[probe_headers[i]].dwFlags & WHDR_INQUEUE) != 0, !p.done[i]);
        }
        EXPECT_EQ(scripted_device_stats().frames_lost, p.lost);
    }
    noise_block_samples(0, expected);
    EXPECT_EQ(std::memcmp(data[2], expected, sizeof expected), 0) << "the first block queued gets frames 0 ...";
    noise_block_samples(1024, expected);
    EXPECT_EQ(std::memcmp(data[0], expected, sizeof expected), 0) << "... the second frames 1,024 ...";
    EXPECT_EQ(scripted_device_stats().first_loss_time, scripted_block_end(1) + SCRIPTED_TICKS_PER_FRAME);
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), 0);
}

// Posted before input before paint before timer; timer periods that pass while the program is busy
// merge into one message.
TEST(ScriptedPlatform, MessagesComeInWindowsOrder)
{
    ScriptedConfig config = scripted_default_config();
    scripted_reset(&config);
    HWND w = window_for_clock();
    ShowWindow(w, SW_SHOWNOACTIVATE);
    SetTimer(w, 0, 10, nullptr);
    scripted_key_down(scripted_ms(35), 'A');
    scripted_post(scripted_ms(35), 0x0401, 0, 0);
    scripted_invalidate(scripted_ms(35));
    scripted_busy(scripted_ms(45), scripted_ms(40));
    scripted_quit(scripted_ms(95));
    struct Expected {
        UINT message;
        int64_t time;
    };
    const Expected expected[] = {
        {WM_PAINT, 0},  // shown: the first paint
        {WM_TIMER, scripted_ms(10)},
        {WM_TIMER, scripted_ms(20)},
        {WM_TIMER, scripted_ms(30)},
        {0x0401, scripted_ms(35)},      // posted
        {WM_KEYDOWN, scripted_ms(35)},  // input
        {WM_PAINT, scripted_ms(35)},    // paint, before the timer due at 40 ms
        {WM_TIMER, scripted_ms(40)},
        {WM_TIMER, scripted_ms(85)},  // busy from 45 to 85 ms: the periods due at 50 ... 80 merge
        {WM_TIMER, scripted_ms(90)},
        {WM_QUIT, scripted_ms(95)},
    };
    MSG m;
    for (const Expected &e : expected) {
        int r = GetMessageA(&m, w, 0, 0);
        EXPECT_EQ(r, e.message == WM_QUIT ? 0 : 1);
        EXPECT_EQ(m.message, e.message);
        EXPECT_EQ(scripted_now(), e.time);
        if (m.message == WM_PAINT) {
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
        }
    }

    // A close request: the default handling destroys the window; -1 from then on.
    scripted_reset(&config);
    w = window_for_clock();
    scripted_close_request(scripted_ms(1));
    ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
    DispatchMessageA(&m);
    EXPECT_FALSE(scripted_window_exists());
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
}

}  // namespace
