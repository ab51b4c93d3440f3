// The colour mappings: the live view's linear levels, the decibel scale and the log frequency axis, each
// against its definition evaluated in double precision; 0 dBFS against full-scale sines through the
// engine; and frozen hashes of the thresholds, column maps and mapped rows, which every platform's build
// (x86-64, Windows under Wine, aarch64 under qemu) must reproduce bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "colour.h"
#include "colour_paths.h"
#include "signals.h"

namespace {

ColourMap test_map;  // 17 KB: one at a time, outside the stack

const ColourMap *map_of(int32_t scale, int32_t frequency, int32_t top = 0, int32_t range = 10000)
{
    const ColourParams params = {scale, frequency, top, range};
    EXPECT_EQ(colour_map_init(&test_map, &params), 0);
    return &test_map;
}

// The dB scale's definition in double precision: v = 256 (20 log10(m / 0 dBFS) - bottom) / range, level
// floor(v) within 0 ... 255. near_tie: v lies within 10^-10 of an integer, closer than the reference's own
// rounding can be trusted to decide (its error is near 10^-13); either neighbouring level is then right.
uint32_t db_level_reference(uint32_t m, int32_t top, int32_t range, bool *near_tie)
{
    *near_tie = false;
    if (m == 0)
        return 0;
    const double db = 20.0 * std::log10(static_cast<double>(m) / COLOUR_FULL_SCALE);
    const double v = 256.0 * (db - (top - range) / 100.0) / (range / 100.0);
    *near_tie = std::fabs(v - std::round(v)) < 1e-10;
    return v < 0 ? 0 : v >= 255 ? 255 : static_cast<uint32_t>(std::floor(v));
}

// The level at m agrees with the definition, or, at a near tie, with the level on either side of it.
void expect_db_level(const ColourMap *map, uint32_t m, int32_t top, int32_t range, int *ties)
{
    bool tie;
    const uint32_t want = db_level_reference(m, top, range, &tie);
    const uint32_t got = colour_map_level(map, m);
    *ties += tie;
    if (tie)
        EXPECT_TRUE(got == want || got + 1 == want || got == want + 1) << "magnitude " << m;
    else
        EXPECT_EQ(got, want) << "magnitude " << m;
}

// The table of scales the tests walk: defaults, other tops and ranges, and narrow ranges whose buckets
// hold several thresholds.
struct DbCase {
    int32_t top;
    int32_t range;
};
const DbCase DB_CASES[] = {
    {0, 10000}, {0, 12000}, {-2000, 6000}, {6000, 20000}, {-20000, 1}, {-650, 4025}, {0, 100}, {-3000, 3},
};

TEST(Colour, LiveLevelsThroughRowAndMap)
{
    // raster_colour_row: the live view's values; the map's linear scale on both axes must agree with it.
    struct Case {
        int32_t c;
        uint32_t level;
    };
    const Case cases[] = {{0, 0},      {31, 0},     {-31, 0},     {32, 1},        {-32, 1},         {-100, 3},
                          {8159, 254}, {8160, 255}, {-8160, 255}, {1000000, 255}, {INT32_MAX, 255}, {INT32_MIN, 255}};
    int32_t left[COLOUR_COLUMNS] = {};
    int32_t right[COLOUR_COLUMNS] = {};
    uint32_t row[COLOUR_COLUMNS];
    for (const Case &c : cases) {
        left[5] = c.c;
        right[1023] = c.c;
        raster_colour_row(left, right, row);
        EXPECT_EQ(row[5], c.level << 16) << c.c;
        EXPECT_EQ(row[1023], c.level << 8) << c.c;
        EXPECT_EQ(row[0], 0u);
    }
    // The linear scale's thresholds and buckets give min(m / 32, 255) for every magnitude up to 2^20 and
    // for seeded ones up to 2^31.
    for (int32_t frequency : {COLOUR_FREQUENCY_LINEAR, COLOUR_FREQUENCY_LOG}) {
        const ColourMap *map = map_of(COLOUR_SCALE_LINEAR, frequency);
        for (uint32_t m = 0; m <= 1u << 20; m++)
            ASSERT_EQ(colour_map_level(map, m), m / 32 < 255 ? m / 32 : 255) << m;
        Xorshift g = xorshift_seed(11);
        for (int i = 0; i < 100000; i++) {
            const uint32_t m = static_cast<uint32_t>(xorshift_next(&g) >> 33);
            ASSERT_EQ(colour_map_level(map, m), m / 32 < 255 ? m / 32 : 255) << m;
        }
        ASSERT_EQ(colour_map_level(map, 1u << 31), 255u);
    }
}

TEST(Colour, FullScaleIsTheLargestMagnitudeOfAFullScaleSine)
{
    // Sines of amplitude 32,767 at the centre frequencies of coefficients across the band, at 512 phases
    // each; coefficient 1,022 holds the largest. Samples come from libm's sin, which may round one sample
    // differently on another platform: the bound allows a few units of the coefficient.
    int16_t block[BLOCK_SAMPLES];
    int32_t largest = 0;
    static MdctState state;
    build_tables();
    for (int k : {1, 255, 700, 1022}) {
        for (int p = 0; p < 512; p++) {
            engine_fresh_state(&state);
            const double f = (k + 0.5) / 2048.0;
            const double phase = p * 2 * TEST_PI / 512;
            for (int b = 0; b < 2; b++) {
                for (int n = 0; n < MDCT_BLOCK; n++) {
                    const double v = std::round(32767 * std::sin(2 * TEST_PI * f * (b * MDCT_BLOCK + n) + phase));
                    block[2 * n] = static_cast<int16_t>(v);
                    block[2 * n + 1] = static_cast<int16_t>(-v);
                }
                mdct_stereo_frame(&state, block);
            }
            for (int c = 0; c < 2; c++)
                for (int j = 0; j < MDCT_BLOCK; j++)
                    largest = std::max(largest, std::abs(state.coeffs[c][j]));
        }
    }
    EXPECT_NEAR(largest, static_cast<double>(COLOUR_FULL_SCALE), 64.0);
    // 2,048 x 32,767 / pi, the peak of a centred tone, is within 0.004 dB.
    EXPECT_LT(std::fabs(20 * std::log10(COLOUR_FULL_SCALE / (2048 * 32767 / TEST_PI))), 0.004);
}

TEST(Colour, DbLevelsEqualTheirDoubleDefinition)
{
    for (const DbCase &c : DB_CASES) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " range " << c.range);
        const ColourMap *map = map_of(COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, c.top, c.range);
        int ties = 0;
        // Each threshold is the least magnitude of its level: the definition gives L there and L - 1 one
        // step below (where the threshold is within reach and above 1).
        for (uint32_t level = 1; level < COLOUR_LEVELS; level++) {
            const uint32_t t = map->threshold[level];
            if (t != UINT32_MAX && t > 1) {
                expect_db_level(map, t, c.top, c.range, &ties);
                expect_db_level(map, t - 1, c.top, c.range, &ties);
            }
        }
        // Every magnitude up to 2^16, then seeded magnitudes spread evenly in log over 2^16 ... 2^31.
        Xorshift g = xorshift_seed(7);
        for (uint32_t i = 0; i < 300000; i++) {
            const double spread = 16 + 15 * static_cast<double>(xorshift_next(&g) >> 11) * 0x1p-53;
            expect_db_level(map, i <= 65536 ? i : static_cast<uint32_t>(std::exp2(spread)), c.top, c.range, &ties);
        }
        EXPECT_LT(ties, 20);  // near ties are rare: a handful in 300,000
        // Silence is black; the largest magnitude (+40.04 dB) is above every top up to +40 dB.
        EXPECT_EQ(colour_map_level(map, 0), 0u);
        if (c.top <= 4000) {
            EXPECT_EQ(colour_map_level(map, 1u << 31), 255u);
        }
    }
}

TEST(Colour, LogColumnsEqualTheirDoubleDefinition)
{
    // Column x spans position(x) ... position(x + 1) in coefficient steps, position(x) = 20 Hz x
    // 1102.5^(x / 1024) x 2048 / 44100 - 1/2; it covers the coefficients in [position(x), position(x + 1)),
    // or, holding none, the one nearest position(x + 1/2).
    const ColourMap *map = map_of(COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LOG);
    auto position = [](double x) { return 20.0 * std::pow(22050.0 / 20.0, x / 1024) * 2048 / 44100 - 0.5; };
    int ties = 0;
    for (int x = 0; x < COLOUR_COLUMNS; x++) {
        const double a = position(x);
        const double b = position(x + 1);
        ties += std::fabs(a - std::round(a)) < 1e-9 || std::fabs(b - std::round(b)) < 1e-9;
        int first = static_cast<int>(std::ceil(a));
        int last = static_cast<int>(std::ceil(b)) - 1;
        if (first > last)
            first = last = static_cast<int>(std::floor(position(x + 0.5) + 0.5));
        EXPECT_EQ(map->column_first[x], std::min(first, 1023)) << "column " << x;
        EXPECT_EQ(map->column_last[x], std::min(last, 1023)) << "column " << x;
    }
    EXPECT_EQ(ties, 0);
    // Every coefficient is in some column (a tone never disappears), in order: the first column, at 20 Hz,
    // is nearer coefficient 0 (10.8 Hz) than coefficient 1 (32.3 Hz).
    EXPECT_EQ(map->column_first[0], 0);
    EXPECT_EQ(map->column_last[1023], 1023);
    for (int x = 1; x < COLOUR_COLUMNS; x++) {
        EXPECT_LE(map->column_first[x], map->column_last[x]);
        EXPECT_TRUE(map->column_first[x] == map->column_last[x - 1] ||
                    map->column_first[x] == map->column_last[x - 1] + 1)
            << "column " << x;
    }
}

TEST(Colour, LogRowShowsTheLargestLevelOfEachColumn)
{
    Xorshift g = xorshift_seed(3);
    int32_t left[COLOUR_COLUMNS];
    int32_t right[COLOUR_COLUMNS];
    for (int k = 0; k < COLOUR_COLUMNS; k++) {
        // Magnitudes spread over 2^0 ... 2^25, random signs; one channel often silent.
        left[k] = static_cast<int32_t>(xorshift_range(&g, -(1 << xorshift_range(&g, 0, 25)), 1 << 25) >> 1);
        right[k] = xorshift_range(&g, 0, 3) == 0 ? 0 : xorshift_i32(&g) >> 6;
    }
    right[700] = INT32_MIN;
    for (int32_t scale : {COLOUR_SCALE_LINEAR, COLOUR_SCALE_DB}) {
        const ColourMap *map = map_of(scale, COLOUR_FREQUENCY_LOG);
        uint32_t row[COLOUR_COLUMNS];
        colour_map_row(map, left, right, row);
        for (int x = 0; x < COLOUR_COLUMNS; x++) {
            uint32_t l = 0, r = 0;
            for (int k = map->column_first[x]; k <= map->column_last[x]; k++) {
                l = std::max(l, colour_map_level(map, static_cast<uint32_t>(std::abs(static_cast<int64_t>(left[k])))));
                r = std::max(r, colour_map_level(map, static_cast<uint32_t>(std::abs(static_cast<int64_t>(right[k])))));
            }
            ASSERT_EQ(row[x], l << 16 | r << 8) << "column " << x;
        }
        // The linear axis: the pixel of each coefficient's own levels.
        const ColourMap *linear = map_of(scale, COLOUR_FREQUENCY_LINEAR);
        colour_map_row(linear, left, right, row);
        for (int k = 0; k < COLOUR_COLUMNS; k++) {
            const uint32_t l = colour_map_level(linear, static_cast<uint32_t>(std::abs(static_cast<int64_t>(left[k]))));
            const uint32_t r =
                colour_map_level(linear, static_cast<uint32_t>(std::abs(static_cast<int64_t>(right[k]))));
            ASSERT_EQ(row[k], l << 16 | r << 8) << "coefficient " << k;
        }
    }
}

TEST(Colour, InitRefusesValuesOutOfRange)
{
    struct Case {
        ColourParams params;
        int result;
    };
    const Case
        cases
            [] =
                {
                    {{2, 0, 0, 10000}, 1},    {{-1, 0, 0, 10000}, 1},     {{1, 2, 0, 10000}, 2},
                    {{1, 0, 6001, 10000}, 3}, {{1, 0, -20001, 10000}, 3}, {{1, 0, 0, 0}, 4},
                    {{1, 0, 0, -100}, 4},     {{1, 0, 0, 20001}, 4},      {{1, 1, 6000, 20000}, 0},
                    {{1, 0, -20000, 1}, 0},   {{0, 1, 99999, -5}, 0},  // top and range mean nothing to the linear scale
                };
    for (const Case &c : cases)
        EXPECT_EQ(colour_map_init(&test_map, &c.params), c.result)
            << c.params.scale << " " << c.params.frequency << " " << c.params.top << " " << c.params.range;
}

TEST(Colour, ParsesTheCommandLineForms)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t hundredths;
    };
    const Case cases[] = {
        {"0", true, 0},      {"100", true, 10000},  {"-6", true, -600},
        {"+0.5", true, 50},  {"12.25", true, 1225}, {"-0.05", true, -5},
        {".5", true, 50},    {"7.", true, 700},     {"9999999", true, 999999900},
        {"", false, 0},      {"-", false, 0},       {".", false, 0},
        {"1.234", false, 0}, {"1e3", false, 0},     {" 5", false, 0},
        {"5 ", false, 0},    {"--5", false, 0},     {"10000000", false, 0},
        {"0x10", false, 0},  {"1,5", false, 0},
    };
    for (const Case &c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(colour_parse_db(c.text, &v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.hundredths : 12345) << '"' << c.text << '"';
    }
    int32_t v = -1;
    EXPECT_TRUE(colour_parse_scale("db", &v) && v == COLOUR_SCALE_DB);
    EXPECT_TRUE(colour_parse_scale("linear", &v) && v == COLOUR_SCALE_LINEAR);
    EXPECT_TRUE(colour_parse_frequency("log", &v) && v == COLOUR_FREQUENCY_LOG);
    EXPECT_TRUE(colour_parse_frequency("linear", &v) && v == COLOUR_FREQUENCY_LINEAR);
    for (const char *bad : {"dB", "DB", "lin", "", "log ", "logarithmic"}) {
        EXPECT_FALSE(colour_parse_scale(bad, &v)) << bad;
        EXPECT_FALSE(colour_parse_frequency(bad, &v) && std::strcmp(bad, "log") != 0) << bad;
    }
}

// Frozen: a changed value is a change of the mapping (or a platform that rounds differently), to be
// understood, never refrozen without reason. On every level kernel this processor runs.
TEST(Colour, FrozenHashesOfTheMappings)
{
    for (int32_t path = 0; path <= colour_path_best(); path++) {
        SCOPED_TRACE(testing::Message() << "kernel " << path);
        Fnv1a thresholds = fnv1a_start();
        Fnv1a columns = fnv1a_start();
        Fnv1a rows = fnv1a_start();
        Xorshift g = xorshift_seed(19);
        int32_t left[COLOUR_COLUMNS];
        int32_t right[COLOUR_COLUMNS];
        uint32_t row[COLOUR_COLUMNS];
        for (const DbCase &c : DB_CASES) {
            for (int32_t frequency : {COLOUR_FREQUENCY_LINEAR, COLOUR_FREQUENCY_LOG}) {
                map_of(COLOUR_SCALE_DB, frequency, c.top, c.range);
                test_map.path = path;
                const ColourMap *map = &test_map;
                fnv1a_add_array(&thresholds, reinterpret_cast<const int32_t *>(map->threshold), COLOUR_LEVELS);
                for (int x = 0; x < COLOUR_COLUMNS; x++)
                    fnv1a_add_i32(&columns, map->column_first[x] << 16 | map->column_last[x]);
                for (int k = 0; k < COLOUR_COLUMNS; k++) {
                    left[k] = xorshift_i32(&g) >> xorshift_range(&g, 0, 31);
                    right[k] = xorshift_i32(&g) >> xorshift_range(&g, 4, 31);
                }
                colour_map_row(map, left, right, row);
                fnv1a_add_array(&rows, reinterpret_cast<const int32_t *>(row), COLOUR_COLUMNS);
            }
        }
        EXPECT_EQ(thresholds.h, 3449325874729972893ull);
        EXPECT_EQ(columns.h, 935761066300352149ull);
        EXPECT_EQ(rows.h, 1692828016396461679ull);
    }
}

// The bound that the AVX-512 kernel's set-up check relies on: its polynomial, evaluated as the kernel does
// (single precision, fused multiply-adds), is within COLOUR_LOG2_ERROR of log2 at every float of the
// reduced mantissa's interval.
TEST(Colour, Log2PolynomialStaysWithinItsBound)
{
    const float *c = COLOUR_LOG2_Q;
    float from = 0x1.6a09e6p-1f;  // the float bits 0x3F3504F3: 2^-1/2 rounded
    uint32_t first, last;
    std::memcpy(&first, &from, 4);
    last = first + (1u << 23);  // up to 2^1/2 rounded, excluded
    double worst = 0;
    for (uint32_t bits = first; bits < last; bits++) {
        float x;
        std::memcpy(&x, &bits, 4);
        const float t = x - 1.0f;
        const float t2 = t * t;
        const float t4 = t2 * t2;
        const float a0 = std::fma(t, c[1], c[0]), a2 = std::fma(t, c[3], c[2]);
        const float a4 = std::fma(t, c[5], c[4]), a6 = std::fma(t, c[7], c[6]);
        const float p = std::fma(t4, std::fma(t2, a6, a4), std::fma(t2, a2, a0)) * t;
        worst = std::max(worst, std::fabs(p - std::log2(static_cast<double>(x))));
    }
    EXPECT_LT(worst, COLOUR_LOG2_ERROR);
    EXPECT_GT(worst, COLOUR_LOG2_ERROR / 2);  // the bound is not loose either
}

// The kernels against each other on rows that reach every level and bucket edge: magnitudes at and one
// below each threshold, -2^31, and seeded values; then every magnitude of the octave 2^23 ... 2^24 - 1,
// where each float mantissa occurs once (the AVX-512 kernel's polynomial meets every input it can get).
TEST(Colour, KernelsGiveTheSamePixels)
{
    if (colour_path_best() == 0)
        GTEST_SKIP() << "only the portable kernel on this processor";
    Xorshift g = xorshift_seed(23);
    int32_t left[COLOUR_COLUMNS];
    int32_t right[COLOUR_COLUMNS];
    uint32_t want[COLOUR_COLUMNS];
    uint32_t got[COLOUR_COLUMNS];
    int single = 0, fast = 0;
    for (const DbCase &c : DB_CASES) {
        const ColourMap *map = map_of(COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, c.top, c.range);
        if (!map->bucket_single)
            continue;  // narrow ranges take the portable search on every path
        single++;
        fast += map->db_fast;
        for (int32_t path = 1; path <= colour_path_best(); path++) {
            SCOPED_TRACE(testing::Message() << "kernel " << path << " top " << c.top << " range " << c.range);
            for (int round = 0; round < 64; round++) {
                for (int k = 0; k < COLOUR_COLUMNS; k++) {
                    const uint32_t t = map->threshold[(k + round) % 256];
                    const int32_t edge = static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t) - (k & 1);
                    left[k] =
                        round % 2 == 0 ? (k % 3 == 0 ? -edge : edge) : xorshift_i32(&g) >> xorshift_range(&g, 0, 31);
                    right[k] = k == 7 ? INT32_MIN : xorshift_i32(&g) >> xorshift_range(&g, 0, 31);
                }
                colour_levels_scalar(map, left, right, want, COLOUR_COLUMNS);
                COLOUR_PATHS[path](map, left, right, got, COLOUR_COLUMNS);
                ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
            }
            for (int32_t m = 1 << 23; m < 1 << 24; m += 2 * COLOUR_COLUMNS) {
                for (int k = 0; k < COLOUR_COLUMNS; k++) {
                    left[k] = m + 2 * k;
                    right[k] = -(m + 2 * k + 1);
                }
                colour_levels_scalar(map, left, right, want, COLOUR_COLUMNS);
                COLOUR_PATHS[path](map, left, right, got, COLOUR_COLUMNS);
                ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "from magnitude " << m;
            }
        }
    }
    // The arithmetic serves every scale of the table that the buckets serve alone (40 to 120 dB) but the
    // 0.01 dB one (whose thresholds are all 1).
    EXPECT_EQ(single, 5);
    EXPECT_EQ(fast, 4);
}

}  // namespace
