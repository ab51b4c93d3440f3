// Every fault path of the ring and the device while the program runs, on the scripted platform as a
// table (the set-up failures are the table of tests/viewer/test_startup.cpp). For each: status 0 at the
// key, close request or quit message, no crash, where the ring stands, every row equal to the transform
// of the blocks in the order the device handed them back, the paint and the key answered while the
// fault lasts, and no heap allocation once the program is in its message loop.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "heap_count.h"
#include "observed_run.h"
#include "viewer_test_support.h"

namespace {

constexpr int64_t SECOND = SCRIPTED_TICKS_PER_SECOND;

template <class Case> std::string case_name(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

// ---- faults while running ----

enum EndBy { END_KEY, END_SYS_KEY, END_CLOSE, END_QUIT };

// Calls first ... first + count - 1 of function (0-based; count -1: every call from first on) fail.
struct InjectedFailure {
    ScriptedFunction function;  // SCRIPTED_FUNCTION_COUNT: none
    int64_t first;
    int64_t count;
    MMRESULT result;
};

struct StallSeconds {
    ScriptedStall kind;  // SCRIPTED_STALL_NONE: none
    int64_t from;
    int64_t to;
};

struct RunningFault {
    const char *name;
    InjectedFailure failure;
    StallSeconds stall;
    void (*more)(void);   // further events, or null
    EndBy end_by;         // a second before it the window is uncovered and must be painted
    int64_t end_seconds;  // when the key, close request or quit arrives; the program ends then
    int64_t rows;         // rows the program makes in all; -1: every block handed back but the
                          // last in_flight at most
    int64_t in_flight;
    int ring_index;       // where the ring stands at the end; -1: rows modulo 4
    bool lossless;        // the device never runs out of queued blocks: no frame lost or skipped
    bool paints;          // the paint asked for before the end reaches the window
    bool instant_device;  // the device fills every queued block at once
};

constexpr InjectedFailure NO_FAILURE = {SCRIPTED_FUNCTION_COUNT, 0, 0, 0};
constexpr StallSeconds NO_STALL = {SCRIPTED_STALL_NONE, 0, 0};
constexpr int64_t TAKE = CAPTURE_BLOCK_COUNT;  // re-arming and re-queuing call of take m: TAKE + m

// Re-arming (waveInPrepareHeader) failing at take m leaves block m % 4 out of the queue: the three
// blocks still queued are taken, then the ring waits at that block for ever. Queuing (waveInAddBuffer)
// failing, at start-up or at a take, does the same. Drawing contexts that cannot be had are results the
// program does not test: it must still run.
constexpr InjectedFailure rearm(int64_t take, int64_t count = 1)
{
    return {SCRIPTED_waveInPrepareHeader, TAKE + take, count, MMRESULT(count < 0 ? MMSYSERR_ERROR : MMSYSERR_NOMEM)};
}
constexpr InjectedFailure queue(int64_t call)
{
    return {SCRIPTED_waveInAddBuffer, call, 1, MMRESULT(call < TAKE ? MMSYSERR_NOMEM : MMSYSERR_INVALHANDLE)};
}

// Every call of a drawing function fails (a null handle; GDI has no error code).
constexpr InjectedFailure never(ScriptedFunction function)
{
    return {function, 0, -1, 0};
}

// Twenty stalls of half a minute, of both kinds, with a few seconds of normal running between them.
void twenty_stalls(void)
{
    for (int i = 0; i < 20; i++) {
        const int64_t from = (5 + 35 * i) * SECOND;
        scripted_stall_device(from, from + 30 * SECOND, i % 2 == 1 ? SCRIPTED_STALL_HOLD : SCRIPTED_STALL_PAUSE);
    }
}
// Key-ups, system-key-ups and a character during a stall: dispatched, they end nothing.
void keys_that_end_nothing(void)
{
    scripted_key_up(60 * SECOND, 'Q');
    scripted_sys_key_up(61 * SECOND, VK_MENU);
    scripted_input(62 * SECOND, WM_CHAR, 'q', 0);
}

constexpr StallSeconds PAUSE_TEN_MINUTES = {SCRIPTED_STALL_PAUSE, 1, 601};
constexpr StallSeconds HOLD_TEN_MINUTES = {SCRIPTED_STALL_HOLD, 1, 601};

const RunningFault RUNNING_FAULTS[] = {
    // name, failure, stall, more events, end, at (s), rows, in flight, ring, lossless, paints, instant
    {"RearmFailsTake0", rearm(0), NO_STALL, nullptr, END_KEY, 5, 4, 0, 0, false, true, false},
    {"RearmFailsTake1", rearm(1), NO_STALL, nullptr, END_KEY, 5, 5, 0, 1, false, true, false},
    {"RearmFailsTake2", rearm(2), NO_STALL, nullptr, END_KEY, 5, 6, 0, 2, false, true, false},
    {"RearmFailsTake3", rearm(3), NO_STALL, nullptr, END_KEY, 5, 7, 0, 3, false, true, false},
    {"RearmFailsTake4", rearm(4), NO_STALL, nullptr, END_KEY, 5, 8, 0, 0, false, true, false},
    {"RearmFailsTake5", rearm(5), NO_STALL, nullptr, END_KEY, 5, 9, 0, 1, false, true, false},
    {"RearmFailsTake6", rearm(6), NO_STALL, nullptr, END_KEY, 5, 10, 0, 2, false, true, false},
    {"RearmFailsTake7", rearm(7), NO_STALL, nullptr, END_KEY, 5, 11, 0, 3, false, true, false},
    {"RearmFailsFromTake2On", rearm(2, -1), NO_STALL, nullptr, END_KEY, 5, 6, 0, 2, false, true, false},
    {"QueueFailsAtStartBlock0", queue(0), NO_STALL, nullptr, END_KEY, 5, 0, 0, 0, false, true, false},
    {"QueueFailsAtStartBlock1", queue(1), NO_STALL, nullptr, END_KEY, 5, 1, 0, 1, false, true, false},
    {"QueueFailsAtStartBlock2", queue(2), NO_STALL, nullptr, END_KEY, 5, 2, 0, 2, false, true, false},
    {"QueueFailsAtStartBlock3", queue(3), NO_STALL, nullptr, END_KEY, 5, 3, 0, 3, false, true, false},
    {"RequeueFailsTake0", queue(TAKE + 0), NO_STALL, nullptr, END_KEY, 5, 4, 0, 0, false, true, false},
    {"RequeueFailsTake1", queue(TAKE + 1), NO_STALL, nullptr, END_KEY, 5, 5, 0, 1, false, true, false},
    {"RequeueFailsTake2", queue(TAKE + 2), NO_STALL, nullptr, END_KEY, 5, 6, 0, 2, false, true, false},
    {"RequeueFailsTake3", queue(TAKE + 3), NO_STALL, nullptr, END_KEY, 5, 7, 0, 3, false, true, false},
    {"RequeueFailsTake6", queue(TAKE + 6), NO_STALL, nullptr, END_KEY, 5, 10, 0, 2, false, true, false},
    // The device makes no progress for five minutes and resumes where it stopped; or it records on but
    // hands nothing back, and then all four blocks come back at once.
    {"DeviceStallsFiveMinutes",
     NO_FAILURE,
     {SCRIPTED_STALL_PAUSE, 2, 302},
     nullptr,
     END_KEY,
     310,
     -1,
     1,
     -1,
     true,
     true,
     false},
    {"DeviceHoldsAllFourBlocks",
     NO_FAILURE,
     {SCRIPTED_STALL_HOLD, 2, 302},
     nullptr,
     END_KEY,
     310,
     -1,
     1,
     -1,
     false,
     true,
     false},
    {"TwentyStalls", NO_FAILURE, NO_STALL, twenty_stalls, END_KEY, 720, -1, 1, -1, false, true, false},
    {"KeyDuringStall", NO_FAILURE, PAUSE_TEN_MINUTES, keys_that_end_nothing, END_KEY, 300, -1, 0, -1, true, true,
     false},
    {"SysKeyDuringStall", NO_FAILURE, PAUSE_TEN_MINUTES, nullptr, END_SYS_KEY, 300, -1, 0, -1, true, true, false},
    {"CloseDuringStall", NO_FAILURE, PAUSE_TEN_MINUTES, nullptr, END_CLOSE, 300, -1, 0, -1, true, true, false},
    {"QuitDuringStall", NO_FAILURE, HOLD_TEN_MINUTES, nullptr, END_QUIT, 300, -1, 4, -1, false, true, false},
    {"KeyWhileDeviceHoldsBlocks", NO_FAILURE, HOLD_TEN_MINUTES, nullptr, END_KEY, 300, -1, 4, -1, false, true, false},
    {"CloseWhenRingIsStuck", rearm(1), NO_STALL, nullptr, END_CLOSE, 10, 5, 0, 1, false, true, false},
    {"InstantDevice", NO_FAILURE, NO_STALL, nullptr, END_KEY, 3, -1, 4, -1, false, true, true},
    {"NoWindowDrawingContext", never(SCRIPTED_GetDC), NO_STALL, nullptr, END_KEY, 3, -1, 1, -1, true, false, false},
    {"NoMemoryDrawingContext", never(SCRIPTED_CreateCompatibleDC), NO_STALL, nullptr, END_KEY, 3, -1, 1, -1, true,
     false, false},
};

void script(const RunningFault &c)
{
    if (c.failure.function != SCRIPTED_FUNCTION_COUNT)
        scripted_fail(c.failure.function, c.failure.first, c.failure.count, c.failure.result);
    if (c.stall.kind != SCRIPTED_STALL_NONE)
        scripted_stall_device(c.stall.from * SECOND, c.stall.to * SECOND, c.stall.kind);
    if (c.more != nullptr)
        c.more();
    const int64_t t = c.end_seconds * SECOND;
    scripted_invalidate(t - SECOND);  // the window is uncovered a second before the end
    switch (c.end_by) {
    case END_KEY:
        scripted_key_down(t, 'Q');
        break;
    case END_SYS_KEY:
        scripted_sys_key_down(t, VK_F10);
        break;
    case END_CLOSE:
        scripted_close_request(t);
        break;
    case END_QUIT:
        scripted_quit(t);
        break;
    }
}

void PrintTo(const RunningFault &c, std::ostream *os)
{
    *os << c.name;
}

class FaultWhileRunning : public testing::TestWithParam<RunningFault> {};

TEST_P(FaultWhileRunning, KeepsItsPlaceAnswersAndEnds)
{
    const RunningFault &c = GetParam();
    ScriptedConfig config = row_observer_config(false);
    config.instant_device = c.instant_device;
    observed_run_start(config, 0, 0);
    script(c);

    const int status = observed_run_viewer();
    const RowObserver &o = row_observer;
    const ScriptedDeviceStats device = scripted_device_stats();
    const int64_t end_time = c.end_seconds * SECOND;

    EXPECT_EQ(status, VIEWER_EXIT_OK);
    EXPECT_EQ(scripted_now(), end_time) << "the program ends as soon as the key or request arrives";
    EXPECT_FALSE(o.rows_overrun) << "a row appeared for a block the device never handed back";
    EXPECT_EQ(o.rows_mismatched, 0) << "first wrong row: " << o.first_mismatch;
    if (c.rows >= 0) {
        EXPECT_EQ(o.rows_checked, c.rows);
    } else {
        EXPECT_LE(o.rows_checked, o.blocks_filled);
        EXPECT_GE(o.rows_checked, o.blocks_filled - c.in_flight) << "blocks handed back but never taken";
    }
    const int ring = c.ring_index >= 0 ? c.ring_index : static_cast<int>(o.rows_checked % CAPTURE_BLOCK_COUNT);
    EXPECT_EQ(capture_ring.ring_index, ring);
    if (c.rows >= 0) {  // an exact count: the ring waits at a block that never went back to the device
        EXPECT_EQ(capture_ring.blocks[ring].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), 0u);
    }
    if (c.lossless) {
        EXPECT_EQ(device.frames_lost, 0);
        EXPECT_EQ(o.gaps, 0);
    }
    if (c.paints) {
        EXPECT_GE(o.last_blit_time, end_time - SECOND) << "the paint asked for before the end was not made";
    }
    EXPECT_EQ(heap_count_allocations(), 0) << "allocations in the message loop";
    EXPECT_GT(o.blocks_filled, 0) << "the device handed nothing back: the case tests nothing";
}

INSTANTIATE_TEST_SUITE_P(Reliability, FaultWhileRunning, testing::ValuesIn(RUNNING_FAULTS), case_name<RunningFault>);

}  // namespace
