// Shared pieces of the viewer tests: a run of the whole program on the scripted platform with the checks
// every run must pass, noise indexed by stream position, the colour mapping written out independently,
// and a second engine state so that a test can compute the rows that consecutive blocks must give
// while the program runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "capture.h"
#include "mdct.h"
#include "program_state.h"
#include "raster.h"
#include "scripted_platform.h"
#include "signals.h"
#include "viewer.h"
#include "viewer_engine.h"

// Little-endian stereo frame f of a 4,096-byte block.
inline void put_frame(uint8_t *data, int frame, int16_t left, int16_t right)
{
    uint16_t l = static_cast<uint16_t>(left);
    uint16_t r = static_cast<uint16_t>(right);
    data[4 * frame + 0] = static_cast<uint8_t>(l & 0xFF);
    data[4 * frame + 1] = static_cast<uint8_t>(l >> 8);
    data[4 * frame + 2] = static_cast<uint8_t>(r & 0xFF);
    data[4 * frame + 3] = static_cast<uint8_t>(r >> 8);
}

// Noise of +-NOISE_AMPLITUDE steps, left and right independent: the engine tests' noise signal, its
// generator seeded by the stream position of the block's first frame. A lost, repeated or reordered
// frame moves the seed of every later block, so rows show exactly which stream frames were transformed.
constexpr int32_t NOISE_AMPLITUDE = 300;  // rms about 173 steps: levels around 120, distinct in every row

inline void noise_block_samples(int64_t first_frame, int16_t *samples)
{
    const TestSignal noise = {"stream noise", SIGNAL_NOISE, NOISE_AMPLITUDE, NOISE_AMPLITUDE, 0, 0, 0, 0};
    Xorshift g = xorshift_seed(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(first_frame + 1));
    for (int f = 0; f < CAPTURE_BLOCK_SAMPLES / 2; f++) {
        samples[2 * f] = signal_sample(&noise, &g, 0, f);
        samples[2 * f + 1] = signal_sample(&noise, &g, 1, f);
    }
}

// Writes the samples as the device does: byte_count bytes of little-endian stereo frames.
inline void put_block(uint8_t *data, const int16_t *samples, uint32_t byte_count)
{
    for (uint32_t f = 0; f < byte_count / 4 && f < CAPTURE_BLOCK_SAMPLES / 2; f++)
        put_frame(data, static_cast<int>(f), samples[2 * f], samples[2 * f + 1]);
}

// A fill function: every block the device hands back holds the noise of its stream position.
inline void fill_noise(void *, int64_t, int64_t first_frame, uint8_t *data, uint32_t byte_count)
{
    int16_t samples[CAPTURE_BLOCK_SAMPLES];
    noise_block_samples(first_frame, samples);
    put_block(data, samples, byte_count);
}

// The colour mapping as stated: level min(floor(|c| / 32), 255); red = left, green = right.
inline uint32_t expected_level(int64_t c)
{
    int64_t m = c < 0 ? -c : c;
    return m / 32 > 255 ? 255u : static_cast<uint32_t>(m / 32);
}
inline uint32_t expected_pixel(int32_t left, int32_t right)
{
    return expected_level(left) * 65536u + expected_level(right) * 256u;
}

// A stream of its own beside the program's: reference_row runs mdct_stereo_frame on its state, which
// leaves the program's mdct_state alone. A zero ReferenceEngine is a fresh state, as at start-up.
struct ReferenceEngine {
    MdctState state;
};

inline void reference_row(ReferenceEngine *ref, const int16_t *samples, uint32_t *row)
{
    mdct_stereo_frame(&ref->state, samples);
    for (int k = 0; k < MDCT_BLOCK; k++)
        row[k] = expected_pixel(ref->state.coeffs[0][k], ref->state.coeffs[1][k]);
}

// Memory row r of the program's raster (0 = bottom of the picture).
inline const uint32_t *dib_row(int r)
{
    return scripted_dib_pixels() + r * RASTER_WIDTH;
}

// The top `count` rows of the picture hold the rows of noise blocks 0 … count - 1, newest on top.
inline void expect_noise_rows(int count)
{
    ReferenceEngine ref = {};
    int16_t samples[CAPTURE_BLOCK_SAMPLES];
    uint32_t row[RASTER_WIDTH];
    for (int k = 0; k < count; k++) {
        noise_block_samples(k * SCRIPTED_BLOCK_FRAMES, samples);
        reference_row(&ref, samples, row);
        EXPECT_EQ(std::memcmp(dib_row(RASTER_HEIGHT - count + k), row, sizeof row), 0) << "row of block " << k;
    }
}

// One run of the whole program: fresh platform with this configuration, the script from the caller,
// static state back to zero. The caller scripts events between start_run and viewer_main.
inline void start_run(const ScriptedConfig &config)
{
    scripted_reset(&config);
    viewer_reset_program_state();
}

// What every logged retrieval and invalidation of a run must pass: GetMessageA with the one message
// record, the window and no message filter (0, 0); InvalidateRect with the window, no rectangle (the
// whole client area) and no erase.
inline void expect_loop_call_arguments(void)
{
    const intptr_t window = reinterpret_cast<intptr_t>(scripted_window());
    const intptr_t record = scripted_call(scripted_find_call(SCRIPTED_GetMessageA, 0))->arg[0];
    const intptr_t retrieval[] = {record, window, 0, 0};
    const intptr_t invalidation[] = {window, 0, FALSE};
    for (int64_t i = 0; i < scripted_call_count(); i++) {
        const ScriptedCall *c = scripted_call(i);
        const intptr_t *want = c->function == SCRIPTED_GetMessageA      ? retrieval
                               : c->function == SCRIPTED_InvalidateRect ? invalidation
                                                                        : nullptr;
        if (want == nullptr)
            continue;
        SCOPED_TRACE(testing::Message() << "call " << i << " " << scripted_function_name(c->function) << " at "
                                        << c->time << " ticks");
        ASSERT_EQ(c->argc, c->function == SCRIPTED_GetMessageA ? 4 : 3);
        for (int a = 0; a < c->argc; a++)
            EXPECT_EQ(c->arg[a], want[a]) << "argument " << a;
    }
}

// The program (viewer_main, or viewer_run with another step) with its standard output captured: the
// one line it prints on every run that gets past opening and resetting the device. Then the checks of
// every run.
inline int run_viewer(ViewerTimerStep step = frame_step)
{
    testing::internal::CaptureStdout();
    int status = step == frame_step ? viewer_main() : viewer_run(step);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Adding buffers\n");
    expect_loop_call_arguments();
    return status;
}

// The logged calls of one function, in order, as indices into the log.
inline int64_t nth_call(ScriptedFunction function, int64_t n)
{
    int64_t i = -1;
    for (int64_t k = 0; k <= n; k++) {
        i = scripted_find_call(function, i + 1);
        if (i < 0)
            return -1;
    }
    return i;
}
