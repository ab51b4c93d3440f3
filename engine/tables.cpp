// build_tables: fills the six transform tables once at start-up, in double precision.
//
// Every q31 entry is round-to-nearest-even(r * Q31_SCALE). No exact product lies closer than 2e-4 to a
// rounding boundary, so any sine, cosine and product accurate to double precision gives the same integers.
// The exchange pairs come from a walk over the 9-bit reflected Gray code that keeps the code's mirror
// image alongside it; each index that differs from its mirror image lands in exactly one pair.
#include "tables.h"

#include <cmath>

#include "fft512.h"

q31 fft_sin_table[FFT_TWIDDLE_COUNT];
q31 fft_cos_table[FFT_TWIDDLE_COUNT];
q31 window_table[WINDOW_LENGTH];
q31 mdct_cos_table[MDCT_TWIDDLE_COUNT];
q31 mdct_sin_table[MDCT_TWIDDLE_COUNT];
BitrevPair bitrev_pairs[BITREV_PAIR_CAPACITY];
int32_t bitrev_pair_count;

// The double nearest pi; the window and MDCT steps are that double divided by 4096 and 1024 (exact).
static const double TABLE_PI = 3.141592653589793;

// r in [-1, 1] to the nearest q31 entry, ties to even (the default rounding mode of nearbyint).
static q31 table_entry(double r)
{
    return (q31)std::nearbyint(r * Q31_SCALE);
}

// Stage joining points h apart: entry d (angle d*pi/h) at index d + 512 - 2h.
static void build_fft_twiddles(void)
{
    for (int level = 0; level <= 8; level++) {
        const int h = 1 << level;
        for (int d = 0; d < h; d++) {
            const double product = (double)d * TABLE_PI;  // rounded to double before the division
            const double angle = product / (double)h;
            fft_sin_table[d + FFT_SIZE - 2 * h] = table_entry(std::sin(angle));
            fft_cos_table[d + FFT_SIZE - 2 * h] = table_entry(std::cos(angle));
        }
    }
}

// sin((2j + 1) * pi / 4096): positive and symmetric, window_table[j] == window_table[2047 - j].
static void build_window(void)
{
    const double step = TABLE_PI / 4096.0;
    for (int j = 0; j < WINDOW_LENGTH; j++) {
        window_table[j] = table_entry(std::sin((double)(2 * j + 1) * step));
    }
}

// Pre- and post-twiddle angles (k + 1/8) * pi / 1024, all within (0, pi/2).
static void build_mdct_twiddles(void)
{
    const double step = TABLE_PI / 1024.0;
    for (int k = 0; k < MDCT_TWIDDLE_COUNT; k++) {
        const double angle = ((double)k + 0.125) * step;
        mdct_cos_table[k] = table_entry(std::cos(angle));
        mdct_sin_table[k] = table_entry(std::sin(angle));
    }
}

// g runs through the Gray codes i ^ (i >> 1), m is g with its nine bits reversed. Step i flips bit b of g,
// b = the number of trailing one bits of i, and so bit 8 - b of m. The flip after the last code (i = 511,
// b = 9) would need bit -1 of m and is never used, so the walk stops before it.
static void build_bitrev_pairs(void)
{
    int32_t g = 0;
    int32_t m = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < FFT_SIZE; i++) {
        if (m < g) {
            bitrev_pairs[count].lo = (uint16_t)m;
            bitrev_pairs[count].hi = (uint16_t)g;
            count++;
        }
        if (i == FFT_SIZE - 1) {
            break;
        }
        int32_t b = 0;
        while ((i >> b) & 1) {
            b++;
        }
        g ^= 1 << b;
        m ^= 1 << (8 - b);
    }
    bitrev_pair_count = count;
}

void build_tables(void)
{
    build_fft_twiddles();
    build_window();
    build_mdct_twiddles();
    build_bitrev_pairs();
}
