// A simulated day of live capture on the scripted platform's virtual clock: the device at its real rate
// of 44,100 frames per second, the window timer at the 31.25 ms that a 23 ms request gets on Windows,
// and one key at the end. Every block the device hands back must be taken, in order, none skipped,
// each row equal to the transform of consecutive blocks (checked row by row against an engine run on
// the same blocks), with not one heap allocation in the message loop and a flat resident set.
// RELIABILITY_SPAN_SECONDS is the span: a whole day in a plain build (about 3.5 minutes, most of it the
// raster's scroll), ten minutes under the sanitizers, whose debug builds make each block about 20 times
// slower.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "heap_count.h"
#include "observed_run.h"
#include "viewer_test_support.h"

#ifndef RELIABILITY_SPAN_SECONDS
#define RELIABILITY_SPAN_SECONDS 86400
#endif

namespace {

constexpr int64_t SPAN_SECONDS = RELIABILITY_SPAN_SECONDS;
constexpr int64_t BLOCKS_PER_MINUTE = 60 * 44100 / 1024;  // 2,583.98: one sample of the resident set a minute in

TEST(SimulatedDay, EveryBlockTakenInOrderWithoutAllocating)
{
    const int64_t end = SPAN_SECONDS * SCRIPTED_TICKS_PER_SECOND;
    ScriptedConfig config = row_observer_config(false);
    config.timer_period_ticks = SCRIPTED_WINDOWS_TIMER_TICKS;
    config.time_limit = end + 60 * SCRIPTED_TICKS_PER_SECOND;
    observed_run_start(config, BLOCKS_PER_MINUTE, 60 * BLOCKS_PER_MINUTE);
    scripted_key_down(end, 'Q');

    const auto wall_start = std::chrono::steady_clock::now();
    const int status = observed_run_viewer();
    const int64_t rss_end_kb = resident_kb();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const RowObserver &o = row_observer;
    const ResidentSamples &rss = resident_samples;
    const ScriptedDeviceStats device = scripted_device_stats();

    // The device hands back block n when its last frame has arrived, at (n + 1) * 1,024 / 44,100 s.
    const int64_t blocks_expected = end / SCRIPTED_BLOCK_TICKS;
    std::printf("simulated %lld s: %lld blocks handed back, %lld rows checked, %lld wrong, %lld frames lost, "
                "%lld allocations (%s), VmRSS %lld kB after a minute, %lld kB at most, %lld kB at the end; "
                "%.1f s of wall time\n",
                static_cast<long long>(SPAN_SECONDS), static_cast<long long>(o.blocks_filled),
                static_cast<long long>(o.rows_checked), static_cast<long long>(o.rows_mismatched),
                static_cast<long long>(device.frames_lost), static_cast<long long>(heap_count_allocations()),
                heap_count_method(), static_cast<long long>(rss.first_kb), static_cast<long long>(rss.max_kb),
                static_cast<long long>(rss_end_kb), wall);

    EXPECT_EQ(status, VIEWER_EXIT_OK);
    EXPECT_EQ(o.blocks_filled, blocks_expected);
    EXPECT_EQ(device.frames_lost, 0);
    EXPECT_EQ(o.gaps, 0);
    EXPECT_FALSE(o.rows_overrun);
    EXPECT_EQ(o.rows_mismatched, 0) << "first wrong row: " << o.first_mismatch;
    // The key ends the run up to one timer period (31.25 ms) after the last frame step, time for at most
    // two blocks to come back untaken.
    EXPECT_GE(o.rows_checked, o.blocks_filled - 2) << "blocks handed back but not taken";
    EXPECT_LE(o.rows_checked, o.blocks_filled);
    EXPECT_EQ(heap_count_allocations(), 0);
    ASSERT_GT(rss.first_kb, 0);
    EXPECT_LE(rss_end_kb - rss.first_kb, 256) << "resident set grew";
    EXPECT_LE(rss.max_kb - rss.first_kb, 256) << "resident set grew";
}

}  // namespace
