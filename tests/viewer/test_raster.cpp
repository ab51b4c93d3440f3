// The raster: colour mapping, bottom-up layout, the one-row scroll, and the picture on the window after a
// run compared with rows computed from the engine for consecutive blocks.
#include <gtest/gtest.h>

#include "viewer_test_support.h"

namespace {

uint32_t raster_memory[RASTER_WIDTH * RASTER_HEIGHT];

SpectrogramRaster memory_raster(uint32_t first_content)
{
    for (uint32_t &pixel : raster_memory)
        pixel = first_content;
    SpectrogramRaster raster = {};
    raster.pixels = raster_memory;
    return raster;
}

TEST(Raster, ColourMappingTable)
{
    struct Case {
        int32_t coefficient;
        uint32_t level;
    };
    const Case cases[] = {
        {0, 0},
        {31, 0},
        {-31, 0},
        {32, 1},
        {-32, 1},
        {63, 1},
        {64, 2},
        {-100, 3},
        {8159, 254},
        {8160, 255},
        {-8160, 255},
        {1000000, 255},
        {(1 << 26) - 1, 255},
        {INT32_MIN, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "coefficient " << c.coefficient);
        SpectrogramRaster raster = memory_raster(0xFFFFFFFF);
        std::memset(mdct_coeffs, 0, sizeof mdct_coeffs);
        mdct_coeffs[0][0] = c.coefficient;  // left alone: red
        mdct_coeffs[1][1] = c.coefficient;  // right alone: green
        mdct_coeffs[0][2] = c.coefficient;  // both: equal red and green
        mdct_coeffs[1][2] = c.coefficient;
        mdct_coeffs[0][1023] = c.coefficient;  // the last column
        raster_write_row(&raster);
        const uint32_t *top = raster_memory + (RASTER_HEIGHT - 1) * RASTER_WIDTH;
        EXPECT_EQ(top[0], c.level << 16);
        EXPECT_EQ(top[1], c.level << 8);
        EXPECT_EQ(top[2], c.level << 16 | c.level << 8);
        EXPECT_EQ(top[3], 0u);
        EXPECT_EQ(top[1023], c.level << 16);
        EXPECT_EQ(top[0], expected_pixel(c.coefficient, 0));
        // In memory: blue, green, red, 0.
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(top);
        const uint8_t red_pixel[4] = {0, 0, static_cast<uint8_t>(c.level), 0};
        const uint8_t green_pixel[4] = {0, static_cast<uint8_t>(c.level), 0, 0};
        EXPECT_EQ(std::memcmp(bytes, red_pixel, 4), 0);
        EXPECT_EQ(std::memcmp(bytes + 4, green_pixel, 4), 0);
    }
}

// raster_write_row writes memory row 511 (byte 511 * 4,096 on), the top of the picture, and nothing else.
TEST(Raster, NewRowIsTheLastMemoryRow)
{
    SpectrogramRaster raster = memory_raster(0x00123456);
    for (int k = 0; k < MDCT_BLOCK; k++) {
        mdct_coeffs[0][k] = 32 * (k % 256);
        mdct_coeffs[1][k] = -32 * ((k + 1) % 256);
    }
    raster_write_row(&raster);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(raster_memory);
    for (int x = 0; x < RASTER_WIDTH; x++) {
        const uint8_t *px = bytes + 511 * 4096 + 4 * x;
        ASSERT_EQ(px[0], 0) << x;
        ASSERT_EQ(px[1], (x + 1) % 256) << x;
        ASSERT_EQ(px[2], x % 256) << x;
        ASSERT_EQ(px[3], 0) << x;
    }
    for (int i = 0; i < RASTER_WIDTH * (RASTER_HEIGHT - 1); i++)
        ASSERT_EQ(raster_memory[i], 0x00123456u) << "memory row " << i / RASTER_WIDTH;
}

// The row of one block is m rows lower after m further blocks, in memory row 0 after 511, gone after 512.
TEST(Raster, RowMovesDownOneRowPerBlockAndLeavesAfter512)
{
    const int further[] = {0, 1, 2, 100, 510, 511, 512};
    uint32_t marker[RASTER_WIDTH];
    for (int m : further) {
        SCOPED_TRACE(testing::Message() << m << " further blocks");
        SpectrogramRaster raster = memory_raster(0);
        for (int k = 0; k < MDCT_BLOCK; k++) {
            mdct_coeffs[0][k] = 32 * (1 + k % 255);
            mdct_coeffs[1][k] = 32 * (1 + (k * 7) % 255);
            marker[k] = expected_pixel(mdct_coeffs[0][k], mdct_coeffs[1][k]);
        }
        raster_scroll(&raster);
        raster_write_row(&raster);
        std::memset(mdct_coeffs, 0, sizeof mdct_coeffs);
        for (int i = 0; i < m; i++) {
            raster_scroll(&raster);
            raster_write_row(&raster);
        }
        for (int r = 0; r < RASTER_HEIGHT; r++) {
            bool is_marker = std::memcmp(raster_memory + r * RASTER_WIDTH, marker, sizeof marker) == 0;
            EXPECT_EQ(is_marker, r == RASTER_HEIGHT - 1 - m) << "memory row " << r;
        }
    }
}

// A whole run: the client area shows the newest row at the top and each older row below it, every row
// equal to the engine's transform of consecutive blocks; the rows that were never written keep the
// DIB's first content. Wine's client area (1,020 x 489) clips the copy; a full-size one shows all of it.
TEST(Raster, PictureAfterARunEqualsTheEngineRows)
{
    struct Case {
        const char *name;
        int width;
        int height;
        int64_t key;
    };
    const Case cases[] = {
        {"Wine's client area, 15 s", 1020, 489, 652 * scripted_ms(23) + 1},
        {"client area as large as the raster, 15 s", 1024, 512, 652 * scripted_ms(23) + 1},
        {"Wine's client area, 2 s: most rows never written", 1020, 489, 87 * scripted_ms(23) + 1},
    };
    static uint32_t rows[RASTER_HEIGHT][RASTER_WIDTH];  // rows[j]: the row of the j-th newest block
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConfig config = scripted_default_config();
        config.fill = fill_noise;
        config.client_width = c.width;
        config.client_height = c.height;
        config.dib_first_pixel = 0x00345678;
        config.surface_first_pixel = 0x00FFFFFF;
        start_run(config);
        scripted_key_down(c.key, 'A');
        ASSERT_EQ(run_viewer(), 0);
        EXPECT_EQ(scripted_device_stats().frames_lost, 0);

        int64_t blocks = scripted_count(SCRIPTED_waveInAddBuffer) - 4;
        ASSERT_GT(blocks, 0);
        ReferenceEngine ref = {};
        int16_t samples[CAPTURE_BLOCK_SAMPLES];
        for (int64_t b = 0; b < blocks; b++) {
            noise_block_samples(b * SCRIPTED_BLOCK_FRAMES, samples);
            uint32_t row[RASTER_WIDTH];
            reference_row(&ref, samples, row);
            int64_t j = blocks - 1 - b;
            if (j < RASTER_HEIGHT)
                std::memcpy(rows[j], row, sizeof row);
        }
        int64_t bad_dib = 0, bad_surface = 0;
        for (int y = 0; y < RASTER_HEIGHT; y++) {
            for (int x = 0; x < RASTER_WIDTH; x++) {
                uint32_t want = y < blocks ? rows[y][x] : 0x00345678u;
                bad_dib += dib_row(RASTER_HEIGHT - 1 - y)[x] != want;
                if (y < c.height && x < c.width)
                    bad_surface += scripted_surface_row(y)[x] != want;
            }
        }
        EXPECT_EQ(bad_dib, 0) << blocks << " blocks";
        EXPECT_EQ(bad_surface, 0) << blocks << " blocks";
        EXPECT_NE(rows[0][10], rows[1][10]) << "rows differ from block to block";
    }
}

}  // namespace
