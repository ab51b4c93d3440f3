// The NEON path of fft512_bfp and mdct_stereo_frame: the scalar code's results, bit for bit.
//
// A vector holds four 32-bit lanes. The structure loads and stores (vld2q_s32, vst2q_s32) split four
// ComplexQ31 into one vector of re and one of im and join them again, so every form below works on four
// elements at once. vmull_s32 forms two exact 64-bit products; NEON shifts 64-bit lanes arithmetically, so
// the product forms are those of q31.h, step for step, and the narrowing shifts keep the result bits.
//
// The order of work is the scalar code's, with two passes folded into their neighbours: each FFT stage
// finds the largest magnitude of its output while it stores, and the next stage applies that pass's
// normalisation shift while it loads ((v << s) >> 1, the scalar code's halving of the shifted value); the
// last shift runs before the exchanges. The frame scales both channels' samples straight into the
// history once the previous block's half of each fold is done, and applies the final shift in the
// post-twiddle. The state's input array, the scalar code's scratch, is not used.
#include "simd_neon.h"

#include <arm_neon.h>

#include "fft512.h"
#include "mdct.h"
#include "tables.h"

// Negated sines (as 32-bit entries) and reversed window weights, from the tables of tables.h.
static int32_t neon_fft_nsin[FFT_TWIDDLE_COUNT];    // -fft_sin_table
static int32_t neon_mdct_nsin[MDCT_TWIDDLE_COUNT];  // -mdct_sin_table
static int32_t neon_window_a[512];                  // window_table[511 - j]
static int32_t neon_window_d[512];                  // window_table[2047 - j]

void neon_build_tables(void)
{
    for (int t = 0; t < FFT_TWIDDLE_COUNT; t++) {
        neon_fft_nsin[t] = -fft_sin_table[t];
    }
    for (int k = 0; k < MDCT_TWIDDLE_COUNT; k++) {
        neon_mdct_nsin[k] = -mdct_sin_table[k];
    }
    for (int j = 0; j < 512; j++) {
        neon_window_a[j] = window_table[511 - j];
        neon_window_d[j] = window_table[2047 - j];
    }
}

// ---- forms on four lanes ----

// Lanes 3, 2, 1, 0.
static inline int32x4_t neon_reverse(int32x4_t v)
{
    const int32x4_t pairs = vrev64q_s32(v);
    return vextq_s32(pairs, pairs, 2);
}

// q31_rot_add: floor((floor(a1*b1 / 2) + floor(a2*b2 / 2)) / 2^31), bits 62..31 of the sum.
static inline int32x4_t neon_rot_add(int32x4_t a1, int32x4_t b1, int32x4_t a2, int32x4_t b2)
{
    const int64x2_t lo = vsraq_n_s64(vshrq_n_s64(vmull_s32(vget_low_s32(a1), vget_low_s32(b1)), 1),
                                     vmull_s32(vget_low_s32(a2), vget_low_s32(b2)), 1);
    const int64x2_t hi = vsraq_n_s64(vshrq_n_s64(vmull_high_s32(a1, b1), 1), vmull_high_s32(a2, b2), 1);
    return vshrn_high_n_s64(vshrn_n_s64(lo, 31), hi, 31);
}

// q31_rot_sub: floor((floor(a1*b1 / 2) - floor(a2*b2 / 2)) / 2^31).
static inline int32x4_t neon_rot_sub(int32x4_t a1, int32x4_t b1, int32x4_t a2, int32x4_t b2)
{
    const int64x2_t lo = vsubq_s64(vshrq_n_s64(vmull_s32(vget_low_s32(a1), vget_low_s32(b1)), 1),
                                   vshrq_n_s64(vmull_s32(vget_low_s32(a2), vget_low_s32(b2)), 1));
    const int64x2_t hi = vsubq_s64(vshrq_n_s64(vmull_high_s32(a1, b1), 1), vshrq_n_s64(vmull_high_s32(a2, b2), 1));
    return vshrn_high_n_s64(vshrn_n_s64(lo, 31), hi, 31);
}

// q31_fold_add and q31_fold_sub: bits 63..32 of the exact sum or difference.
static inline int32x4_t neon_fold_add(int32x4_t a1, int32x4_t b1, int32x4_t a2, int32x4_t b2)
{
    const int64x2_t lo = vmlal_s32(vmull_s32(vget_low_s32(a1), vget_low_s32(b1)), vget_low_s32(a2), vget_low_s32(b2));
    const int64x2_t hi = vmlal_high_s32(vmull_high_s32(a1, b1), a2, b2);
    return vshrn_high_n_s64(vshrn_n_s64(lo, 32), hi, 32);
}

static inline int32x4_t neon_fold_sub(int32x4_t a1, int32x4_t b1, int32x4_t a2, int32x4_t b2)
{
    const int64x2_t lo = vmlsl_s32(vmull_s32(vget_low_s32(a1), vget_low_s32(b1)), vget_low_s32(a2), vget_low_s32(b2));
    const int64x2_t hi = vmlsl_high_s32(vmull_high_s32(a1, b1), a2, b2);
    return vshrn_high_n_s64(vshrn_n_s64(lo, 32), hi, 32);
}

// q31_cmul_conj of four elements z = (re, im), with cw in c and n = -sw in n.
static inline int32x4x2_t neon_cmul_conj(int32x4_t re, int32x4_t im, int32x4_t c, int32x4_t n)
{
    int32x4x2_t r;
    r.val[0] = neon_rot_sub(re, c, im, n);
    r.val[1] = neon_rot_add(im, c, re, n);
    return r;
}

// Unsigned lane maximum of |v| into m. No stage output is -2^31.
static inline uint32x4_t neon_track(uint32x4_t m, int32x4_t v)
{
    return vmaxq_u32(m, vreinterpretq_u32_s32(vabsq_s32(v)));
}

// ---- FFT ----

// The butterfly on four element pairs (p, q) of the previous stage's raw outputs, whose normalisation
// shift s is in every lane of shift: a = (p << s) >> 1, b = (q << s) >> 1, top = (a + b) >> 1 into p,
// bottom = q31_cmul_conj(a - b, cw, sw) into q. The outputs' magnitudes go into m.
static inline void neon_butterfly(int32x4x2_t *p, int32x4x2_t *q, int32x4_t c, int32x4_t n, int32x4_t shift,
                                  uint32x4_t *m)
{
    const int32x4_t ar = vshrq_n_s32(vshlq_s32(p->val[0], shift), 1);
    const int32x4_t ai = vshrq_n_s32(vshlq_s32(p->val[1], shift), 1);
    const int32x4_t br = vshrq_n_s32(vshlq_s32(q->val[0], shift), 1);
    const int32x4_t bi = vshrq_n_s32(vshlq_s32(q->val[1], shift), 1);
    p->val[0] = vshrq_n_s32(vaddq_s32(ar, br), 1);
    p->val[1] = vshrq_n_s32(vaddq_s32(ai, bi), 1);
    *q = neon_cmul_conj(vsubq_s32(ar, br), vsubq_s32(ai, bi), c, n);
    *m = neon_track(neon_track(*m, p->val[0]), p->val[1]);
    *m = neon_track(neon_track(*m, q->val[0]), q->val[1]);
}

// A stage with distance h >= 4, four twiddle positions at a time; s is the previous pass's shift count.
// Returns the largest magnitude of its output.
static int32_t neon_stage(ComplexQ31 *x, int h, int32_t s)
{
    const int32x4_t shift = vdupq_n_s32(s);
    const q31 *c = fft_cos_table + FFT_SIZE - 2 * h;
    const int32_t *n = neon_fft_nsin + FFT_SIZE - 2 * h;
    uint32x4_t m = vdupq_n_u32(0);
    for (int g = 0; g < FFT_SIZE; g += 2 * h) {
        for (int j = 0; j < h; j += 4) {
            int32x4x2_t p = vld2q_s32(&x[g + j].re);
            int32x4x2_t q = vld2q_s32(&x[g + h + j].re);
            neon_butterfly(&p, &q, vld1q_s32(c + j), vld1q_s32(n + j), shift, &m);
            vst2q_s32(&x[g + j].re, p);
            vst2q_s32(&x[g + h + j].re, q);
        }
    }
    return (int32_t)vmaxvq_u32(m);
}

// Stage 8 (h = 2) on eight elements at a time: g, g + 1, g + 4, g + 5 join g + 2, g + 3, g + 6, g + 7, at
// the twiddle positions 0, 1, 0, 1 (indices 508, 509).
static int32_t neon_stage_h2(ComplexQ31 *x, int32_t s)
{
    const int32x4_t shift = vdupq_n_s32(s);
    const int32x4_t c = vcombine_s32(vld1_s32(fft_cos_table + 508), vld1_s32(fft_cos_table + 508));
    const int32x4_t n = vcombine_s32(vld1_s32(neon_fft_nsin + 508), vld1_s32(neon_fft_nsin + 508));
    uint32x4_t m = vdupq_n_u32(0);
    for (int g = 0; g < FFT_SIZE; g += 8) {
        const int32x4x2_t a = vld2q_s32(&x[g].re);
        const int32x4x2_t b = vld2q_s32(&x[g + 4].re);
        int32x4x2_t p, q;
        for (int f = 0; f < 2; f++) {
            p.val[f] = vcombine_s32(vget_low_s32(a.val[f]), vget_low_s32(b.val[f]));
            q.val[f] = vcombine_s32(vget_high_s32(a.val[f]), vget_high_s32(b.val[f]));
        }
        neon_butterfly(&p, &q, c, n, shift, &m);
        int32x4x2_t a_out, b_out;
        for (int f = 0; f < 2; f++) {
            a_out.val[f] = vcombine_s32(vget_low_s32(p.val[f]), vget_low_s32(q.val[f]));
            b_out.val[f] = vcombine_s32(vget_high_s32(p.val[f]), vget_high_s32(q.val[f]));
        }
        vst2q_s32(&x[g].re, a_out);
        vst2q_s32(&x[g + 4].re, b_out);
    }
    return (int32_t)vmaxvq_u32(m);
}

// Stage 9 (h = 1) on eight elements at a time: the even elements join the odd ones, at the twiddle
// position 0 (index 510).
static int32_t neon_stage_h1(ComplexQ31 *x, int32_t s)
{
    const int32x4_t shift = vdupq_n_s32(s);
    const int32x4_t c = vdupq_n_s32(fft_cos_table[510]);
    const int32x4_t n = vdupq_n_s32(neon_fft_nsin[510]);
    uint32x4_t m = vdupq_n_u32(0);
    for (int g = 0; g < FFT_SIZE; g += 8) {
        const int32x4x2_t a = vld2q_s32(&x[g].re);
        const int32x4x2_t b = vld2q_s32(&x[g + 4].re);
        int32x4x2_t p, q;
        for (int f = 0; f < 2; f++) {
            p.val[f] = vuzp1q_s32(a.val[f], b.val[f]);
            q.val[f] = vuzp2q_s32(a.val[f], b.val[f]);
        }
        neon_butterfly(&p, &q, c, n, shift, &m);
        int32x4x2_t a_out, b_out;
        for (int f = 0; f < 2; f++) {
            a_out.val[f] = vzip1q_s32(p.val[f], q.val[f]);
            b_out.val[f] = vzip2q_s32(p.val[f], q.val[f]);
        }
        vst2q_s32(&x[g].re, a_out);
        vst2q_s32(&x[g + 4].re, b_out);
    }
    return (int32_t)vmaxvq_u32(m);
}

void fft512_bfp_neon(ComplexQ31 *x, int32_t *e)
{
    int32_t exponent = *e;
    int32_t s = 0;  // nothing to normalise before stage 1
    for (int h = FFT_SIZE / 2; h >= 4; h >>= 1) {
        s = fft_norm_shift(neon_stage(x, h, s));
        exponent += 1 - s;
    }
    s = fft_norm_shift(neon_stage_h2(x, s));
    exponent += 1 - s;
    s = fft_norm_shift(neon_stage_h1(x, s));
    exponent += 1 - s;

    // The last normalisation, then bit-reversed to natural order.
    if (s > 0) {
        const int32x4_t shift = vdupq_n_s32(s);
        int32_t *v = &x[0].re;
        for (int i = 0; i < 2 * FFT_SIZE; i += 4) {
            vst1q_s32(v + i, vshlq_s32(vld1q_s32(v + i), shift));
        }
    }
    fft_bitrev_exchange(x);
    *e = exponent + 9;
}

// ---- the stereo frame ----

// The previous block's half of one channel's fold: folded[j] = q31_fold_add(H[511 - j], W[511 - j],
// H[512 + j], W[512 + j]).
static void neon_fold_previous(const int32_t *h, int32_t *folded)
{
    for (int j = 0; j < 512; j += 4) {
        const int32x4_t h1 = neon_reverse(vld1q_s32(h + 508 - j));
        vst1q_s32(folded + j, neon_fold_add(h1, vld1q_s32(neon_window_a + j), vld1q_s32(h + 512 + j),
                                            vld1q_s32(window_table + 512 + j)));
    }
}

// The current block's half: folded[512 + j] = q31_fold_sub(X[j], W[1024 + j], X[1023 - j], W[2047 - j]).
static void neon_fold_current(const int32_t *x, int32_t *folded)
{
    for (int j = 0; j < 512; j += 4) {
        const int32x4_t x2 = neon_reverse(vld1q_s32(x + 1020 - j));
        vst1q_s32(folded + 512 + j, neon_fold_sub(vld1q_s32(x + j), vld1q_s32(window_table + 1024 + j), x2,
                                                  vld1q_s32(neon_window_d + j)));
    }
}

// Both channels' samples de-interleaved and scaled, s * 2^15 + MDCT_INPUT_BIAS, into history.
static void neon_scale_block(const int16_t *samples, int32_t (*history)[MDCT_BLOCK])
{
    const int32x4_t bias = vdupq_n_s32(MDCT_INPUT_BIAS);
    for (int f = 0; f < MDCT_BLOCK; f += 8) {
        const int16x8x2_t v = vld2q_s16(samples + 2 * f);  // eight frames: left, right
        for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
            vst1q_s32(history[ch] + f, vaddq_s32(vshll_n_s16(vget_low_s16(v.val[ch]), 15), bias));
            vst1q_s32(history[ch] + f + 4, vaddq_s32(vshll_high_n_s16(v.val[ch], 15), bias));
        }
    }
}

// Pre-twiddle, FFT, post-twiddle and final shift of one channel, from its fold in out to its coefficients
// in out, through the FFT's array work. Returns the block exponent.
static int32_t neon_mdct_channel(int32_t *out, ComplexQ31 *work)
{
    // Pre-twiddle: re = folded[2k] (even values ascending), im = folded[1023 - 2k] (odd ones descending).
    for (int k = 0; k < 512; k += 4) {
        const int32x4_t re = vld2q_s32(out + 2 * k).val[0];
        const int32x4_t im = neon_reverse(vld2q_s32(out + 1016 - 2 * k).val[1]);
        vst2q_s32(&work[k].re, neon_cmul_conj(re, im, vld1q_s32(mdct_cos_table + k), vld1q_s32(neon_mdct_nsin + k)));
    }

    int32_t e = MDCT_START_EXPONENT;
    fft512_bfp_neon(work, &e);

    // The final shift count as mdct_final_shift takes it (0 ... 31), as a right shift of every lane.
    int32_t count = -(e + 2);
    count = count > 31 ? 31 : (count < 0 ? 0 : count);
    const int32x4_t down = vdupq_n_s32(-count);

    // Post-twiddle: out[1023 - 2k] = q31_rot_sub(zr, sw, zi, cw), out[2k] = q31_rot_add(zi, sw, zr, cw).
    // Blocks k ... k + 3 and kb = 508 - k ... 511 - k fill out[2k ... 2k + 7] and out[1016 - 2k ... 1023 - 2k]
    // between them: even places from one block, odd places (reversed) from the other.
    for (int k = 0; k < 256; k += 4) {
        const int kb = 508 - k;
        const int32x4x2_t za = vld2q_s32(&work[k].re);
        const int32x4x2_t zb = vld2q_s32(&work[kb].re);
        const int32x4_t ca = vld1q_s32(mdct_cos_table + k);
        const int32x4_t sa = vld1q_s32(mdct_sin_table + k);
        const int32x4_t cb = vld1q_s32(mdct_cos_table + kb);
        const int32x4_t sb = vld1q_s32(mdct_sin_table + kb);
        const int32x4_t odd_a = vshlq_s32(neon_rot_sub(za.val[0], sa, za.val[1], ca), down);
        const int32x4_t even_a = vshlq_s32(neon_rot_add(za.val[1], sa, za.val[0], ca), down);
        const int32x4_t odd_b = vshlq_s32(neon_rot_sub(zb.val[0], sb, zb.val[1], cb), down);
        const int32x4_t even_b = vshlq_s32(neon_rot_add(zb.val[1], sb, zb.val[0], cb), down);
        int32x4x2_t low, high;
        low.val[0] = even_a;
        low.val[1] = neon_reverse(odd_b);
        high.val[0] = even_b;
        high.val[1] = neon_reverse(odd_a);
        vst2q_s32(out + 2 * k, low);
        vst2q_s32(out + 1016 - 2 * k, high);
    }
    return e;
}

void mdct_stereo_frame_neon(MdctState *state, const int16_t *samples)
{
    // The frame's arrays, all in its state.
    int32_t(*history)[MDCT_BLOCK] = state->history;
    int32_t(*coeffs)[MDCT_BLOCK] = state->coeffs;
    ComplexQ31 *work = state->fft_work;
    int32_t *exponent = state->exponent;

    // The previous block's halves first; then the history takes the current block, scaled, and the
    // current block's halves come from it.
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        neon_fold_previous(history[ch], coeffs[ch]);
    }
    neon_scale_block(samples, history);
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        neon_fold_current(history[ch], coeffs[ch]);
        exponent[ch] = neon_mdct_channel(coeffs[ch], work);
    }
}
