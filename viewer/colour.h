// The colour of the spectrogram: one row of coefficients (two channels of 1,024) becomes one row of 1,024
// pixels 0x00RRGG00, red the left channel's level, green the right's, blue 0. No platform, no allocation:
// the live raster, the file renderer and the library all colour their rows here.
//
// raster_colour_row is the live view's mapping: level = min(|c| / 32, 255), column k = coefficient k.
// A ColourMap adds the other display mappings: a decibel scale (level linear in dB between a bottom and
// a top) and a logarithmic frequency axis (columns spaced evenly in log frequency). Every level is
// decided by integer comparisons against integer thresholds that colour_map_init computes with IEEE
// operations that are correctly rounded everywhere (+, -, *, /, sqrt), never with libm's pow or log, so
// every platform and every build gives the same pixels.
#pragma once

#include <cstdint>

constexpr int COLOUR_COLUMNS = 1024;          // pixels per row; coefficients per channel
constexpr int32_t RASTER_LEVEL_DIVISOR = 32;  // a magnitude of 32 input steps is one level
constexpr uint32_t RASTER_LEVEL_MAX = 255;    // reached from a magnitude of 8,160
constexpr uint32_t COLOUR_LEVELS = 256;       // 0 ... 255 per channel

// 0 dBFS: the largest coefficient magnitude a full-scale sine (amplitude 32,767) gives, measured with
// the engine over the centre frequencies of coefficients 1 ... 1,022 at 512 phases each (the largest at
// coefficient 1,022). It is within 0.004 dB of 2,048 x 32,767 / pi = 21,360,763, a centred tone's peak.
// Tones within a coefficient of 0 Hz or of 22,050 Hz fold onto their own mirror image and reach up to
// 0.5 dB more; a constant full-scale level gives 23,726,023 (+0.9 dB) at coefficient 0.
constexpr uint32_t COLOUR_FULL_SCALE = 21369443;

// The display mappings. Values are plain integers so that C callers can fill the record.
enum : int32_t {
    COLOUR_SCALE_LINEAR = 0,  // level = min(|c| / 32, 255), the live view's
    COLOUR_SCALE_DB = 1,      // level linear in dB from top - range (level 0) to top (level 255)
};
enum : int32_t {
    COLOUR_FREQUENCY_LINEAR = 0,  // column k = coefficient k
    COLOUR_FREQUENCY_LOG = 1,     // 20 Hz ... 22,050 Hz evenly in log frequency over the 1,024 columns
};

// dB values are in hundredths of a dB (centi-decibels): -6.5 dB is -650.
constexpr int32_t COLOUR_TOP_MIN = -20000;  // top: -200 ... +60 dB re 0 dBFS
constexpr int32_t COLOUR_TOP_MAX = 6000;
constexpr int32_t COLOUR_RANGE_MIN = 1;  // range: 0.01 ... 200 dB
constexpr int32_t COLOUR_RANGE_MAX = 20000;
constexpr int32_t COLOUR_TOP_DEFAULT = 0;
constexpr int32_t COLOUR_RANGE_DEFAULT = 10000;

// The log frequency axis: column x covers the frequencies
// COLOUR_LOG_LOW_HZ * (COLOUR_LOG_HIGH_HZ / COLOUR_LOG_LOW_HZ)^(x / 1,024 ... (x + 1) / 1,024).
constexpr double COLOUR_LOG_LOW_HZ = 20.0;
constexpr double COLOUR_LOG_HIGH_HZ = 22050.0;

struct ColourParams {
    int32_t scale;      // COLOUR_SCALE_*
    int32_t frequency;  // COLOUR_FREQUENCY_*
    int32_t top;        // dB scale: the level drawn at 255, hundredths of a dB re 0 dBFS
    int32_t range;      // dB scale: the span from top down to level 0, hundredths of a dB
};

// Magnitudes are sorted into buckets of nearly equal width in dB, each with its level at its least
// magnitude: bucket i < 256 holds magnitude i alone; above, bucket (s << 7) + (m >> s) holds the m of bit
// length s + 8, 128 buckets per octave (0.068 dB wide).
constexpr int COLOUR_BUCKET_BITS = 7;
constexpr int COLOUR_BUCKETS = (33 - COLOUR_BUCKET_BITS) << COLOUR_BUCKET_BITS;  // 3,328: up to 2^32 - 1
// No magnitude up to 2^31 lies this far past the start of its bucket (at most 2^23 - 1 below 2^31).
constexpr uint32_t COLOUR_BUCKET_BEYOND = 0xFFFFFF;

// The dB scale by arithmetic: how near to a level's start (in levels) v is taken as undecided.
constexpr float COLOUR_DB_NEAR = 1.0f / 1024;

// Built by colour_map_init, read-only afterwards (any number of rows, threads, callers).
struct ColourMap {
    ColourParams params;
    // threshold[L]: the least magnitude of level L or more (L = 1 ... 255), nondecreasing, at least 1;
    // threshold[0] = 0. Linear: 32 L. dB: ceil(COLOUR_FULL_SCALE * 10^(dB_L / 20)), dB_L the bottom of
    // level L's band (top - range + L * range / 256), or 2^32 - 1 when that is out of reach.
    uint32_t threshold[COLOUR_LEVELS];
    // bucket[i] = offset << 8 | level: the level of the bucket's least magnitude, and the distance from
    // that magnitude to the next level's threshold, COLOUR_BUCKET_BEYOND when it lies past the bucket.
    // A magnitude m in the bucket has the level + (m - start >= offset), when bucket_single.
    uint32_t bucket[COLOUR_BUCKETS];
    int32_t bucket_single;  // 1: no bucket holds more than one threshold past its start
    int32_t path;           // the level kernel: 0 portable, 1 AVX2, 2 AVX-512 (x86-64, when present)
    // The dB scale by arithmetic (the AVX-512 kernel): a magnitude m = x 2^e (x in [2^-1/2, 2^1/2)) is
    // at v = db_base[e] + db_slope log2(x) on the scale of levels; level L starts at v = L. v is computed
    // in single precision, far closer to its exact value than COLOUR_DB_NEAR; where it lies that near a
    // level's start, the level comes from the buckets instead. db_fast: 1 when every threshold was checked
    // to lie that near its place on this scale (the dB scale with bucket_single, a range of 6 dB or more).
    int32_t db_fast;
    float db_slope;     // levels per octave
    float db_base[32];  // v at 2^e, e = 0 ... 31
    // Log frequency: column x shows the coefficients column_first[x] ... column_last[x] (both included);
    // linear: first = last = x.
    uint16_t column_first[COLOUR_COLUMNS];
    uint16_t column_last[COLOUR_COLUMNS];
    // Log frequency: columns below this hold one coefficient each; from it on, consecutive disjoint runs
    // (the first starting after its left neighbour's last). Linear: 1,024.
    int32_t column_split;
    uint8_t column_ends[COLOUR_COLUMNS];  // 1: coefficient k is the last of a column from column_split on
    // Log frequency through the vector kernels, which take the pixels of all 1,024 coefficients and pick
    // and combine them in groups of 8 (a level never falls as the magnitude rises, so the largest level of
    // a column, byte by byte, is the pixel of its largest magnitude). log_groups: 1 when the axis fits them:
    // every 8 columns below column_split within 8 coefficients (and every 16 within 16), every run from it
    // on at most 8 wide, starting at coefficient 16 or later.
    int32_t log_groups;
    // Columns below column_split, 8 at a time: column x shows coefficient group_base[x / 8] + group_lane[x].
    uint16_t group_base[COLOUR_COLUMNS / 8];
    uint8_t group_lane[COLOUR_COLUMNS];
    // Coefficients of the runs: run_position[k], k's distance from the first coefficient of its column (0
    // before the runs); run_pick[8 g ...], the lanes of group g (coefficients 8 g ... 8 g + 7) that end a
    // column, in order, run_count[g] of them.
    uint8_t run_position[COLOUR_COLUMNS];
    uint8_t run_pick[COLOUR_COLUMNS];
    uint8_t run_count[COLOUR_COLUMNS / 8];
    // The same for 16 at a time (the AVX-512 kernel): column x below column_split shows coefficient
    // wide_base[x / 16] + wide_lane[x]; bit j of run_ends[g] says that coefficient 16 g + j ends a column.
    uint16_t wide_base[COLOUR_COLUMNS / 16];
    uint8_t wide_lane[COLOUR_COLUMNS];
    uint16_t run_ends[COLOUR_COLUMNS / 16];
};

// The live view's colour row: pixel k = level(left[k]) << 16 | level(right[k]) << 8, level =
// min(|c| / 32, 255), for k = 0 ... 1,023; any int32 coefficient is valid (-2^31 gives 255). row must not
// overlap either channel. The live view and the file renderer both colour their rows with this function.
void raster_colour_row(const int32_t *left, const int32_t *right, uint32_t *row);

// Fills map for params. Returns 0, or 1 for an unknown scale, 2 for an unknown frequency axis, 3 for a
// top outside COLOUR_TOP_MIN ... COLOUR_TOP_MAX, 4 for a range outside COLOUR_RANGE_MIN ... MAX (top and
// range are checked only with the dB scale). map is left unusable on failure.
int colour_map_init(ColourMap *map, const ColourParams *params);

// One row through map: for each column x, M = the largest magnitude among its coefficients, per channel,
// and pixel x = level(M_left) << 16 | level(M_right) << 8. Since a level never falls as the magnitude
// rises, that is the largest level among the column's coefficients. The linear scale on the linear axis
// is raster_colour_row itself.
void colour_map_row(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row);

// The level of one magnitude (0 ... 2^31, the magnitudes of int32 values) under map's scale.
uint32_t colour_map_level(const ColourMap *map, uint32_t magnitude);

// The command-line forms, shared by every program: "linear" or "db", "linear" or "log", and a dB value
// as an optional sign, digits and at most two decimals ("-6", "+0.5", "12.25"). false for anything else;
// the value is then unchanged.
bool colour_parse_scale(const char *text, int32_t *scale);
bool colour_parse_frequency(const char *text, int32_t *frequency);
bool colour_parse_db(const char *text, int32_t *hundredths);
