// The WebAssembly SIMD128 path of fft512_bfp and mdct_stereo_frame: the scalar code's results, bit for bit.
//
// A vector holds four 32-bit lanes. Two loads and two shuffles split four ComplexQ31 into one vector of
// re and one of im, and two shuffles join them again, so every form below works on four elements at
// once. i64x2.extmul_low/high_i32x4_s form two exact 64-bit products each. WebAssembly's 64-bit
// arithmetic shift is slow where the processor has none (x86 below AVX-512), so the product forms take
// the top 32 bits of a 64-bit lane by a shuffle instead: q31_rot_add's floor((floor(p1 / 2) +
// floor(p2 / 2)) / 2^31) is bits 63..32 of p1 - (p1 & 1) + p2 - (p2 & 1) (an even number, twice the sum
// of the halves), exact modulo 2^64 and so in bits 63..32 whatever the carries.
//
// The order of work is that of the NEON path (simd_neon.cpp), which follows the scalar code with two
// passes folded into their neighbours: each FFT stage finds the largest magnitude of its output while it
// stores, and the next stage applies that pass's normalisation shift while it loads ((v << s) >> 1, the
// scalar code's halving of the shifted value); the last shift runs before the exchanges. The frame
// scales both channels' samples straight into the history once the previous block's half of each fold
// is done, and applies the final shift in the post-twiddle. The state's input array, the scalar code's
// scratch, is not used.
#include "simd_wasm.h"

#include <wasm_simd128.h>

#include "fft512.h"
#include "mdct.h"
#include "tables.h"

// Negated sines (as 32-bit entries) and reversed window weights, from the tables of tables.h.
static int32_t wasm_fft_nsin[FFT_TWIDDLE_COUNT];    // -fft_sin_table
static int32_t wasm_mdct_nsin[MDCT_TWIDDLE_COUNT];  // -mdct_sin_table
static int32_t wasm_window_a[512];                  // window_table[511 - j]
static int32_t wasm_window_d[512];                  // window_table[2047 - j]

void wasm_build_tables(void)
{
    for (int t = 0; t < FFT_TWIDDLE_COUNT; t++) {
        wasm_fft_nsin[t] = -fft_sin_table[t];
    }
    for (int k = 0; k < MDCT_TWIDDLE_COUNT; k++) {
        wasm_mdct_nsin[k] = -mdct_sin_table[k];
    }
    for (int j = 0; j < 512; j++) {
        wasm_window_a[j] = window_table[511 - j];
        wasm_window_d[j] = window_table[2047 - j];
    }
}

// ---- forms on four lanes ----

// Four ComplexQ31 from p: their re and their im.
static inline void wasm_load_complex(const int32_t *p, v128_t *re, v128_t *im)
{
    const v128_t a = wasm_v128_load(p);
    const v128_t b = wasm_v128_load(p + 4);
    *re = wasm_i32x4_shuffle(a, b, 0, 2, 4, 6);
    *im = wasm_i32x4_shuffle(a, b, 1, 3, 5, 7);
}

static inline void wasm_store_complex(int32_t *p, v128_t re, v128_t im)
{
    wasm_v128_store(p, wasm_i32x4_shuffle(re, im, 0, 4, 1, 5));
    wasm_v128_store(p + 4, wasm_i32x4_shuffle(re, im, 2, 6, 3, 7));
}

// Lanes 3, 2, 1, 0.
static inline v128_t wasm_reverse(v128_t v)
{
    return wasm_i32x4_shuffle(v, v, 3, 2, 1, 0);
}

// Bits 63..32 of the two 64-bit lanes of lo, then of hi.
static inline v128_t wasm_high_halves(v128_t lo, v128_t hi)
{
    return wasm_i32x4_shuffle(lo, hi, 1, 3, 5, 7);
}

// The lowest bit of each 64-bit lane.
static inline v128_t wasm_low_bit(v128_t p)
{
    return wasm_v128_and(p, wasm_i64x2_splat(1));
}

// p1 - (p1 & 1) + p2 - (p2 & 1): twice floor(p1 / 2) + floor(p2 / 2), modulo 2^64.
static inline v128_t wasm_halves_add(v128_t p1, v128_t p2)
{
    return wasm_i64x2_sub(wasm_i64x2_add(p1, p2), wasm_i64x2_add(wasm_low_bit(p1), wasm_low_bit(p2)));
}

// p1 - (p1 & 1) - p2 + (p2 & 1): twice floor(p1 / 2) - floor(p2 / 2), modulo 2^64.
static inline v128_t wasm_halves_sub(v128_t p1, v128_t p2)
{
    return wasm_i64x2_add(wasm_i64x2_sub(p1, p2), wasm_i64x2_sub(wasm_low_bit(p2), wasm_low_bit(p1)));
}

// q31_rot_add: floor((floor(a1*b1 / 2) + floor(a2*b2 / 2)) / 2^31).
static inline v128_t wasm_rot_add(v128_t a1, v128_t b1, v128_t a2, v128_t b2)
{
    const v128_t lo = wasm_halves_add(wasm_i64x2_extmul_low_i32x4(a1, b1), wasm_i64x2_extmul_low_i32x4(a2, b2));
    const v128_t hi = wasm_halves_add(wasm_i64x2_extmul_high_i32x4(a1, b1), wasm_i64x2_extmul_high_i32x4(a2, b2));
    return wasm_high_halves(lo, hi);
}

// q31_rot_sub: floor((floor(a1*b1 / 2) - floor(a2*b2 / 2)) / 2^31).
static inline v128_t wasm_rot_sub(v128_t a1, v128_t b1, v128_t a2, v128_t b2)
{
    const v128_t lo = wasm_halves_sub(wasm_i64x2_extmul_low_i32x4(a1, b1), wasm_i64x2_extmul_low_i32x4(a2, b2));
    const v128_t hi = wasm_halves_sub(wasm_i64x2_extmul_high_i32x4(a1, b1), wasm_i64x2_extmul_high_i32x4(a2, b2));
    return wasm_high_halves(lo, hi);
}

// q31_fold_add and q31_fold_sub: bits 63..32 of the exact sum or difference.
static inline v128_t wasm_fold_add(v128_t a1, v128_t b1, v128_t a2, v128_t b2)
{
    const v128_t lo = wasm_i64x2_add(wasm_i64x2_extmul_low_i32x4(a1, b1), wasm_i64x2_extmul_low_i32x4(a2, b2));
    const v128_t hi = wasm_i64x2_add(wasm_i64x2_extmul_high_i32x4(a1, b1), wasm_i64x2_extmul_high_i32x4(a2, b2));
    return wasm_high_halves(lo, hi);
}

static inline v128_t wasm_fold_sub(v128_t a1, v128_t b1, v128_t a2, v128_t b2)
{
    const v128_t lo = wasm_i64x2_sub(wasm_i64x2_extmul_low_i32x4(a1, b1), wasm_i64x2_extmul_low_i32x4(a2, b2));
    const v128_t hi = wasm_i64x2_sub(wasm_i64x2_extmul_high_i32x4(a1, b1), wasm_i64x2_extmul_high_i32x4(a2, b2));
    return wasm_high_halves(lo, hi);
}

// Unsigned lane maximum of |v| into m. No stage output is -2^31.
static inline v128_t wasm_track(v128_t m, v128_t v)
{
    return wasm_u32x4_max(m, wasm_i32x4_abs(v));
}

// The largest of the four unsigned lanes.
static inline int32_t wasm_lane_max(v128_t m)
{
    m = wasm_u32x4_max(m, wasm_i32x4_shuffle(m, m, 2, 3, 0, 1));
    m = wasm_u32x4_max(m, wasm_i32x4_shuffle(m, m, 1, 0, 3, 2));
    return wasm_i32x4_extract_lane(m, 0);
}

// ---- FFT ----

// Four butterflies in vectors (re, im) of four elements.
struct WasmComplex4 {
    v128_t re;
    v128_t im;
};

// The butterfly on four element pairs (p, q) of the previous stage's raw outputs, whose normalisation
// shift is s: a = (p << s) >> 1, b = (q << s) >> 1, top = (a + b) >> 1 into p, bottom =
// q31_cmul_conj(a - b, cw, sw) into q, with cw in c and -sw in n. The outputs' magnitudes go into m.
static inline void wasm_butterfly(WasmComplex4 *p, WasmComplex4 *q, v128_t c, v128_t n, int32_t s, v128_t *m)
{
    const v128_t ar = wasm_i32x4_shr(wasm_i32x4_shl(p->re, s), 1);
    const v128_t ai = wasm_i32x4_shr(wasm_i32x4_shl(p->im, s), 1);
    const v128_t br = wasm_i32x4_shr(wasm_i32x4_shl(q->re, s), 1);
    const v128_t bi = wasm_i32x4_shr(wasm_i32x4_shl(q->im, s), 1);
    p->re = wasm_i32x4_shr(wasm_i32x4_add(ar, br), 1);
    p->im = wasm_i32x4_shr(wasm_i32x4_add(ai, bi), 1);
    const v128_t dr = wasm_i32x4_sub(ar, br);
    const v128_t di = wasm_i32x4_sub(ai, bi);
    q->re = wasm_rot_sub(dr, c, di, n);
    q->im = wasm_rot_add(di, c, dr, n);
    *m = wasm_track(wasm_track(*m, p->re), p->im);
    *m = wasm_track(wasm_track(*m, q->re), q->im);
}

// A stage with distance h >= 4, four twiddle positions at a time; s is the previous pass's shift count.
// Returns the largest magnitude of its output.
static int32_t wasm_stage(ComplexQ31 *x, int h, int32_t s)
{
    const q31 *c = fft_cos_table + FFT_SIZE - 2 * h;
    const int32_t *n = wasm_fft_nsin + FFT_SIZE - 2 * h;
    v128_t m = wasm_i32x4_splat(0);
    for (int g = 0; g < FFT_SIZE; g += 2 * h) {
        for (int j = 0; j < h; j += 4) {
            WasmComplex4 p, q;
            wasm_load_complex(&x[g + j].re, &p.re, &p.im);
            wasm_load_complex(&x[g + h + j].re, &q.re, &q.im);
            wasm_butterfly(&p, &q, wasm_v128_load(c + j), wasm_v128_load(n + j), s, &m);
            wasm_store_complex(&x[g + j].re, p.re, p.im);
            wasm_store_complex(&x[g + h + j].re, q.re, q.im);
        }
    }
    return wasm_lane_max(m);
}

// Stage 8 (h = 2) on eight elements at a time: g, g + 1, g + 4, g + 5 join g + 2, g + 3, g + 6, g + 7, at
// the twiddle positions 0, 1, 0, 1 (indices 508, 509).
static int32_t wasm_stage_h2(ComplexQ31 *x, int32_t s)
{
    const v128_t c = wasm_i32x4_make(fft_cos_table[508], fft_cos_table[509], fft_cos_table[508], fft_cos_table[509]);
    const v128_t n = wasm_i32x4_make(wasm_fft_nsin[508], wasm_fft_nsin[509], wasm_fft_nsin[508], wasm_fft_nsin[509]);
    v128_t m = wasm_i32x4_splat(0);
    for (int g = 0; g < FFT_SIZE; g += 8) {
        WasmComplex4 a, b;
        wasm_load_complex(&x[g].re, &a.re, &a.im);
        wasm_load_complex(&x[g + 4].re, &b.re, &b.im);
        WasmComplex4 p = {wasm_i32x4_shuffle(a.re, b.re, 0, 1, 4, 5), wasm_i32x4_shuffle(a.im, b.im, 0, 1, 4, 5)};
        WasmComplex4 q = {wasm_i32x4_shuffle(a.re, b.re, 2, 3, 6, 7), wasm_i32x4_shuffle(a.im, b.im, 2, 3, 6, 7)};
        wasm_butterfly(&p, &q, c, n, s, &m);
        wasm_store_complex(&x[g].re, wasm_i32x4_shuffle(p.re, q.re, 0, 1, 4, 5),
                           wasm_i32x4_shuffle(p.im, q.im, 0, 1, 4, 5));
        wasm_store_complex(&x[g + 4].re, wasm_i32x4_shuffle(p.re, q.re, 2, 3, 6, 7),
                           wasm_i32x4_shuffle(p.im, q.im, 2, 3, 6, 7));
    }
    return wasm_lane_max(m);
}

// Stage 9 (h = 1) on eight elements at a time: the even elements join the odd ones, at the twiddle
// position 0 (index 510).
static int32_t wasm_stage_h1(ComplexQ31 *x, int32_t s)
{
    const v128_t c = wasm_i32x4_splat(fft_cos_table[510]);
    const v128_t n = wasm_i32x4_splat(wasm_fft_nsin[510]);
    v128_t m = wasm_i32x4_splat(0);
    for (int g = 0; g < FFT_SIZE; g += 8) {
        WasmComplex4 a, b;
        wasm_load_complex(&x[g].re, &a.re, &a.im);
        wasm_load_complex(&x[g + 4].re, &b.re, &b.im);
        WasmComplex4 p = {wasm_i32x4_shuffle(a.re, b.re, 0, 2, 4, 6), wasm_i32x4_shuffle(a.im, b.im, 0, 2, 4, 6)};
        WasmComplex4 q = {wasm_i32x4_shuffle(a.re, b.re, 1, 3, 5, 7), wasm_i32x4_shuffle(a.im, b.im, 1, 3, 5, 7)};
        wasm_butterfly(&p, &q, c, n, s, &m);
        wasm_store_complex(&x[g].re, wasm_i32x4_shuffle(p.re, q.re, 0, 4, 1, 5),
                           wasm_i32x4_shuffle(p.im, q.im, 0, 4, 1, 5));
        wasm_store_complex(&x[g + 4].re, wasm_i32x4_shuffle(p.re, q.re, 2, 6, 3, 7),
                           wasm_i32x4_shuffle(p.im, q.im, 2, 6, 3, 7));
    }
    return wasm_lane_max(m);
}

void fft512_bfp_wasm(ComplexQ31 *x, int32_t *e)
{
    int32_t exponent = *e;
    int32_t s = 0;  // nothing to normalise before stage 1
    for (int h = FFT_SIZE / 2; h >= 4; h >>= 1) {
        s = fft_norm_shift(wasm_stage(x, h, s));
        exponent += 1 - s;
    }
    s = fft_norm_shift(wasm_stage_h2(x, s));
    exponent += 1 - s;
    s = fft_norm_shift(wasm_stage_h1(x, s));
    exponent += 1 - s;

    // The last normalisation, then bit-reversed to natural order.
    if (s > 0) {
        int32_t *v = &x[0].re;
        for (int i = 0; i < 2 * FFT_SIZE; i += 4) {
            wasm_v128_store(v + i, wasm_i32x4_shl(wasm_v128_load(v + i), s));
        }
    }
    fft_bitrev_exchange(x);
    *e = exponent + 9;
}

// ---- the stereo frame ----

// The previous block's half of one channel's fold: folded[j] = q31_fold_add(H[511 - j], W[511 - j],
// H[512 + j], W[512 + j]).
static void wasm_fold_previous(const int32_t *h, int32_t *folded)
{
    for (int j = 0; j < 512; j += 4) {
        const v128_t h1 = wasm_reverse(wasm_v128_load(h + 508 - j));
        wasm_v128_store(folded + j, wasm_fold_add(h1, wasm_v128_load(wasm_window_a + j), wasm_v128_load(h + 512 + j),
                                                  wasm_v128_load(window_table + 512 + j)));
    }
}

// The current block's half: folded[512 + j] = q31_fold_sub(X[j], W[1024 + j], X[1023 - j], W[2047 - j]).
static void wasm_fold_current(const int32_t *x, int32_t *folded)
{
    for (int j = 0; j < 512; j += 4) {
        const v128_t x2 = wasm_reverse(wasm_v128_load(x + 1020 - j));
        wasm_v128_store(folded + 512 + j, wasm_fold_sub(wasm_v128_load(x + j), wasm_v128_load(window_table + 1024 + j),
                                                        x2, wasm_v128_load(wasm_window_d + j)));
    }
}

// Both channels' samples de-interleaved and scaled, s * 2^15 + MDCT_INPUT_BIAS, into history.
static void wasm_scale_block(const int16_t *samples, int32_t (*history)[MDCT_BLOCK])
{
    const v128_t bias = wasm_i32x4_splat(MDCT_INPUT_BIAS);
    for (int f = 0; f < MDCT_BLOCK; f += 8) {
        const v128_t a = wasm_v128_load(samples + 2 * f);  // eight frames: left, right
        const v128_t b = wasm_v128_load(samples + 2 * f + 8);
        const v128_t channel[MDCT_CHANNELS] = {wasm_i16x8_shuffle(a, b, 0, 2, 4, 6, 8, 10, 12, 14),
                                               wasm_i16x8_shuffle(a, b, 1, 3, 5, 7, 9, 11, 13, 15)};
        for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
            const v128_t low = wasm_i32x4_shl(wasm_i32x4_extend_low_i16x8(channel[ch]), 15);
            const v128_t high = wasm_i32x4_shl(wasm_i32x4_extend_high_i16x8(channel[ch]), 15);
            wasm_v128_store(history[ch] + f, wasm_i32x4_add(low, bias));
            wasm_v128_store(history[ch] + f + 4, wasm_i32x4_add(high, bias));
        }
    }
}

// Pre-twiddle, FFT, post-twiddle and final shift of one channel, from its fold in out to its coefficients
// in out, through the FFT's array work. Returns the block exponent.
static int32_t wasm_mdct_channel(int32_t *out, ComplexQ31 *work)
{
    // Pre-twiddle: re = folded[2k] (even values ascending), im = folded[1023 - 2k] (odd ones descending).
    for (int k = 0; k < 512; k += 4) {
        v128_t re, im, even, odd;
        wasm_load_complex(out + 2 * k, &re, &odd);
        wasm_load_complex(out + 1016 - 2 * k, &even, &im);
        im = wasm_reverse(im);
        const v128_t c = wasm_v128_load(mdct_cos_table + k);
        const v128_t n = wasm_v128_load(wasm_mdct_nsin + k);
        wasm_store_complex(&work[k].re, wasm_rot_sub(re, c, im, n), wasm_rot_add(im, c, re, n));
    }

    int32_t e = MDCT_START_EXPONENT;
    fft512_bfp_wasm(work, &e);

    // The final shift count as mdct_final_shift takes it (0 ... 31), as a right shift of every lane.
    int32_t count = -(e + 2);
    count = count > 31 ? 31 : (count < 0 ? 0 : count);

    // Post-twiddle: out[1023 - 2k] = q31_rot_sub(zr, sw, zi, cw), out[2k] = q31_rot_add(zi, sw, zr, cw).
    // Blocks k ... k + 3 and kb = 508 - k ... 511 - k fill out[2k ... 2k + 7] and out[1016 - 2k ... 1023 - 2k]
    // between them: even places from one block, odd places (reversed) from the other.
    for (int k = 0; k < 256; k += 4) {
        const int kb = 508 - k;
        WasmComplex4 za, zb;
        wasm_load_complex(&work[k].re, &za.re, &za.im);
        wasm_load_complex(&work[kb].re, &zb.re, &zb.im);
        const v128_t ca = wasm_v128_load(mdct_cos_table + k);
        const v128_t sa = wasm_v128_load(mdct_sin_table + k);
        const v128_t cb = wasm_v128_load(mdct_cos_table + kb);
        const v128_t sb = wasm_v128_load(mdct_sin_table + kb);
        const v128_t odd_a = wasm_i32x4_shr(wasm_rot_sub(za.re, sa, za.im, ca), count);
        const v128_t even_a = wasm_i32x4_shr(wasm_rot_add(za.im, sa, za.re, ca), count);
        const v128_t odd_b = wasm_i32x4_shr(wasm_rot_sub(zb.re, sb, zb.im, cb), count);
        const v128_t even_b = wasm_i32x4_shr(wasm_rot_add(zb.im, sb, zb.re, cb), count);
        wasm_store_complex(out + 2 * k, even_a, wasm_reverse(odd_b));
        wasm_store_complex(out + 1016 - 2 * k, even_b, wasm_reverse(odd_a));
    }
    return e;
}

void mdct_stereo_frame_wasm(MdctState *state, const int16_t *samples)
{
    // The frame's arrays, all in its state.
    int32_t(*history)[MDCT_BLOCK] = state->history;
    int32_t(*coeffs)[MDCT_BLOCK] = state->coeffs;
    ComplexQ31 *work = state->fft_work;
    int32_t *exponent = state->exponent;

    // The previous block's halves first; then the history takes the current block, scaled, and the
    // current block's halves come from it.
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        wasm_fold_previous(history[ch], coeffs[ch]);
    }
    wasm_scale_block(samples, history);
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        wasm_fold_current(history[ch], coeffs[ch]);
        exponent[ch] = wasm_mdct_channel(coeffs[ch], work);
    }
}
