// fft512_bfp: 512-point complex FFT in place, radix 2, decimation in frequency, block floating point.
//
// Nine stages, h = 256, 128, ..., 1 (distance between the two points of a butterfly). Each butterfly
// halves both inputs (floor), so top = (x[p] + x[q]) / 4 and bottom = (x[p] - x[q]) * e^(-i*pi*j/h) / 4:
// a stage divides by 4, two units of exponent (one added per stage, the other among the nine at the end).
// After every stage a normalisation pass doubles the whole array until its largest magnitude exceeds
// FFT_NORM_LIMIT, and subtracts the shift count from the exponent. Bit-reversed order is undone at the end.
//
//   stage  h    twiddle indices  angles        exponent
//   1      256  0 ... 255        pi*j/256      +1 - s1
//   2      128  256 ... 383      pi*j/128      +1 - s2
//   ...
//   9      1    510              0             +1 - s9, then +9
#include "fft512.h"

#include "tables.h"

// One butterfly on x[p] and x[q] with the twiddle (cw, sw) of its position.
static inline void fft_butterfly(ComplexQ31 *xp, ComplexQ31 *xq, q31 cw, q31 sw)
{
    // Halved inputs: every field in -2^30 ... 2^30 - 1, so the sum and difference below fit in 32 bits.
    const int32_t ar = xp->re >> 1;
    const int32_t ai = xp->im >> 1;
    const int32_t br = xq->re >> 1;
    const int32_t bi = xq->im >> 1;

    // Top output: (a + b) / 2, again within -2^30 ... 2^30 - 1.
    xp->re = (ar + br) >> 1;
    xp->im = (ai + bi) >> 1;

    // Bottom output: d * (cw - i*sw) / 2, |result| <= about sqrt(2) * 2^30, never -2^31.
    ComplexQ31 d;
    d.re = ar - br;
    d.im = ai - bi;
    *xq = q31_cmul_conj(d, cw, sw);
}

// Smallest s with m * 2^s > FFT_NORM_LIMIT (m * 2^s >= 0x30000000). An all-zero array (m = 0) has no such
// count; it stays zero whatever the shift, so it takes s = 0.
int32_t fft_norm_shift(int32_t m)
{
    int32_t s = 0;
    if (m == 0) {
        return 0;
    }
    // m <= 0x2FFFFFFF inside the loop, so doubling stays below 2^31; at most 30 rounds (m = 1).
    while (m <= FFT_NORM_LIMIT) {
        m <<= 1;
        s++;
    }
    return s;
}

// Normalisation pass over the 1,024 integers re, im, re, im, ...; returns the shift count.
// After it the largest magnitude lies in 0x30000000 ... 0x5FFFFFFE (unless the array is all zero).
static int32_t fft_normalise(ComplexQ31 *x)
{
    int32_t *v = &x[0].re;
    int32_t m = 0;
    for (int i = 0; i < 2 * FFT_SIZE; i++) {
        // No stage output is -2^31, so every magnitude is defined.
        const int32_t a = v[i] < 0 ? -v[i] : v[i];
        if (a > m) {
            m = a;
        }
    }
    const int32_t s = fft_norm_shift(m);
    if (s > 0) {
        // |v| * 2^s <= 0x5FFFFFFE: the shift loses no bit; done on the unsigned pattern.
        for (int i = 0; i < 2 * FFT_SIZE; i++) {
            v[i] = (int32_t)((uint32_t)v[i] << s);
        }
    }
    return s;
}

// Bit-reversed to natural order; no index is in two pairs.
void fft_bitrev_exchange(ComplexQ31 *x)
{
    for (int32_t i = 0; i < bitrev_pair_count; i++) {
        const int lo = bitrev_pairs[i].lo;
        const int hi = bitrev_pairs[i].hi;
        const ComplexQ31 tmp = x[lo];
        x[lo] = x[hi];
        x[hi] = tmp;
    }
}

void fft512_bfp_scalar(ComplexQ31 *x, int32_t *e)
{
    int32_t exponent = *e;
    int t = 0;  // running twiddle index, 0 ... 510 across the nine stages

    for (int h = FFT_SIZE / 2; h >= 1; h >>= 1) {
        for (int j = 0; j < h; j++) {
            const q31 cw = fft_cos_table[t];
            const q31 sw = fft_sin_table[t];
            t++;
            for (int p = j; p < FFT_SIZE; p += 2 * h) {
                fft_butterfly(&x[p], &x[p + h], cw, sw);
            }
        }
        exponent += 1;
        exponent -= fft_normalise(x);
    }

    fft_bitrev_exchange(x);
    *e = exponent + 9;
}
