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

struct RunningFault {
    const char *name;
    void (*script)(void);       // failures, stalls and events before the end
    int64_t end_time;           // when the key, close request or quit arrives; the program ends then
    int status;
    int64_t rows;               // rows the program makes in all; -1: every block handed back but the
                                // last in_flight at most
    int64_t in_flight;
    int ring_index;             // where the ring stands at the end; -1: rows modulo 4
    bool lossless;              // the device never runs out of queued blocks: no frame lost or skipped
    bool paints;                // a paint asked for shortly before the end reaches the window
    bool instant_device;
};

enum EndBy { END_KEY, END_SYS_KEY, END_CLOSE, END_QUIT };

void script_end(EndBy how, int64_t t)
{
    scripted_invalidate(t - SECOND);   // the window is uncovered a second before the end
    switch (how) {
    case END_KEY: scripted_key_down(t, 'Q'); break;
    case END_SYS_KEY: scripted_sys_key_down(t, VK_F10); break;
    case END_CLOSE: scripted_close_request(t); break;
    case END_QUIT: scripted_quit(t); break;
    }
}

// Re-arming (waveInPrepareHeader) fails once, at the m-th take: block m % 4 stays out of the queue;
// the three blocks still queued are taken, then the ring waits at that block for ever.
template <int M> void rearm_fails(void)
{
    scripted_fail(SCRIPTED_waveInPrepareHeader, CAPTURE_BLOCK_COUNT + M, 1, MMSYSERR_NOMEM);
    script_end(END_KEY, 5 * SECOND);
}
// Re-arming fails for every take from the second on.
void rearm_fails_from_take_2(void)
{
    scripted_fail(SCRIPTED_waveInPrepareHeader, CAPTURE_BLOCK_COUNT + 2, -1, MMSYSERR_ERROR);
    script_end(END_KEY, 5 * SECOND);
}
// Queuing (waveInAddBuffer) fails at start-up for block K: the device never fills it.
template <int K> void startup_queue_fails(void)
{
    scripted_fail(SCRIPTED_waveInAddBuffer, K, 1, MMSYSERR_NOMEM);
    script_end(END_KEY, 5 * SECOND);
}
// Queuing fails when the m-th taken block goes back.
template <int M> void requeue_fails(void)
{
    scripted_fail(SCRIPTED_waveInAddBuffer, CAPTURE_BLOCK_COUNT + M, 1, MMSYSERR_INVALHANDLE);
    script_end(END_KEY, 5 * SECOND);
}
// The device makes no progress for five minutes, then resumes where it stopped.
void stall_five_minutes(void)
{
    scripted_stall_device(2 * SECOND, 302 * SECOND, SCRIPTED_STALL_PAUSE);
    script_end(END_KEY, 310 * SECOND);
}
// The device records on for five minutes but hands nothing back; then all four blocks come back at once.
void stall_holding_all_four(void)
{
    scripted_stall_device(2 * SECOND, 302 * SECOND, SCRIPTED_STALL_HOLD);
    script_end(END_KEY, 310 * SECOND);
}
// Twenty stalls of half a minute, of both kinds, with a few seconds of normal running between them.
void stalls_repeated(void)
{
    for (int i = 0; i < 20; i++) {
        const int64_t from = (5 + 35 * i) * SECOND;
        scripted_stall_device(from, from + 30 * SECOND, i % 2 == 1 ? SCRIPTED_STALL_HOLD : SCRIPTED_STALL_PAUSE);
    }
    script_end(END_KEY, 720 * SECOND);
}
// During a ten-minute stall: key-ups and system-key-ups (dispatched, they end nothing), then a key.
void key_during_stall(void)
{
    scripted_stall_device(SECOND, 601 * SECOND, SCRIPTED_STALL_PAUSE);
    scripted_key_up(60 * SECOND, 'Q');
    scripted_sys_key_up(61 * SECOND, VK_MENU);
    scripted_input(62 * SECOND, WM_CHAR, 'q', 0);
    script_end(END_KEY, 300 * SECOND);
}
void sys_key_during_stall(void)
{
    scripted_stall_device(SECOND, 601 * SECOND, SCRIPTED_STALL_PAUSE);
    script_end(END_SYS_KEY, 300 * SECOND);
}
void close_during_stall(void)
{
    scripted_stall_device(SECOND, 601 * SECOND, SCRIPTED_STALL_PAUSE);
    script_end(END_CLOSE, 300 * SECOND);
}
void quit_during_stall(void)
{
    scripted_stall_device(SECOND, 601 * SECOND, SCRIPTED_STALL_HOLD);
    script_end(END_QUIT, 300 * SECOND);
}
// A key while the device holds all four blocks.
void key_while_holding(void)
{
    scripted_stall_device(SECOND, 601 * SECOND, SCRIPTED_STALL_HOLD);
    script_end(END_KEY, 300 * SECOND);
}
// A close request once the ring is stuck behind a block that could not be re-armed.
void close_when_stuck(void)
{
    scripted_fail(SCRIPTED_waveInPrepareHeader, CAPTURE_BLOCK_COUNT + 1, 1, MMSYSERR_NOMEM);
    script_end(END_CLOSE, 10 * SECOND);
}
// A device that fills every queued block at once: four blocks ready at every timer message.
void instant_device(void)
{
    script_end(END_KEY, 3 * SECOND);
}
// Drawing contexts that cannot be had: results the program does not test. It must still run.
void no_window_dc(void)
{
    scripted_fail(SCRIPTED_GetDC, 0, -1, 0);
    script_end(END_KEY, 3 * SECOND);
}
void no_memory_dc(void)
{
    scripted_fail(SCRIPTED_CreateCompatibleDC, 0, -1, 0);
    script_end(END_KEY, 3 * SECOND);
}

const RunningFault RUNNING_FAULTS[] = {
    // name, script, end, status, rows, in flight, ring, lossless, paints, instant
    {"RearmFailsTake0", rearm_fails<0>, 5 * SECOND, 0, 4, 0, 0, false, true, false},
    {"RearmFailsTake1", rearm_fails<1>, 5 * SECOND, 0, 5, 0, 1, false, true, false},
    {"RearmFailsTake2", rearm_fails<2>, 5 * SECOND, 0, 6, 0, 2, false, true, false},
    {"RearmFailsTake3", rearm_fails<3>, 5 * SECOND, 0, 7, 0, 3, false, true, false},
    {"RearmFailsTake4", rearm_fails<4>, 5 * SECOND, 0, 8, 0, 0, false, true, false},
    {"RearmFailsTake5", rearm_fails<5>, 5 * SECOND, 0, 9, 0, 1, false, true, false},
    {"RearmFailsTake6", rearm_fails<6>, 5 * SECOND, 0, 10, 0, 2, false, true, false},
    {"RearmFailsTake7", rearm_fails<7>, 5 * SECOND, 0, 11, 0, 3, false, true, false},
    {"RearmFailsFromTake2On", rearm_fails_from_take_2, 5 * SECOND, 0, 6, 0, 2, false, true, false},
    {"QueueFailsAtStartBlock0", startup_queue_fails<0>, 5 * SECOND, 0, 0, 0, 0, false, true, false},
    {"QueueFailsAtStartBlock1", startup_queue_fails<1>, 5 * SECOND, 0, 1, 0, 1, false, true, false},
    {"QueueFailsAtStartBlock2", startup_queue_fails<2>, 5 * SECOND, 0, 2, 0, 2, false, true, false},
    {"QueueFailsAtStartBlock3", startup_queue_fails<3>, 5 * SECOND, 0, 3, 0, 3, false, true, false},
    {"RequeueFailsTake0", requeue_fails<0>, 5 * SECOND, 0, 4, 0, 0, false, true, false},
    {"RequeueFailsTake1", requeue_fails<1>, 5 * SECOND, 0, 5, 0, 1, false, true, false},
    {"RequeueFailsTake2", requeue_fails<2>, 5 * SECOND, 0, 6, 0, 2, false, true, false},
    {"RequeueFailsTake3", requeue_fails<3>, 5 * SECOND, 0, 7, 0, 3, false, true, false},
    {"RequeueFailsTake6", requeue_fails<6>, 5 * SECOND, 0, 10, 0, 2, false, true, false},
    {"DeviceStallsFiveMinutes", stall_five_minutes, 310 * SECOND, 0, -1, 1, -1, true, true, false},
    {"DeviceHoldsAllFourBlocks", stall_holding_all_four, 310 * SECOND, 0, -1, 1, -1, false, true, false},
    {"TwentyStalls", stalls_repeated, 720 * SECOND, 0, -1, 1, -1, false, true, false},
    {"KeyDuringStall", key_during_stall, 300 * SECOND, 0, -1, 0, -1, true, true, false},
    {"SysKeyDuringStall", sys_key_during_stall, 300 * SECOND, 0, -1, 0, -1, true, true, false},
    {"CloseDuringStall", close_during_stall, 300 * SECOND, 0, -1, 0, -1, true, true, false},
    {"QuitDuringStall", quit_during_stall, 300 * SECOND, 0, -1, 4, -1, false, true, false},
    {"KeyWhileDeviceHoldsBlocks", key_while_holding, 300 * SECOND, 0, -1, 4, -1, false, true, false},
    {"CloseWhenRingIsStuck", close_when_stuck, 10 * SECOND, 0, 5, 0, 1, false, true, false},
    {"InstantDevice", instant_device, 3 * SECOND, 0, -1, 4, -1, false, true, true},
    {"NoWindowDrawingContext", no_window_dc, 3 * SECOND, 0, -1, 1, -1, true, false, false},
    {"NoMemoryDrawingContext", no_memory_dc, 3 * SECOND, 0, -1, 1, -1, true, false, false},
};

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
    c.script();

    const int status = observed_run_viewer();
    const RowObserver &o = row_observer;
    const ScriptedDeviceStats device = scripted_device_stats();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(scripted_now(), c.end_time) << "the program ends as soon as the key or request arrives";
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
    if (c.lossless) {
        EXPECT_EQ(device.frames_lost, 0);
        EXPECT_EQ(o.gaps, 0);
    }
    if (c.paints) {
        EXPECT_GE(o.last_blit_time, c.end_time - SECOND) << "the paint asked for before the end was not made";
    }
    EXPECT_EQ(heap_count_allocations(), 0) << "allocations in the message loop";
    EXPECT_GT(o.blocks_filled, 0) << "the device handed nothing back: the case tests nothing";
}

INSTANTIATE_TEST_SUITE_P(Reliability, FaultWhileRunning, testing::ValuesIn(RUNNING_FAULTS),
                         case_name<RunningFault>);

}  // namespace
