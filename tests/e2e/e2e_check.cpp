// Signals for the end-to-end tests and the checks of the viewer's screenshots.
//
//   e2e_check tones OUT.raw SECONDS KL KR AMPLITUDE [SWEEP]
//                                                     left tone at MDCT index KL, right at KR, and
//                                                     optionally quiet sweeps up and down over them
//   e2e_check burst OUT.raw KL KR AMPLITUDE BLOCKS    half a second of silence, BLOCKS blocks of the two
//                                                     tones (dithered), half a second of silence
//   e2e_check noise OUT.raw BLOCKS SEED               seeded stereo noise, levels and a sweep varying
//   e2e_check peaks SHOT.ppm KL KR ROWS               brightest red / green column of the top rows
//   e2e_check clean SHOT.ppm KL KR ROWS               peaks, and nothing else in those rows: no other sound
//   e2e_check band SHOT.ppm KL KR BLOCKS              the burst shows as one clean band, one row per block
//   e2e_check rows SHOT.ppm FILE.raw                  every visible row equals the engine's row
//
// Files are raw s16le stereo at 44,100 Hz. A screenshot is the window's client area as binary PPM; its
// pixel (x, y) is the raster's pixel (x, y), row 0 the newest row (under Wine its first column and row
// are black: the X window does not show them). The expected rows come from the engine itself and the viewer's
// colour mapping (level = min(|c| / 32, 255), red = left, green = right), written out here again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dispatch.h"
#include "mdct.h"
#include "tables.h"
#include "test_random.h"

constexpr int BLOCK_FRAMES = 1024;
constexpr int BLOCK_BYTES = 4096;
constexpr double PI = 3.14159265358979323846;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

static bool picture_read(const char *path, Picture *p)
{
    FILE *f = fopen(path, "rb");
    int maxval = 0;
    if (f == nullptr || fscanf(f, "P6 %d %d %d", &p->width, &p->height, &maxval) != 3 || maxval != 255 ||
        fgetc(f) == EOF) {
        fprintf(stderr, "%s: not a binary PPM\n", path);
        return false;
    }
    p->rgb.resize((size_t)p->width * p->height * 3);
    const bool ok = fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
    fclose(f);
    return ok;
}

static bool samples_write(const char *path, const std::vector<int16_t> &s)
{
    FILE *f = fopen(path, "wb");
    const bool ok = f != nullptr && fwrite(s.data(), 2, s.size(), f) == s.size();  // little-endian host
    return f != nullptr && fclose(f) == 0 && ok;
}

static std::vector<int16_t> samples_read(const char *path)
{
    std::vector<int16_t> s;
    FILE *f = fopen(path, "rb");
    int16_t buffer[2048];
    size_t n;
    while (f != nullptr && (n = fread(buffer, 2, 2048, f)) > 0)
        s.insert(s.end(), buffer, buffer + n);
    if (f != nullptr)
        fclose(f);
    return s;
}

// Frequency of MDCT index k: (k + 1/2) * 44100 / 2048 Hz.
static double bin_frequency(int k)
{
    return (k + 0.5) * 44100.0 / 2048.0;
}

// Sweeps: the frequency goes back and forth between 100 Hz and 16 kHz every 12 s, the right channel in
// the opposite direction; the phase is summed sample by sample, so there is no click at the turns.
static int tones(const char *out, double seconds, int kl, int kr, double amplitude, double sweep)
{
    const long frames = (long)(seconds * 44100);
    std::vector<int16_t> s((size_t)frames * 2);
    double phase_l = 0, phase_r = 0;
    for (long i = 0; i < frames; i++) {
        const double t = (double)i / 44100.0, u = fmod(t, 12.0) / 6.0;
        const double rise = u < 1 ? u : 2 - u;  // 0 ... 1 ... 0
        phase_l += 2 * PI * (100 + 15900 * rise) / 44100.0;
        phase_r += 2 * PI * (16000 - 15900 * rise) / 44100.0;
        s[2 * i] = (int16_t)lrint(amplitude * sin(2 * PI * bin_frequency(kl) * t) + sweep * sin(phase_l));
        s[2 * i + 1] = (int16_t)lrint(amplitude * sin(2 * PI * bin_frequency(kr) * t) + sweep * sin(phase_r));
    }
    return samples_write(out, s) ? 0 : 1;
}

// The tones of a burst are dithered (triangular, +-1 step, fixed-seed xorshift): plainly rounded, a tone
// centred on an index repeats its rounding error every 4,096 frames, which puts spurs of level 2 at fixed
// indices; dithered, the error is noise of about 11 units per index, level 0 or 1.
static int burst(const char *out, int kl, int kr, double amplitude, int blocks)
{
    const long silence = 22050, frames = (long)blocks * BLOCK_FRAMES;
    std::vector<int16_t> s((size_t)(2 * silence + frames) * 2);
    Xorshift g = xorshift_seed(0x9E3779B9u);
    const auto uniform = [&g]() { return (double)(xorshift_next(&g) >> 32) / 4294967296.0; };
    for (long i = 0; i < frames; i++) {
        const double t = (double)i / 44100.0;
        const double left = amplitude * sin(2 * PI * bin_frequency(kl) * t) + uniform() - uniform();
        const double right = amplitude * sin(2 * PI * bin_frequency(kr) * t) + uniform() - uniform();
        s[(size_t)(silence + i) * 2] = (int16_t)lrint(left);
        s[(size_t)(silence + i) * 2 + 1] = (int16_t)lrint(right);
    }
    return samples_write(out, s) ? 0 : 1;
}

// Uniform noise whose level changes from block to block (mostly below the colour limit, so the rows are
// graded, not saturated), plus a slow sweep on the left channel; a fixed-seed xorshift.
static int noise(const char *out, int blocks, uint32_t seed)
{
    std::vector<int16_t> s((size_t)blocks * BLOCK_FRAMES * 2);
    Xorshift g = xorshift_seed(seed);
    for (int b = 0; b < blocks; b++) {
        const int level_l = (b * 37) % 300, level_r = (b * 53 + 100) % 250;
        for (int i = 0; i < BLOCK_FRAMES; i++) {
            const long n = (long)b * BLOCK_FRAMES + i;
            const uint64_t x = xorshift_next(&g);
            const int left = (int)(x % 2001) - 1000, right = (int)((x >> 11) % 2001) - 1000;
            const double sweep = 40 * sin(2 * PI * (200.0 + (double)n / 100.0) * (double)n / 44100.0);
            s[2 * n] = (int16_t)(left * level_l / 1000 + lrint(sweep));
            s[2 * n + 1] = (int16_t)(right * level_r / 1000);
        }
    }
    return samples_write(out, s) ? 0 : 1;
}

static uint32_t level(int32_t c)
{
    const uint32_t m = c < 0 ? 0u - (uint32_t)c : (uint32_t)c;
    return m / 32 < 255 ? m / 32 : 255;
}

// Level of pixel (x, y) in one channel: 0 = red (left), 1 = green (right).
static int pixel_level(const Picture &p, int x, int y, int channel)
{
    return p.rgb[((size_t)y * p.width + x) * 3 + channel];
}

// Column of the highest level in row y, columns [from, to) (the first one on a tie).
static int row_peak(const Picture &p, int y, int channel, int from, int to)
{
    int best = from;
    for (int x = from; x < to; x++)
        best = pixel_level(p, x, y, channel) > pixel_level(p, best, y, channel) ? x : best;
    return best;
}

// Highest level in row y over the columns within `reach` of column k.
static int level_near(const Picture &p, int y, int channel, int k, int reach)
{
    const int x = row_peak(p, y, channel, std::max(k - reach, 0), std::min(k + reach + 1, p.width));
    return pixel_level(p, x, y, channel);
}

// Brightest red (left) and green (right) column, summed over the top rows; true when they are KL and KR.
static bool brightest_columns(const Picture &p, int kl, int kr, int rows)
{
    std::vector<long> red(p.width), green(p.width);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < p.width; x++) {
            red[x] += pixel_level(p, x, y, 0);
            green[x] += pixel_level(p, x, y, 1);
        }
    int best_red = 0, best_green = 0;
    for (int x = 1; x < p.width; x++) {
        best_red = red[x] > red[best_red] ? x : best_red;
        best_green = green[x] > green[best_green] ? x : best_green;
    }
    printf("brightest red column %d (sum %ld, expected %d), green %d (sum %ld, expected %d)\n", best_red, red[best_red],
           kl, best_green, green[best_green], kr);
    return best_red == kl && best_green == kr && red[kl] > 0 && green[kr] > 0;
}

static int peaks(const char *shot, int kl, int kr, int rows)
{
    Picture p;
    if (!picture_read(shot, &p) || rows > p.height || kl >= p.width || kr >= p.width)
        return 1;
    return brightest_columns(p, kl, kr, rows) ? 0 : 1;
}

// peaks, and away from the two tones (their window leakage) and column 0 no pixel of the top rows above
// level 16: the source carried its own two tones and no other sound as loud (a test's tones reach about
// level 170; a resampling graph and the tones' own far leakage stay below 8).
static int clean(const char *shot, int kl, int kr, int rows)
{
    constexpr int GUARD = 12;
    constexpr int NOISE_LEVEL = 16;
    Picture p;
    if (!picture_read(shot, &p) || rows > p.height || kl >= p.width || kr >= p.width)
        return 1;
    bool ok = brightest_columns(p, kl, kr, rows);
    int worst = 0, worst_x = 0, worst_y = 0;
    for (int y = 0; y < rows; y++)
        for (int x = 1; x < p.width; x++) {
            if (std::abs(x - kl) <= GUARD || std::abs(x - kr) <= GUARD)
                continue;
            const uint8_t *px = &p.rgb[3 * (static_cast<size_t>(y) * p.width + x)];
            const int level = std::max(px[0], px[1]);
            if (level > worst)
                worst = level, worst_x = x, worst_y = y;
        }
    printf("brightest pixel away from the tones: level %d at column %d, row %d (allowed %d)\n", worst, worst_x, worst_y,
           NOISE_LEVEL);
    return ok && worst <= NOISE_LEVEL ? 0 : 1;
}

// The burst of `blocks` blocks, between silences, over the whole picture:
// - the brightest red column is KL and the brightest green column KR;
// - the rows that carry both tones form one unbroken band of blocks + 1 rows (a transform spans two
//   blocks), give or take two for the levels at the band's edges: every block became exactly one row,
//   none lost, none twice;
// - inside the band (less two rows at each edge, the onset and the end) every row is clean: red and green
//   peak within one column of their tone, the other channel's tone does not show, and nothing brighter
//   than level 1 lies more than 12 columns (the window's leakage) away from a tone, index 0 aside. A
//   block taken back before the device had filled it, a block lost or taken twice, or blocks out of
//   order break the signal in the middle of a transform and spread its energy over the whole row.
static int band(const char *shot, int kl, int kr, int blocks)
{
    constexpr int TONE_LEVEL = 16;  // a row carries a tone when its level within 2 columns reaches this
    constexpr int GUARD = 12;       // columns on each side of a tone where its window leakage may show
    constexpr int NOISE_LEVEL = 1;  // highest level allowed elsewhere in a tone row
    Picture p;
    if (!picture_read(shot, &p) || kl + GUARD >= p.width || kr + GUARD >= p.width || kl < GUARD || kr < GUARD)
        return 1;
    bool ok = brightest_columns(p, kl, kr, p.height);
    int first = -1, last = -1, count = 0;
    for (int y = 0; y < p.height; y++)
        if (level_near(p, y, 0, kl, 2) >= TONE_LEVEL && level_near(p, y, 1, kr, 2) >= TONE_LEVEL) {
            first = first < 0 ? y : first;
            last = y;
            count++;
        }
    printf("tone rows: %d (expected %d +- 2), screen rows %d..%d\n", count, blocks + 1, first, last);
    // Silent rows above and below: the burst's end has been drawn and its start not scrolled out yet.
    if (count == 0 || first < 2 || last > p.height - 3) {
        printf("FAIL: no band of tone rows wholly on screen\n");
        return 1;
    }
    if (count != last - first + 1 || abs(count - (blocks + 1)) > 2) {
        printf("FAIL: the tone rows are not one unbroken band of one row per block\n");
        return 1;
    }
    int dirty = 0;
    for (int y = first + 2; y <= last - 2; y++) {
        const int peak_red = row_peak(p, y, 0, 0, p.width), peak_green = row_peak(p, y, 1, 0, p.width);
        int stray = 0;
        for (int x = 1; x < p.width; x++) {  // index 0 carries the input bias: level 5 in silence
            stray = abs(x - kl) > GUARD && pixel_level(p, x, y, 0) > stray ? pixel_level(p, x, y, 0) : stray;
            stray = abs(x - kr) > GUARD && pixel_level(p, x, y, 1) > stray ? pixel_level(p, x, y, 1) : stray;
        }
        const int crossed = std::max(level_near(p, y, 0, kr, 2), level_near(p, y, 1, kl, 2));
        if (abs(peak_red - kl) > 1 || abs(peak_green - kr) > 1 || stray > NOISE_LEVEL || crossed > NOISE_LEVEL) {
            if (dirty++ < 10)
                printf("  row %d: red peak at %d, green peak at %d, stray level %d, other tone %d\n", y, peak_red,
                       peak_green, stray, crossed);
        }
    }
    printf("unclean tone rows: %d of %d\n", dirty, count - 4 > 0 ? count - 4 : 0);
    return ok && dirty == 0 ? 0 : 1;
}

// Rows of the whole file, followed by `extra` blocks of silence (the disk driver's zeros after its end).
static std::vector<uint32_t> engine_rows(const std::vector<int16_t> &file, int blocks)
{
    std::vector<uint32_t> rows((size_t)blocks * BLOCK_FRAMES);
    std::vector<int16_t> block(BLOCK_FRAMES * 2);
    static MdctState state;  // a fresh stream, as the program's at start-up
    build_tables();
    engine_paths_init();
    for (int b = 0; b < blocks; b++) {
        for (size_t i = 0; i < block.size(); i++) {
            const size_t at = (size_t)b * block.size() + i;
            block[i] = at < file.size() ? file[at] : 0;
        }
        mdct_stereo_frame(&state, block.data());
        for (int k = 0; k < BLOCK_FRAMES; k++)
            rows[(size_t)b * BLOCK_FRAMES + k] = level(state.coeffs[0][k]) << 16 | level(state.coeffs[1][k]) << 8;
    }
    return rows;
}

static bool row_matches(const Picture &p, int y, const uint32_t *expected, int *first_bad)
{
    for (int x = 0; x < p.width; x++) {
        const uint8_t *px = &p.rgb[((size_t)y * p.width + x) * 3];
        const uint32_t want = expected != nullptr ? expected[x] : 0;  // null: never written, still zero
        if (px[0] != (want >> 16 & 255) || px[1] != (want >> 8 & 255) || px[2] != (want & 255)) {
            *first_bad = x;
            return false;
        }
    }
    return true;
}

// Screen row y shows block newest - y, or the raster's first content (zero) above block 0.
static int rows_check(const char *shot, const char *file_path)
{
    Picture p;
    const std::vector<int16_t> file = samples_read(file_path);
    if (!picture_read(shot, &p) || p.width > BLOCK_FRAMES || file.empty())
        return 1;
    const int file_blocks = (int)(file.size() / (BLOCK_FRAMES * 2));
    const int blocks = file_blocks + 600;
    const std::vector<uint32_t> rows = engine_rows(file, blocks);
    int best_newest = -1, best_good = -1, bad_row = 0, bad_column = 0;
    for (int newest = 0; newest < blocks; newest++) {
        int good = 0, column = 0;
        while (good < p.height) {
            const int b = newest - good;
            if (!row_matches(p, good, b >= 0 ? &rows[(size_t)b * BLOCK_FRAMES] : nullptr, &column))
                break;
            good++;
        }
        if (good > best_good)
            best_newest = newest, best_good = good, bad_row = good, bad_column = column;
        if (good == p.height)
            break;
    }
    const int data_rows = best_newest + 1 < p.height ? best_newest + 1 : p.height;
    printf("%dx%d shown; newest row = block %d of %d (+ silence); %d of %d rows match, %d from the file\n", p.width,
           p.height, best_newest, file_blocks, best_good, p.height, data_rows);
    if (best_good != p.height) {
        const int b = best_newest - bad_row;
        const uint8_t *px = &p.rgb[((size_t)bad_row * p.width + bad_column) * 3];
        printf("first difference: screen row %d column %d: %02x%02x%02x, expected %06x\n", bad_row, bad_column, px[0],
               px[1], px[2], b >= 0 ? rows[(size_t)b * BLOCK_FRAMES + bad_column] : 0u);
        return 1;
    }
    return best_newest >= 1 ? 0 : 1;  // a picture of at least two blocks, not a blank window
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "tones") == 0 && (argc == 7 || argc == 8))
        return tones(argv[2], atof(argv[3]), atoi(argv[4]), atoi(argv[5]), atof(argv[6]),
                     argc == 8 ? atof(argv[7]) : 0);
    if (strcmp(mode, "burst") == 0 && argc == 7)
        return burst(argv[2], atoi(argv[3]), atoi(argv[4]), atof(argv[5]), atoi(argv[6]));
    if (strcmp(mode, "noise") == 0 && argc == 5)
        return noise(argv[2], atoi(argv[3]), (uint32_t)strtoul(argv[4], nullptr, 10));
    if (strcmp(mode, "peaks") == 0 && argc == 6)
        return peaks(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    if (strcmp(mode, "clean") == 0 && argc == 6)
        return clean(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    if (strcmp(mode, "band") == 0 && argc == 6)
        return band(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    if (strcmp(mode, "rows") == 0 && argc == 4)
        return rows_check(argv[2], argv[3]);
    fprintf(stderr, "usage: e2e_check tones|burst|noise|peaks|clean|band|rows ... (see the source)\n");
    return 2;
}
