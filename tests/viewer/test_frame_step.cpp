// The frame step and the capture ring: when a block counts as filled, timer messages that find nothing,
// ring order and wrap-around, several blocks in one step (at most one trip round the ring). A block that
// cannot be prepared or queued again is a row of the fault table in tests/reliability/test_faults.cpp.
#include <gtest/gtest.h>

#include <cstddef>

#include "viewer_test_support.h"

namespace {

// The device marks a block it hands back with WHDR_DONE; until then it may already have raised the count.
TEST(CaptureRing, BlockCountsAsFilledOnlyWhenHandedBack)
{
    struct Case {
        const char *name;
        DWORD flags;
        DWORD recorded;
        bool filled;
    };
    const Case cases[] = {
        {"armed, not yet queued", 0, 0, false},
        {"queued, empty", WHDR_PREPARED | WHDR_INQUEUE, 0, false},
        {"queued, count raised part way", WHDR_PREPARED | WHDR_INQUEUE, 1764, false},
        {"queued, count full but not handed back", WHDR_PREPARED | WHDR_INQUEUE, 4096, false},
        {"handed back with no data", WHDR_PREPARED | WHDR_DONE, 0, false},
        {"handed back full", WHDR_PREPARED | WHDR_DONE, 4096, true},
        {"handed back, any nonzero count", WHDR_DONE, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static CaptureRing ring;
        ring = {};
        ring.ring_index = 2;
        ring.blocks[2].header.dwFlags = c.flags;
        ring.blocks[2].header.dwBytesRecorded = c.recorded;
        ring.blocks[3].header.dwFlags = WHDR_DONE;  // another filled block is not looked at
        ring.blocks[3].header.dwBytesRecorded = 4096;
        EXPECT_EQ(capture_filled_block(&ring), c.filled ? &ring.blocks[2] : nullptr);
        EXPECT_EQ(ring.ring_index, 2);
    }
}

// A block is the header followed directly by its data; the device writes bytes through lpData, and the
// stereo frame (left 1, right -1) is the bytes 01 00 FF FF, read back as samples 1 and -1.
TEST(CaptureRing, BlockLayout)
{
    static_assert(offsetof(CaptureBlock, samples) == sizeof(WAVEHDR), "data directly after the header");
    static_assert(sizeof(CaptureBlock::samples) == 4096, "4,096 data bytes");
    static CaptureRing ring;
    ring = {};
    CaptureBlock *block = &ring.blocks[1];
    EXPECT_EQ(capture_arm_block(&ring, block), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE)) << "not open";
    EXPECT_EQ(block->header.lpData, reinterpret_cast<LPSTR>(block->samples));
    EXPECT_EQ(block->header.dwBufferLength, 4096u);
    const uint8_t frame[4] = {0x01, 0x00, 0xFF, 0xFF};
    std::memcpy(block->header.lpData + 4 * 1023, frame, 4);
    EXPECT_EQ(block->samples[2 * 1023], 1);
    EXPECT_EQ(block->samples[2 * 1023 + 1], -1);
}

// Timer messages that find the block at ring_index still being filled: no row, no re-queue, no repaint.
TEST(FrameStep, TimerWhileTheBlockIsFillingChangesNothing)
{
    struct Case {
        const char *name;
        uint32_t partial_step;
        ScriptedStall stall;
        int64_t key;
        int timers;  // timer messages that found nothing
    };
    const Case cases[] = {
        {"block 0 not full at the first timer", 0, SCRIPTED_STALL_NONE, scripted_ms(23) + 1, 1},
        {"device paused, count raised part way", 1764, SCRIPTED_STALL_PAUSE, scripted_ms(200), 8},
        {"blocks full but not handed back yet", 1764, SCRIPTED_STALL_HOLD, scripted_ms(200), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConfig config = scripted_default_config();
        config.partial_step_bytes = c.partial_step;
        config.dib_first_pixel = 0x00ABCDEF;
        start_run(config);
        if (c.stall != SCRIPTED_STALL_NONE)
            scripted_stall_device(scripted_ms(10), scripted_ms(300), c.stall);
        scripted_key_down(c.key, 'A');
        EXPECT_EQ(run_viewer(), 0);

        int64_t timers = 0;
        for (int64_t i = 0; (i = scripted_find_call(SCRIPTED_GetMessageA, i)) >= 0; i++)
            timers += scripted_call(i)->message == WM_TIMER;
        EXPECT_EQ(timers, c.timers);
        EXPECT_EQ(scripted_count(SCRIPTED_InvalidateRect), 0);
        EXPECT_EQ(scripted_count(SCRIPTED_waveInPrepareHeader), 4);
        EXPECT_EQ(scripted_count(SCRIPTED_waveInAddBuffer), 4);
        EXPECT_EQ(scripted_count(SCRIPTED_BeginPaint), 1) << "only the first paint";
        EXPECT_EQ(capture_ring.ring_index, 0);
        const uint32_t *dib = scripted_dib_pixels();
        int64_t changed = 0;
        for (int i = 0; i < RASTER_WIDTH * RASTER_HEIGHT; i++)
            changed += dib[i] != 0x00ABCDEF;
        EXPECT_EQ(changed, 0) << "nothing scrolled or written";
        if (c.partial_step != 0) {  // the device had raised the count: waveInReset returned it part-filled
            EXPECT_NE(capture_ring.blocks[0].header.dwBytesRecorded, 0u);
        }
    }
}

// One block per timer while the device keeps pace: ring_index runs 0, 1, 2, 3 and wraps to 0, and each
// block is queued again, in ring order, right after it is taken.
TEST(FrameStep, RingIndexFollowsTheBlocksAndWrapsAfterBlockThree)
{
    struct Case {
        int timer;  // the key comes just after this timer message (23 ms each)
        int taken;
        int ring_index;
    };
    const Case cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 4, 0}, {6, 5, 1}, {9, 8, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key after timer " << c.timer);
        start_run(scripted_default_config());
        scripted_key_down(c.timer * scripted_ms(23) + 1, 'A');
        EXPECT_EQ(run_viewer(), 0);
        EXPECT_EQ(capture_ring.ring_index, c.ring_index);
        EXPECT_EQ(scripted_count(SCRIPTED_waveInAddBuffer), 4 + c.taken);
        EXPECT_EQ(scripted_count(SCRIPTED_InvalidateRect), c.taken);
        for (int k = 0; k < c.taken; k++) {
            const ScriptedCall *add = scripted_call(nth_call(SCRIPTED_waveInAddBuffer, 4 + k));
            EXPECT_EQ(add->arg[1], reinterpret_cast<intptr_t>(&capture_ring.blocks[k % 4].header));
            EXPECT_EQ(add->result, MMSYSERR_NOERROR);
            const ScriptedCall *prepare = scripted_call(nth_call(SCRIPTED_waveInPrepareHeader, 4 + k));
            EXPECT_EQ(prepare->header.dwBytesRecorded, 0u) << "count cleared before preparing again";
            EXPECT_EQ(prepare->header.dwFlags, 0u) << "flags cleared before preparing again";
            EXPECT_EQ(prepare->header.dwBufferLength, 4096u);
            EXPECT_EQ(prepare->header.lpData, reinterpret_cast<LPSTR>(capture_ring.blocks[k % 4].samples));
        }
        EXPECT_EQ(scripted_device_stats().frames_lost, 0);
    }
}

// All four blocks come back at once (the device held them for 100 ms): the next timer message takes all
// of them, in the order 0, 1, 2, 3, each scrolled, transformed, written and queued again before the
// next, then one repaint. The rows are the transforms of the four consecutive blocks.
TEST(FrameStep, SeveralFilledBlocksAreTakenInOneStepInRingOrder)
{
    ScriptedConfig config = scripted_default_config();
    config.fill = fill_noise;
    start_run(config);
    scripted_stall_device(0, scripted_ms(100), SCRIPTED_STALL_HOLD);
    scripted_key_down(5 * scripted_ms(23) + 1, 'A');
    EXPECT_EQ(run_viewer(), 0);

    EXPECT_EQ(scripted_count(SCRIPTED_InvalidateRect), 1);
    int64_t step = nth_call(SCRIPTED_waveInPrepareHeader, 4);
    ASSERT_GT(step, 0);
    EXPECT_EQ(scripted_call(step - 1)->message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(scripted_call(step - 1)->time, 5 * scripted_ms(23));
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(testing::Message() << "block " << k);
        const ScriptedCall *prepare = scripted_call(step + 2 * k);
        const ScriptedCall *add = scripted_call(step + 2 * k + 1);
        ASSERT_EQ(prepare->function, SCRIPTED_waveInPrepareHeader);
        ASSERT_EQ(add->function, SCRIPTED_waveInAddBuffer);
        EXPECT_EQ(prepare->arg[1], reinterpret_cast<intptr_t>(&capture_ring.blocks[k].header));
        EXPECT_EQ(add->arg[1], reinterpret_cast<intptr_t>(&capture_ring.blocks[k].header));
    }
    EXPECT_EQ(scripted_call(step + 8)->function, SCRIPTED_InvalidateRect);
    EXPECT_EQ(capture_ring.ring_index, 0);

    expect_noise_rows(4);
}

// A device that refills every block the moment it is queued: each timer message takes exactly four
// blocks (one trip round the ring) and repaints once, so paint and keys are still served.
TEST(FrameStep, AtMostOneTripRoundTheRingPerStep)
{
    ScriptedConfig config = scripted_default_config();
    config.instant_device = true;
    config.fill = fill_noise;
    start_run(config);
    scripted_key_down(scripted_ms(100), 'A');
    EXPECT_EQ(run_viewer(), 0);

    int64_t timers = 0;
    for (int64_t i = 0; (i = scripted_find_call(SCRIPTED_GetMessageA, i)) >= 0; i++) {
        const ScriptedCall *g = scripted_call(i);
        if (g->message != WM_TIMER)
            continue;
        timers++;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(scripted_call(i + 1 + 2 * k + 1)->function, SCRIPTED_waveInAddBuffer);
        EXPECT_EQ(scripted_call(i + 9)->function, SCRIPTED_InvalidateRect);
        EXPECT_EQ(scripted_call(i + 10)->function, SCRIPTED_GetMessageA);
        EXPECT_EQ(scripted_call(i + 10)->message, static_cast<UINT>(WM_PAINT));
    }
    EXPECT_EQ(timers, 4);
    EXPECT_EQ(scripted_count(SCRIPTED_waveInAddBuffer), 4 + 16);
    EXPECT_EQ(scripted_count(SCRIPTED_BeginPaint), 5);

    // 16 rows of consecutive blocks, newest on top.
    expect_noise_rows(16);
}

}  // namespace
