// The colour mappings of the spectrogram (colour.h): the live view's linear one, and the decibel scale
// and log frequency axis of a ColourMap, built from integer thresholds.
//
// Magnitudes are taken in unsigned arithmetic, so even -2^31 maps safely (to 255). The thresholds and the
// column map come from colour_exp2, which uses only floor, exact scaling by powers of two and correctly
// rounded IEEE operations (sqrt, *, /, -); this file is compiled without contraction into fused
// multiply-adds, so each operation is rounded once on every processor and every compiler.
#include "colour.h"

#include "colour_paths.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr double LOG2_10 = 3.32192809488736234787;        // log2(10), as the nearest double
constexpr double LOG2_LOG_SPAN = 10.1065629404448829257;  // log2(22,050 / 20), as the nearest double
constexpr uint32_t UNREACHABLE = UINT32_MAX;              // a threshold no magnitude (at most 2^31) reaches

uint32_t colour_magnitude(int32_t c)
{
    return c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
}

uint32_t raster_level(int32_t c)
{
    uint32_t level = colour_magnitude(c) / RASTER_LEVEL_DIVISOR;
    return level < RASTER_LEVEL_MAX ? level : RASTER_LEVEL_MAX;
}

// 2^y for |y| < 2^20. y = n + f with n = floor(y) and 0 <= f < 1, both exact; 2^f is the product of
// 2^(2^-i) over the bits i = 1 ... 60 of f, each root taken as i square roots of 2. Relative error below
// 10^-14, and the same bits on every IEEE-754 machine.
double colour_exp2(double y)
{
    const double n = std::floor(y);
    double f = y - n;
    double root = 2.0;
    double p = 1.0;
    for (int i = 1; i <= 60; i++) {
        root = std::sqrt(root);
        f = f * 2.0;  // exact: a power of two
        if (f >= 1.0) {
            p = p * root;
            f = f - 1.0;  // exact: 1 <= f < 2
        }
    }
    return std::ldexp(p, static_cast<int>(n));
}

// The least magnitude of level L or more on the dB scale: ceil(COLOUR_FULL_SCALE * 10^(dB / 20)), where
// dB = (256 (top - range) + L range) / 25,600 is the bottom of level L's band, clamped to 1 ... 2^32 - 1.
uint32_t colour_db_threshold(int32_t top, int32_t range, uint32_t level)
{
    const int64_t n = 256 * static_cast<int64_t>(top - range) + static_cast<int64_t>(level) * range;
    const double y = static_cast<double>(n) * LOG2_10 / 512000.0;  // log2 of the ratio to 0 dBFS
    const double t = std::ceil(static_cast<double>(COLOUR_FULL_SCALE) * colour_exp2(y));
    if (t < 1.0)
        return 1;
    return t >= 4294967295.0 ? UNREACHABLE : static_cast<uint32_t>(t);
}

// The bucket of a magnitude (colour.h): s = max(0, bit length - 8), bucket (s << 7) + (m >> s); *within:
// m's distance from the bucket's least magnitude, m mod 2^s.
uint32_t colour_bucket(uint32_t m, uint32_t *within)
{
    const int s = 24 - std::countl_zero(m | 1u);
    if (s <= 0) {
        *within = 0;
        return m;
    }
    *within = m & ((1u << s) - 1);
    return (static_cast<uint32_t>(s) << COLOUR_BUCKET_BITS) + (m >> s);
}

// The least magnitude of bucket i: the inverse of colour_bucket.
uint32_t colour_bucket_start(uint32_t i)
{
    if (i < 2u << COLOUR_BUCKET_BITS)
        return i;
    const uint32_t s = (i >> COLOUR_BUCKET_BITS) - 1;
    return (i - (s << COLOUR_BUCKET_BITS)) << s;
}

// The level by the thresholds alone (at set-up; the reference of the buckets).
uint32_t colour_level_search(const ColourMap *map, uint32_t m, uint32_t from)
{
    uint32_t level = from;
    while (level < RASTER_LEVEL_MAX && m >= map->threshold[level + 1])
        level++;
    return level;
}

inline uint32_t colour_level_fast(const ColourMap *map, uint32_t m)
{
    uint32_t within;
    const uint32_t entry = map->bucket[colour_bucket(m, &within)];
    const uint32_t level = entry & 0xFF;
    if (map->bucket_single)
        return level + (within >= entry >> 8);
    return colour_level_search(map, m, level);
}

// Log frequency: the fractional coefficient index at column position x (0 ... 1,024) of the axis, where
// coefficient k is centred on (k + 1/2) * 44,100 / 2,048 Hz.
double colour_log_position(double x)
{
    const double low = COLOUR_LOG_LOW_HZ * 2048.0 / 44100.0;  // 20 Hz in coefficient steps
    return low * colour_exp2(x * LOG2_LOG_SPAN / 1024.0) - 0.5;
}

uint16_t colour_clamp_index(double k)
{
    return static_cast<uint16_t>(k < 0 ? 0 : k > COLOUR_COLUMNS - 1 ? COLOUR_COLUMNS - 1 : k);
}

// Column x covers the coefficients k with position(x) <= k < position(x + 1); a column narrower than one
// coefficient step that holds none shows the coefficient nearest its centre.
void colour_log_columns(ColourMap *map)
{
    for (int x = 0; x < COLOUR_COLUMNS; x++) {
        const double first = std::ceil(colour_log_position(x));
        const double last = std::ceil(colour_log_position(x + 1)) - 1.0;
        if (first <= last) {
            map->column_first[x] = colour_clamp_index(first);
            map->column_last[x] = colour_clamp_index(last);
        } else {
            const uint16_t nearest = colour_clamp_index(std::floor(colour_log_position(x + 0.5) + 0.5));
            map->column_first[x] = nearest;
            map->column_last[x] = nearest;
        }
    }
}

// The dB scale by arithmetic (colour.h): v(m) = slope (log2 m - log2 COLOUR_FULL_SCALE) - 256 (top - range) /
// range, on which level L starts at v = L. The single-precision v of the kernel is within
//   slope (2^-24 / ln 2 + COLOUR_LOG2_ERROR) + (slope + 512) 2^-23
// of it (the conversion of m to float; the polynomial; the roundings of db_base, of db_slope and of the
// multiply-add, each within half a unit in the last place of values below 256 + slope / 2),
// taken twice here. A level decided away from COLOUR_DB_NEAR of a whole number is then the thresholds'
// own when every threshold t lies on the scale near its level: v(t) > L - margin and v(t - 1) < L + margin
// (t - 1 the largest magnitude below it; 2^31 for thresholds past 2^31), margin = COLOUR_DB_NEAR less
// that error. Which kernel runs never changes a pixel; this only decides whether the fast one may.
void colour_db_arithmetic(ColourMap *map)
{
    constexpr double LOG2_FULL_SCALE = 24.3490459684839231;  // log2(COLOUR_FULL_SCALE)
    constexpr double SLOPE_MAX = 256.0;                      // levels per octave: a range of 6.02 dB
    const double range = map->params.range;
    const double slope = 512000.0 / (range * LOG2_10);
    const double offset = 256.0 * (map->params.top - map->params.range) / range;
    map->db_fast = 0;
    if (map->params.scale != COLOUR_SCALE_DB || !map->bucket_single || slope > SLOPE_MAX)
        return;
    const double error =
        2.0 * (slope * (0x1p-24 / 0.69314718055994530942 + COLOUR_LOG2_ERROR) + (slope + 512.0) * 0x1p-23);
    const double margin = COLOUR_DB_NEAR - error;
    auto v = [&](uint32_t m) { return slope * (std::log2(static_cast<double>(m)) - LOG2_FULL_SCALE) - offset; };
    bool fits = margin > 0;
    for (uint32_t level = 1; fits && level < COLOUR_LEVELS; level++) {
        const uint32_t t = map->threshold[level];
        if (t <= 1u << 31)
            fits = v(t) > level - margin;
        const uint32_t below = t <= 1u << 31 ? t - 1 : 1u << 31;
        if (fits && below >= 1)
            fits = v(below) < level + margin;
    }
    for (int e = 0; e < 32; e++)
        map->db_base[e] = static_cast<float>(slope * (e - LOG2_FULL_SCALE) - offset);
    map->db_slope = static_cast<float>(slope);
    map->db_fast = fits ? 1 : 0;
}

// The tables of the vector kernels of the log axis (colour.h), and whether the axis fits them.
void colour_log_groups(ColourMap *map)
{
    const int split = map->column_split;
    const int low = split > 0 ? map->column_first[split - 1] + 1 : 0;
    bool fits = low >= 16 && split > 0 && split < COLOUR_COLUMNS && map->column_first[split] == low;
    for (int x = 0; x < split; x++) {
        const int base = map->column_first[x & ~7];
        const int lane = map->column_first[x] - base;
        const int wide_base = map->column_first[x & ~15];
        const int wide_lane = map->column_first[x] - wide_base;
        fits = fits && lane >= 0 && lane < 8 && wide_lane >= 0 && wide_lane < 16;
        map->group_base[x / 8] = static_cast<uint16_t>(base);
        map->group_lane[x] = static_cast<uint8_t>(lane & 7);
        map->wide_base[x / 16] = static_cast<uint16_t>(wide_base);
        map->wide_lane[x] = static_cast<uint8_t>(wide_lane & 15);
    }
    for (int x = split; x < COLOUR_COLUMNS; x++) {
        fits = fits && map->column_last[x] - map->column_first[x] < 8;
        for (int k = map->column_first[x]; k <= map->column_last[x]; k++)
            map->run_position[k] = static_cast<uint8_t>((k - map->column_first[x]) & 7);
    }
    for (int g = 0; g < COLOUR_COLUMNS / 8; g++) {
        int n = 0;
        for (int lane = 0; lane < 8; lane++)
            if (map->column_ends[8 * g + lane] != 0)
                map->run_pick[8 * g + n++] = static_cast<uint8_t>(lane);
        map->run_count[g] = static_cast<uint8_t>(n);
    }
    for (int k = 0; k < COLOUR_COLUMNS; k++)
        if (map->column_ends[k] != 0)
            map->run_ends[k / 16] = static_cast<uint16_t>(map->run_ends[k / 16] | 1u << (k % 16));
    map->log_groups = fits ? 1 : 0;
}

}  // namespace

// The row never overlaps the coefficients; saying so (restrict) lets the compiler vectorise the loop.
void raster_colour_row(const int32_t *__restrict left, const int32_t *__restrict right, uint32_t *__restrict row)
{
    for (int k = 0; k < COLOUR_COLUMNS; k++)
        row[k] = raster_level(left[k]) << 16 | raster_level(right[k]) << 8;
}

int colour_map_init(ColourMap *map, const ColourParams *params)
{
    if (params->scale != COLOUR_SCALE_LINEAR && params->scale != COLOUR_SCALE_DB)
        return 1;
    if (params->frequency != COLOUR_FREQUENCY_LINEAR && params->frequency != COLOUR_FREQUENCY_LOG)
        return 2;
    const bool db = params->scale == COLOUR_SCALE_DB;
    if (db && (params->top < COLOUR_TOP_MIN || params->top > COLOUR_TOP_MAX))
        return 3;
    if (db && (params->range < COLOUR_RANGE_MIN || params->range > COLOUR_RANGE_MAX))
        return 4;
    std::memset(map, 0, sizeof *map);
    map->params = *params;
    map->path = colour_path_best();

    // Thresholds: nondecreasing by construction; the running maximum only guards that for the buckets.
    for (uint32_t level = 1; level < COLOUR_LEVELS; level++) {
        const uint32_t t = db ? colour_db_threshold(params->top, params->range, level)
                              : level * static_cast<uint32_t>(RASTER_LEVEL_DIVISOR);
        map->threshold[level] = t > map->threshold[level - 1] ? t : map->threshold[level - 1];
    }

    // Buckets: the level at each bucket's start and where in the bucket the next threshold lies, and
    // whether any bucket holds two or more thresholds past its start (narrow ranges), which then need the
    // search.
    map->bucket_single = 1;
    for (uint32_t i = 0; i < COLOUR_BUCKETS; i++) {
        const uint32_t start = colour_bucket_start(i);
        const uint32_t end = i + 1 < COLOUR_BUCKETS ? colour_bucket_start(i + 1) - 1 : UINT32_MAX;
        const uint32_t level = colour_level_search(map, start, 0);
        const uint32_t next = level < RASTER_LEVEL_MAX ? map->threshold[level + 1] : UNREACHABLE;
        const uint32_t offset =
            next <= end && next - start < COLOUR_BUCKET_BEYOND ? next - start : COLOUR_BUCKET_BEYOND;
        map->bucket[i] = offset << 8 | level;
        if (level + 2 <= RASTER_LEVEL_MAX && map->threshold[level + 2] <= end)
            map->bucket_single = 0;
    }

    colour_db_arithmetic(map);

    for (int x = 0; x < COLOUR_COLUMNS; x++) {
        map->column_first[x] = static_cast<uint16_t>(x);
        map->column_last[x] = static_cast<uint16_t>(x);
    }
    map->column_split = COLOUR_COLUMNS;
    if (params->frequency == COLOUR_FREQUENCY_LOG) {
        colour_log_columns(map);
        // After the last column that repeats its left neighbour's coefficient, the columns are wider than
        // a coefficient step: consecutive, disjoint runs. Before it, each holds one coefficient.
        map->column_split = 0;
        for (int x = 1; x < COLOUR_COLUMNS; x++)
            if (map->column_first[x] == map->column_last[x - 1])
                map->column_split = x + 1;
        for (int x = map->column_split; x < COLOUR_COLUMNS; x++)
            map->column_ends[map->column_last[x]] = 1;
        colour_log_groups(map);
    }
    return 0;
}

uint32_t colour_map_level(const ColourMap *map, uint32_t magnitude)
{
    return colour_level_fast(map, magnitude);
}

void colour_levels_scalar(const ColourMap *map, const int32_t *__restrict left, const int32_t *__restrict right,
                          uint32_t *__restrict row, int count)
{
    for (int k = 0; k < count; k++)
        row[k] = colour_level_fast(map, colour_magnitude(left[k])) << 16 |
                 colour_level_fast(map, colour_magnitude(right[k])) << 8;
}

namespace {

// count pixels of the map's levels (count a multiple of 8): the linear scale by division, the dB scale
// through the kernel of this processor, or the search for narrow ranges.
void colour_pixels(const ColourMap *map, const int32_t *__restrict left, const int32_t *__restrict right,
                   uint32_t *__restrict row, int count)
{
    if (map->params.scale == COLOUR_SCALE_LINEAR) {
        for (int k = 0; k < count; k++)
            row[k] = raster_level(left[k]) << 16 | raster_level(right[k]) << 8;
    } else if (map->bucket_single) {
        COLOUR_PATHS[map->path](map, left, right, row, count);
    } else {
        colour_levels_scalar(map, left, right, row, count);
    }
}

}  // namespace

void colour_map_row(const ColourMap *map, const int32_t *__restrict left, const int32_t *__restrict right,
                    uint32_t *__restrict row)
{
    if (map->params.frequency == COLOUR_FREQUENCY_LINEAR) {
        if (map->params.scale == COLOUR_SCALE_LINEAR) {
            raster_colour_row(left, right, row);
            return;
        }
        colour_pixels(map, left, right, row, COLOUR_COLUMNS);
        return;
    }
    // Log frequency. Below column_split every column shows one coefficient, of those below `low`: their
    // pixels once, then copied to the columns. From column_split on the columns hold consecutive runs,
    // walked once without a branch: each coefficient's running maximum is stored into its column, which
    // advances after the run's last coefficient; then the levels of those maxima. Magnitudes (at most
    // 2^31) are kept as int32 bits; the arrays are padded to whole groups of 8 for the kernels.
    constexpr int PAD = COLOUR_COLUMNS + 16;
    uint32_t pixels[PAD];
    if (map->log_groups && COLOUR_LOG_PATHS[map->path] != nullptr) {
        colour_pixels(map, left, right, pixels, COLOUR_COLUMNS);
        std::memset(pixels + COLOUR_COLUMNS, 0, sizeof(uint32_t) * (PAD - COLOUR_COLUMNS));
        COLOUR_LOG_PATHS[map->path](map, pixels, row);
        return;
    }
    int32_t run_left[PAD] = {};
    int32_t run_right[PAD] = {};
    const int split = map->column_split;
    const int low = split > 0 ? map->column_first[split - 1] + 1 : 0;
    colour_pixels(map, left, right, pixels, (low + 7) & ~7);
    for (int x = 0; x < split; x++)
        row[x] = pixels[map->column_first[x]];
    uint32_t l = 0;
    uint32_t r = 0;
    int x = 0;
    for (int k = low; k < COLOUR_COLUMNS && split < COLOUR_COLUMNS; k++) {
        const uint32_t ml = colour_magnitude(left[k]);
        const uint32_t mr = colour_magnitude(right[k]);
        l = ml > l ? ml : l;
        r = mr > r ? mr : r;
        run_left[x] = static_cast<int32_t>(l);
        run_right[x] = static_cast<int32_t>(r);
        const bool end = map->column_ends[k] != 0;  // read by k, not by x: no chain through the loads
        x += end;
        l = end ? 0 : l;
        r = end ? 0 : r;
    }
    const int runs = COLOUR_COLUMNS - split;
    colour_pixels(map, run_left, run_right, pixels, (runs + 7) & ~7);
    std::memcpy(row + split, pixels, sizeof(uint32_t) * static_cast<size_t>(runs));
}

bool colour_parse_scale(const char *text, int32_t *scale)
{
    if (std::strcmp(text, "linear") == 0)
        *scale = COLOUR_SCALE_LINEAR;
    else if (std::strcmp(text, "db") == 0)
        *scale = COLOUR_SCALE_DB;
    else
        return false;
    return true;
}

bool colour_parse_frequency(const char *text, int32_t *frequency)
{
    if (std::strcmp(text, "linear") == 0)
        *frequency = COLOUR_FREQUENCY_LINEAR;
    else if (std::strcmp(text, "log") == 0)
        *frequency = COLOUR_FREQUENCY_LOG;
    else
        return false;
    return true;
}

// Up to 7 integer digits (far beyond every limit, far below overflow), then up to 2 decimals.
bool colour_parse_db(const char *text, int32_t *hundredths)
{
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    int32_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 7)
            return false;
        value = value * 10 + (*p - '0');
    }
    int decimals = 0;
    int32_t fraction = 0;
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, decimals++) {
            if (decimals == 2)
                return false;
            fraction = fraction * 10 + (*p - '0');
        }
    }
    if (*p != '\0' || digits + decimals == 0)
        return false;
    value = value * 100 + (decimals == 1 ? fraction * 10 : fraction);
    *hundredths = negative ? -value : value;
    return true;
}
