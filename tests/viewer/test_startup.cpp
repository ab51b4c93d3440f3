// Start-up: the order and the arguments of every platform call up to the message loop, the one line on
// standard output, and the one table of set-up failures: status 1 with nothing further for each failure
// of the capture set-up, status 2 with one line on standard error when no window or raster can be made,
// and the device stopped on the way out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "viewer_test_support.h"

namespace {

intptr_t p(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

struct ExpectedCall {
    ScriptedFunction function;
    int argc;  // the function's parameter count: every argument is compared
    intptr_t arg[SCRIPTED_MAX_ARGS];
};

void expect_calls(int64_t first, const ExpectedCall *expected, int count)
{
    for (int i = 0; i < count; i++) {
        const ScriptedCall *call = scripted_call(first + i);
        ASSERT_NE(call->function, SCRIPTED_FUNCTION_COUNT) << "call " << first + i << " missing";
        SCOPED_TRACE(std::string("call ") + std::to_string(first + i) + " " + scripted_function_name(call->function));
        ASSERT_EQ(call->function, expected[i].function) << "expected " << scripted_function_name(expected[i].function);
        EXPECT_EQ(call->argc, expected[i].argc);
        for (int a = 0; a < expected[i].argc; a++)
            EXPECT_EQ(call->arg[a], expected[i].arg[a]) << "argument " << a;
    }
}

int run_capturing(std::string *out, std::string *err)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = viewer_main();
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return status;
}

TEST(Startup, CallsInOrderWithTheirArguments)
{
    start_run(scripted_default_config());
    scripted_key_down(scripted_ms(10), 'A');  // before the first timer message
    std::string out, err;
    ASSERT_EQ(run_capturing(&out, &err), 0);
    EXPECT_EQ(out, "Adding buffers\n");
    EXPECT_EQ(err, "");

    intptr_t wave = p(scripted_wave_handle());
    intptr_t window = p(scripted_window());
    intptr_t window_dc = p(scripted_window_dc());
    ASSERT_NE(window, 0);
    CaptureBlock *b = capture_ring.blocks;
    constexpr intptr_t HEADER = sizeof(WAVEHDR);
    static_assert(sizeof(WAVEHDR) == 48, "the 64-bit Windows layout");
    const ExpectedCall expected[] = {
        {SCRIPTED_waveInOpen, 6, {p(&capture_ring.device), 0, p(&capture_format), 0, 0, CALLBACK_NULL}},
        {SCRIPTED_waveInReset, 1, {wave}},
        {SCRIPTED_waveInPrepareHeader, 3, {wave, p(&b[0].header), HEADER}},
        {SCRIPTED_waveInAddBuffer, 3, {wave, p(&b[0].header), HEADER}},
        {SCRIPTED_waveInPrepareHeader, 3, {wave, p(&b[1].header), HEADER}},
        {SCRIPTED_waveInAddBuffer, 3, {wave, p(&b[1].header), HEADER}},
        {SCRIPTED_waveInPrepareHeader, 3, {wave, p(&b[2].header), HEADER}},
        {SCRIPTED_waveInAddBuffer, 3, {wave, p(&b[2].header), HEADER}},
        {SCRIPTED_waveInPrepareHeader, 3, {wave, p(&b[3].header), HEADER}},
        {SCRIPTED_waveInAddBuffer, 3, {wave, p(&b[3].header), HEADER}},
        {SCRIPTED_waveInStart, 1, {wave}},
        {SCRIPTED_GetModuleHandleA, 1, {0}},
        {SCRIPTED_CreateWindowExA, 12, {0, -1, -1, 0x90C0, 0, 0, 1024, 512, 0, 0, p(scripted_instance()), 0}},
        {SCRIPTED_GetDC, 1, {window}},
        // hdc, description, DIB_RGB_COLORS, place of the pointer, no section, offset 0
        {SCRIPTED_CreateDIBSection, 6, {window_dc, -1, DIB_RGB_COLORS, -1, 0, 0}},
        {SCRIPTED_CreateCompatibleDC, 1, {window_dc}},
        {SCRIPTED_SelectObject, 2, {-1, p(scripted_dib())}},
        {SCRIPTED_ShowWindow, 2, {window, SW_SHOWNOACTIVATE}},
        {SCRIPTED_SetFocus, 1, {window}},
        {SCRIPTED_SetTimer, 4, {window, 0, 23, 0}},
        {SCRIPTED_GetMessageA, 4, {-1, window, 0, 0}},
    };
    // -1 marks an argument checked below instead (strings, records, handles made during the run).
    ExpectedCall resolved[std::size(expected)];
    for (size_t i = 0; i < std::size(expected); i++) {
        resolved[i] = expected[i];
        for (int a = 0; a < resolved[i].argc; a++)
            if (resolved[i].arg[a] == -1)
                resolved[i].arg[a] = scripted_call(static_cast<int64_t>(i))->arg[a];
    }
    expect_calls(0, resolved, static_cast<int>(std::size(resolved)));

    // Every arming, as the program passes the header in: its own data, 4096, the count and flags cleared.
    for (int k = 0; k < CAPTURE_BLOCK_COUNT; k++) {
        SCOPED_TRACE(testing::Message() << "block " << k);
        const WAVEHDR &armed = scripted_call(2 + 2 * k)->header;
        EXPECT_EQ(armed.lpData, reinterpret_cast<LPSTR>(b[k].samples));
        EXPECT_EQ(armed.dwBufferLength, 4096u);
        EXPECT_EQ(armed.dwBytesRecorded, 0u);
        EXPECT_EQ(armed.dwFlags, 0u);
    }
    const ScriptedCall *create = scripted_call(12);
    EXPECT_STREQ(create->text[1], "STATIC");
    EXPECT_STREQ(create->text[2], "Bitmap test");
    EXPECT_EQ(scripted_call(14)->bits_before, 0) << "the pixel pointer is null before CreateDIBSection";
    EXPECT_EQ(scripted_call(16)->arg[0], scripted_call(15)->result) << "the bitmap goes into the new memory context";
    expect_loop_call_arguments();  // one message record, the window, 0, 0 for every retrieval

    const WAVEFORMATEX *f = scripted_open_format();
    EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f->nChannels, 2);
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    EXPECT_EQ(f->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f->nBlockAlign, 4);
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->cbSize, 0);

    const BITMAPINFO *info = scripted_dib_info();
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_EQ(info->bmiHeader.biWidth, 1024);
    EXPECT_EQ(info->bmiHeader.biHeight, 512) << "positive: bottom-up";
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biBitCount, 32);
    EXPECT_EQ(info->bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(info->bmiHeader.biSizeImage, 0u);
    EXPECT_EQ(info->bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(info->bmiHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(info->bmiHeader.biClrUsed, 0u);
    EXPECT_EQ(info->bmiHeader.biClrImportant, 0u);
    const RGBQUAD &c = info->bmiColors[0];
    EXPECT_EQ(c.rgbBlue | c.rgbGreen | c.rgbRed | c.rgbReserved, 0);

    EXPECT_EQ(capture_ring.ring_index, 0);
    EXPECT_EQ(scripted_count(SCRIPTED_InvalidateRect), 0);
}

// ---- the set-up failures ----

struct SetupFailure {
    const char *name;
    ScriptedFunction function;
    int64_t call;  // which call of that function fails (0-based); -1: every call
    MMRESULT result;
    int status;
    bool line_printed;  // "Adding buffers" appears only after opening and resetting succeeded
    int blocks_queued;  // blocks queued before a capture failure, left queued
};

const SetupFailure SETUP_FAILURES[] = {
    {"NoDevice", SCRIPTED_waveInOpen, 0, MMSYSERR_BADDEVICEID, VIEWER_EXIT_CAPTURE, false, 0},
    {"FormatRefused", SCRIPTED_waveInOpen, 0, WAVERR_BADFORMAT, VIEWER_EXIT_CAPTURE, false, 0},
    {"ResetFails", SCRIPTED_waveInReset, 0, MMSYSERR_ERROR, VIEWER_EXIT_CAPTURE, false, 0},
    {"PrepareBlock0Fails", SCRIPTED_waveInPrepareHeader, 0, MMSYSERR_NOMEM, VIEWER_EXIT_CAPTURE, true, 0},
    {"PrepareBlock1Fails", SCRIPTED_waveInPrepareHeader, 1, MMSYSERR_NOMEM, VIEWER_EXIT_CAPTURE, true, 1},
    {"PrepareBlock2Fails", SCRIPTED_waveInPrepareHeader, 2, MMSYSERR_INVALPARAM, VIEWER_EXIT_CAPTURE, true, 2},
    {"PrepareBlock3Fails", SCRIPTED_waveInPrepareHeader, 3, MMSYSERR_ERROR, VIEWER_EXIT_CAPTURE, true, 3},
    {"StartFails", SCRIPTED_waveInStart, 0, MMSYSERR_ERROR, VIEWER_EXIT_CAPTURE, true, 4},
    {"NoWindow", SCRIPTED_CreateWindowExA, -1, 0, VIEWER_EXIT_WINDOW, true, 0},
    {"NoBitmap", SCRIPTED_CreateDIBSection, -1, 0, VIEWER_EXIT_WINDOW, true, 0},
};

void PrintTo(const SetupFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SetupFailureTest : public testing::TestWithParam<SetupFailure> {};

// A capture set-up failure: status 1 at once, no message of its own, the blocks before the failing one
// queued and left so, and no further platform call of any kind. No window or no pixel memory: the
// device is stopped (every block back, then closed), one line on standard error, status 2, and the
// program never reaches its loop. Either way no message is retrieved and no time passes.
TEST_P(SetupFailureTest, EndsAtOnceWithItsStatus)
{
    const SetupFailure &c = GetParam();
    start_run(scripted_default_config());
    scripted_fail(c.function, c.call < 0 ? 0 : c.call, c.call < 0 ? -1 : 1, c.result);
    scripted_key_down(scripted_seconds(1), 'A');  // never read: the program must not get that far
    std::string out, err;
    EXPECT_EQ(run_capturing(&out, &err), c.status);
    EXPECT_EQ(out, c.line_printed ? "Adding buffers\n" : "");
    EXPECT_EQ(scripted_now(), 0);
    EXPECT_EQ(scripted_count(SCRIPTED_GetMessageA), 0);
    EXPECT_EQ(scripted_count(SCRIPTED_ShowWindow), 0);
    EXPECT_EQ(scripted_count(SCRIPTED_SetTimer), 0);
    const int64_t n = scripted_call_count();
    ASSERT_GE(n, 1);
    if (c.status == VIEWER_EXIT_CAPTURE) {
        EXPECT_EQ(err, "");
        const ScriptedCall *last = scripted_call(n - 1);
        EXPECT_EQ(last->function, c.function) << "the failing call is the last one";
        EXPECT_EQ(last->result, static_cast<intptr_t>(c.result));
        EXPECT_EQ(scripted_count(c.function), c.call + 1);
        EXPECT_EQ(scripted_count(SCRIPTED_waveInAddBuffer), c.blocks_queued);
        for (int k = 0; k < c.blocks_queued; k++)
            EXPECT_EQ(scripted_call(nth_call(SCRIPTED_waveInAddBuffer, k))->arg[1], p(&capture_ring.blocks[k].header));
        EXPECT_EQ(scripted_device_stats().queued, c.blocks_queued) << "queued blocks stay queued";
        EXPECT_EQ(scripted_count(SCRIPTED_waveInClose), 0) << "nothing is undone";
        EXPECT_EQ(scripted_count(SCRIPTED_CreateWindowExA), 0);
    } else {
        EXPECT_EQ(err, "mdctscope: no window could be opened\n");
        ASSERT_GE(n, 2);
        EXPECT_EQ(scripted_call(n - 2)->function, SCRIPTED_waveInReset);
        EXPECT_EQ(scripted_call(n - 2)->arg[0], p(scripted_wave_handle()));
        EXPECT_EQ(scripted_call(n - 1)->function, SCRIPTED_waveInClose);
        EXPECT_EQ(scripted_call(n - 1)->result, MMSYSERR_NOERROR) << "every block came back before the close";
        EXPECT_EQ(scripted_count(SCRIPTED_waveInReset), 2) << "once at opening, once on the way out";
        EXPECT_EQ(scripted_count(SCRIPTED_waveInClose), 1);
        EXPECT_EQ(scripted_device_stats().queued, 0);
        EXPECT_FALSE(scripted_device_stats().open);
    }
}

std::string setup_failure_name(const testing::TestParamInfo<SetupFailure> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Startup, SetupFailureTest, testing::ValuesIn(SETUP_FAILURES), setup_failure_name);

}  // namespace
