// mdct_stereo_frame: one block of 1,024 stereo frames to 1,024 MDCT coefficients per channel.
//
// Per channel: scale the samples to s*2^15 + 1/4 step, fold the previous and the current block under the
// sine window to 1,024 values, rotate them by (k + 1/8)*pi/1024 into 512 complex values, transform with
// fft512_bfp, rotate back, and shift the result once by the exponent. Together these evaluate a type-IV
// DCT of the fold, which is the MDCT with phase n + 1/2 - 512. Every form halves; the exponent pays for it.
#include "mdct.h"

#include "fft512.h"
#include "tables.h"

static_assert(sizeof(MdctState::fft_work) / sizeof(ComplexQ31) == FFT_SIZE, "one FFT array of 512 points");

// Windowing fold: (z1 reversed + z2, z3 - z4 reversed) / 2. The first half comes from the previous
// block alone, the second from the current one. The two weights of a pair are the sine and cosine of
// one angle, so |folded| < 2^29 * sqrt(2).
void mdct_fold(const int32_t *prev, const int32_t *cur, int32_t *folded)
{
    const q31 *w = window_table;
    for (int j = 0; j < 512; j++) {
        folded[j] = q31_fold_add(prev[511 - j], w[511 - j], prev[512 + j], w[512 + j]);
        folded[512 + j] = q31_fold_sub(cur[j], w[1024 + j], cur[1023 - j], w[2047 - j]);
    }
}

static void mdct_channel(MdctState *state, int ch)
{
    int32_t *x = state->input[ch];
    int32_t *hist = state->history[ch];
    int32_t *out = state->coeffs[ch];  // the folded values first, the post-twiddle output later
    ComplexQ31 *fft_work = state->fft_work;

    // Scale: X = s * 2^15 + bias = (4s + 1) * 2^13, within -1,073,733,632 ... 1,073,717,248, never 0.
    for (int n = 0; n < MDCT_BLOCK; n++) {
        x[n] = x[n] * (1 << 15) + MDCT_INPUT_BIAS;
    }

    mdct_fold(hist, x, out);

    // History: the current block, scaled, for the next call's fold.
    for (int n = 0; n < MDCT_BLOCK; n++) {
        hist[n] = x[n];
    }

    // Folded values carry 2^15 (scaling) / 2 (fold) = 2^14 per input step; -14 cancels that.
    int32_t e = MDCT_START_EXPONENT;

    // Pre-twiddle: even folded values in ascending order become the real parts, odd ones in descending
    // order the imaginary parts; rotation by -(k + 1/8)*pi/1024, halved. |fft_work| <= 2^29.
    for (int k = 0; k < 512; k++) {
        ComplexQ31 z;
        z.re = out[2 * k];
        z.im = out[1023 - 2 * k];
        fft_work[k] = q31_cmul_conj(z, mdct_cos_table[k], mdct_sin_table[k]);
    }

    fft512_bfp_scalar(fft_work, &e);

    // Post-twiddle: the same rotation, halved; the real part goes to output[2k], the negated imaginary
    // part to output[1023 - 2k]. No sine is negated here. |output| < 1,610,612,734 * sqrt(2) / 2.
    for (int k = 0; k < 512; k++) {
        const int32_t zr = fft_work[k].re;
        const int32_t zi = fft_work[k].im;
        const q31 cw = mdct_cos_table[k];
        const q31 sw = mdct_sin_table[k];
        out[1023 - 2 * k] = q31_rot_sub(zr, sw, zi, cw);
        out[2 * k] = q31_rot_add(zi, sw, zr, cw);
    }

    // Final shift by -(e + 2): applies the exponent and undoes the two twiddle halvings.
    const int32_t count = -(e + 2);
    for (int n = 0; n < MDCT_BLOCK; n++) {
        out[n] = mdct_final_shift(out[n], count);
    }
    state->exponent[ch] = e;
}

void mdct_stereo_frame_scalar(MdctState *state, const int16_t *samples)
{
    // De-interleave both channels before either is transformed: even samples left, odd samples right.
    for (int i = 0; i < 2 * MDCT_BLOCK; i++) {
        state->input[i & 1][i >> 1] = samples[i];
    }
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        mdct_channel(state, ch);
    }
}
