// The message loop: what each kind of message does, how the loop ends, and that the device is stopped
// (waveInReset, then waveInClose) on every normal way out.
#include <gtest/gtest.h>

#include "viewer_test_support.h"

namespace {

enum Delivery { INPUT, POSTED, CLOSE, QUIT };

struct MessageCase {
    const char *name;
    Delivery delivery;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool ends;  // the loop ends at this message (or at the -1 that follows it)
    bool dispatched;
};

int64_t dispatched_count(UINT message)
{
    int64_t n = 0;
    for (int64_t i = 0; (i = scripted_find_call(SCRIPTED_DispatchMessageA, i)) >= 0; i++)
        n += scripted_call(i)->message == message;
    return n;
}

void expect_device_stopped_last(void)
{
    int64_t n = scripted_call_count();
    ASSERT_GE(n, 2);
    const ScriptedCall *reset = scripted_call(n - 2);
    const ScriptedCall *close = scripted_call(n - 1);
    EXPECT_EQ(reset->function, SCRIPTED_waveInReset);
    EXPECT_EQ(reset->arg[0], reinterpret_cast<intptr_t>(scripted_wave_handle()));
    EXPECT_EQ(close->function, SCRIPTED_waveInClose);
    EXPECT_EQ(close->result, MMSYSERR_NOERROR) << "every block came back before the close";
    EXPECT_FALSE(scripted_device_stats().open);
}

// One message at 5 ms, then an ordinary key at 10 ms that ends the run if the message did not; both come
// before the first timer message (23 ms).
TEST(MessageLoop, EachMessageKindActsAsTheTableSays)
{
    constexpr LPARAM ALT = LPARAM(1) << 29;
    const MessageCase cases[] = {
        {"key-down A", INPUT, WM_KEYDOWN, 'A', 1, true, false},
        {"key-down Escape", INPUT, WM_KEYDOWN, VK_ESCAPE, 1, true, false},
        {"Alt alone", INPUT, WM_SYSKEYDOWN, VK_MENU, 1 | ALT, true, false},
        {"Alt+X", INPUT, WM_SYSKEYDOWN, 'X', 1 | ALT, true, false},
        {"Alt+F4", INPUT, WM_SYSKEYDOWN, VK_F4, 1 | ALT, true, false},
        {"F10", INPUT, WM_SYSKEYDOWN, VK_F10, 1, true, false},
        {"key-up A", INPUT, WM_KEYUP, 'A', 1 | (LPARAM(3) << 30), false, true},
        {"system key-up Alt", INPUT, WM_SYSKEYUP, VK_MENU, 1 | ALT | (LPARAM(3) << 30), false, true},
        {"character", INPUT, WM_CHAR, 'a', 1, false, true},
        {"mouse move", INPUT, 0x0200, 0, 0x00100010, false, true},
        {"posted private message", POSTED, 0x0400, 7, 9, false, true},
        {"close request: destroyed, then -1", CLOSE, WM_CLOSE, 0, 0, true, true},
        {"quit: GetMessageA returns 0", QUIT, WM_QUIT, 0, 0, true, false},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.name);
        start_run(scripted_default_config());
        int64_t at = scripted_ms(5);
        if (c.delivery == INPUT)
            scripted_input(at, c.message, c.wparam, c.lparam);
        else if (c.delivery == POSTED)
            scripted_post(at, c.message, c.wparam, c.lparam);
        else if (c.delivery == CLOSE)
            scripted_close_request(at);
        else
            scripted_quit(at);
        scripted_key_down(scripted_ms(10), 'Q');

        EXPECT_EQ(run_viewer(), 0);
        EXPECT_EQ(dispatched_count(c.message), c.dispatched ? 1 : 0);
        // The last retrieval: the message itself, the -1 after the window was destroyed, or the 'Q'.
        int64_t last = -1;
        for (int64_t i = 0; (i = scripted_find_call(SCRIPTED_GetMessageA, i)) >= 0; i++)
            last = i;
        ASSERT_GE(last, 0);
        const ScriptedCall *g = scripted_call(last);
        if (c.delivery == CLOSE) {
            EXPECT_EQ(g->result, -1);
            EXPECT_FALSE(scripted_window_exists());
            EXPECT_EQ(scripted_count(SCRIPTED_GetMessageA), 3) << "paint, close, then -1 once";
        } else if (c.ends) {
            EXPECT_EQ(g->message, c.message);
            EXPECT_EQ(g->result, c.delivery == QUIT ? 0 : 1);
        } else {
            EXPECT_EQ(g->message, static_cast<UINT>(WM_KEYDOWN));
            EXPECT_EQ(g->time, scripted_ms(10));
        }
        expect_device_stopped_last();
    }
}

// The first message is the paint of the newly shown window: BeginPaint, one BitBlt of the whole raster
// from the memory context, EndPaint with the same record; it is not dispatched. An uncovered window
// is painted the same way.
TEST(MessageLoop, PaintCopiesTheWholeRasterAndIsNotDispatched)
{
    start_run(scripted_default_config());
    scripted_invalidate(scripted_ms(7));
    scripted_key_down(scripted_ms(10), 'A');
    EXPECT_EQ(run_viewer(), 0);

    EXPECT_EQ(scripted_count(SCRIPTED_BeginPaint), 2);
    EXPECT_EQ(dispatched_count(WM_PAINT), 0);
    intptr_t window = reinterpret_cast<intptr_t>(scripted_window());
    intptr_t memory_dc = scripted_call(scripted_find_call(SCRIPTED_CreateCompatibleDC, 0))->result;
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(n == 0 ? "first paint" : "paint after uncovering");
        int64_t begin = nth_call(SCRIPTED_BeginPaint, n);
        ASSERT_GE(begin, 1);
        EXPECT_EQ(scripted_call(begin - 1)->function, SCRIPTED_GetMessageA);
        EXPECT_EQ(scripted_call(begin - 1)->message, static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(scripted_call(begin - 1)->time, n == 0 ? 0 : scripted_ms(7));
        const ScriptedCall *b = scripted_call(begin);
        const ScriptedCall *blit = scripted_call(begin + 1);
        const ScriptedCall *end = scripted_call(begin + 2);
        EXPECT_EQ(b->arg[0], window);
        ASSERT_EQ(blit->function, SCRIPTED_BitBlt);
        const intptr_t args[] = {reinterpret_cast<intptr_t>(scripted_paint_dc()),
                                 0,
                                 0,
                                 1024,
                                 512,
                                 memory_dc,
                                 0,
                                 0,
                                 static_cast<intptr_t>(SRCCOPY)};
        for (int a = 0; a < 9; a++)
            EXPECT_EQ(blit->arg[a], args[a]) << "BitBlt argument " << a;
        ASSERT_EQ(end->function, SCRIPTED_EndPaint);
        EXPECT_EQ(end->arg[0], window);
        EXPECT_EQ(end->arg[1], b->arg[1]) << "EndPaint gets the same PAINTSTRUCT";
    }
    EXPECT_FALSE(scripted_window_invalid());
}

// Timer messages run the frame step and are never dispatched; a block filled by then becomes a row,
// whatever timer identifier the message carries. The window's own timer (identifier 0) fires at 23 ms,
// before block 0 is full (23.2 ms); a second timer message at 30 ms, the window's or one with another
// identifier, finds it full.
TEST(MessageLoop, EveryTimerMessageRunsTheFrameStepAndIsNotDispatched)
{
    struct Case {
        const char *name;
        bool posted;  // a WM_TIMER posted at 30 ms, else the window's timer at 46 ms
        WPARAM identifier;
    };
    const Case cases[] = {
        {"the window's timer", false, 0},
        {"identifier 0, posted", true, 0},
        {"identifier 1", true, 1},
        {"identifier 0x7FFF", true, 0x7FFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_run(scripted_default_config());
        const int64_t second = c.posted ? scripted_ms(30) : scripted_ms(46);
        if (c.posted)
            scripted_post(second, WM_TIMER, c.identifier, 0);
        scripted_key_down(second + 1, 'A');
        EXPECT_EQ(run_viewer(), 0);
        int64_t timers = 0;
        for (int64_t i = 0; (i = scripted_find_call(SCRIPTED_GetMessageA, i)) >= 0; i++)
            timers += scripted_call(i)->message == WM_TIMER;
        EXPECT_EQ(timers, 2);
        EXPECT_EQ(dispatched_count(WM_TIMER), 0);
        ASSERT_EQ(scripted_count(SCRIPTED_InvalidateRect), 1);
        EXPECT_EQ(scripted_call(scripted_find_call(SCRIPTED_InvalidateRect, 0))->time, second);
        EXPECT_EQ(capture_ring.ring_index, 1);
    }
}

// A run with every kind of retrieval (paints, timers that find nothing and timers that take blocks,
// dispatched input and posted messages, an uncovered window) and many invalidations: run_viewer checks
// that each GetMessageA passes the record, the window, 0 and 0 and each InvalidateRect the window, no
// rectangle and no erase.
TEST(MessageLoop, EveryRetrievalAndInvalidationHasTheStatedArguments)
{
    ScriptedConfig config = scripted_default_config();
    config.timer_period_ticks = SCRIPTED_WINDOWS_TIMER_TICKS;
    start_run(config);
    scripted_key_up(scripted_ms(100), 'B');
    scripted_post(scripted_ms(200), 0x0400, 1, 2);
    scripted_invalidate(scripted_ms(300));
    scripted_stall_device(scripted_ms(400), scripted_ms(500), SCRIPTED_STALL_HOLD);
    scripted_key_down(scripted_ms(1000), 'A');
    EXPECT_EQ(run_viewer(), 0);
    EXPECT_GT(scripted_count(SCRIPTED_GetMessageA), 60);
    EXPECT_GT(scripted_count(SCRIPTED_InvalidateRect), 20);
    EXPECT_EQ(scripted_calls_dropped(), 0) << "every call checked";
}

}  // namespace
