// Shared pieces of the viewer tests: a run of the whole program on the scripted platform, sample
// generators indexed by stream frame, the colour mapping written out independently, and a second engine
// history so that a test can compute the rows that consecutive blocks must give while the program runs.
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
#include "viewer.h"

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

// A fixed, seedless hash of (frame, channel): the same stream position always gives the same sample.
inline uint32_t stream_hash(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

// Noise of +-amplitude steps; left and right independent. A lost, repeated or reordered frame changes
// every later row, so rows show exactly which stream frames the program transformed.
inline int16_t noise_sample(int64_t frame, int channel, int32_t amplitude)
{
    uint32_t h = stream_hash(static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(channel));
    return static_cast<int16_t>(static_cast<int32_t>(h % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude);
}

constexpr int32_t NOISE_AMPLITUDE = 300;   // rms about 173 steps: levels around 120, distinct in every row

inline void noise_block_samples(int64_t first_frame, int16_t *samples)
{
    for (int f = 0; f < CAPTURE_BLOCK_SAMPLES / 2; f++) {
        samples[2 * f] = noise_sample(first_frame + f, 0, NOISE_AMPLITUDE);
        samples[2 * f + 1] = noise_sample(first_frame + f, 1, NOISE_AMPLITUDE);
    }
}

inline void fill_noise(void *, int64_t, int64_t first_frame, uint8_t *data, uint32_t byte_count)
{
    for (uint32_t f = 0; f < byte_count / 4; f++)
        put_frame(data, static_cast<int>(f), noise_sample(first_frame + f, 0, NOISE_AMPLITUDE),
                  noise_sample(first_frame + f, 1, NOISE_AMPLITUDE));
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

// An engine history of its own: reference_row runs mdct_stereo_frame on it, leaving the program's
// history as it was. Safe between frame steps (the program reads mdct_coeffs only inside a step).
struct ReferenceEngine {
    int32_t history[MDCT_CHANNELS][MDCT_BLOCK];   // zero: as at start-up
};

inline void reference_row(ReferenceEngine *ref, const int16_t *samples, uint32_t *row)
{
    static int32_t saved[MDCT_CHANNELS][MDCT_BLOCK];
    std::memcpy(saved, mdct_history, sizeof saved);
    std::memcpy(mdct_history, ref->history, sizeof saved);
    mdct_stereo_frame(samples);
    std::memcpy(ref->history, mdct_history, sizeof saved);
    std::memcpy(mdct_history, saved, sizeof saved);
    for (int k = 0; k < MDCT_BLOCK; k++)
        row[k] = expected_pixel(mdct_coeffs[0][k], mdct_coeffs[1][k]);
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

// viewer_main with its standard output captured: the one line it prints on every run that gets past
// opening and resetting the device.
inline int run_viewer(void)
{
    testing::internal::CaptureStdout();
    int status = viewer_main();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Adding buffers\n");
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
