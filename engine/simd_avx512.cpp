// The AVX-512 path of fft512_bfp and mdct_stereo_frame: the scalar code's results, bit for bit.
//
// The vector forms (simd_avx512_forms.h) are those of the AVX2 path, twice as wide; the fold forms take
// bits 63..32 of the exact 64-bit sum, from the even and the odd lanes' products.
//
// The FFT's array has two layouts. In the natural one vector v holds elements 8v ... 8v + 7, so the
// butterflies of stages 1 to 3 (h = 256, 128, 64) join lane i of one vector with lane i of another. Stage
// 3 stores its output transposed: vector r (0 ... 63) holds the elements 64k + r in its eight lanes
// k = 0 ... 7. There the butterflies of stages 4 to 9 (h = 32 ... 1) again join equal lanes of two
// vectors, and every lane of a vector takes the same twiddle (position r mod h), read once and broadcast;
// the twiddle angles 0 and pi/2 take their closed forms. Position 64k + r holds frequency
// 8 rev6(r) + rev3(k) after stage 9, so stage 9 puts the lanes of each vector in rev3 order and stores it
// as eight consecutive frequencies: no exchange pass.
//
// Otherwise the order of work is the AVX2 path's: the samples are scaled and folded in one pass for both
// channels, the largest magnitude is found while a stage stores, a normalisation shift is applied while
// the next stage loads, the pre-twiddle runs inside stage 1 and the post-twiddle applies the last
// normalisation and the final shift. The frame keeps the FFT's two layouts in its state's fft_work and
// input arrays (input, the scalar code's scratch, is not needed otherwise).
//
//   pass                       reads                      writes
//   fold, both channels        samples, history           coeffs (fold), history
//   pre-twiddle + stage 1      coeffs                     fft_work (natural)
//   stage 2                    fft_work                   fft_work
//   stage 3                    fft_work                   input (transposed)
//   stages 4 ... 8             input                      input
//   stage 9                    input                      coeffs (natural order)
//   post-twiddle + shifts      coeffs                     coeffs (in place)
#include "simd_avx512.h"

#include "fft512.h"
#include "mdct.h"
#include "simd_avx512_forms.h"
#include "tables.h"

// Twiddles with every entry in both halves of its 64-bit lane, as _mm512_mul_epi32 reads them: entry t
// at [2t] and [2t + 1]. Window weights as the fold reads them; the _odd tables hold, at an even index x,
// the weight that the plain table has at x + 1 (the weights of the odd lanes, moved to the even ones).
// Copies of the tables of tables.h, made by avx512_build_tables.
alignas(64) static int32_t z_fft_cos[2 * 512];    // fft_cos_table
alignas(64) static int32_t z_fft_nsin[2 * 512];   // -fft_sin_table (negated as 32-bit entries)
alignas(64) static int32_t z_mdct_cos[2 * 512];   // mdct_cos_table
alignas(64) static int32_t z_mdct_sin[2 * 512];   // mdct_sin_table
alignas(64) static int32_t z_mdct_nsin[2 * 512];  // -mdct_sin_table
alignas(64) static int32_t z_window_a[512];       // window_table[511 - x]
alignas(64) static int32_t z_window_a_odd[512];   // window_table[510 - x]
alignas(64) static int32_t z_window_d[512];       // window_table[2047 - x]
alignas(64) static int32_t z_window_d_odd[512];   // window_table[2046 - x]
alignas(64) static int32_t z_window_odd[2048];    // window_table[x + 1]

// The stand-alone FFT's arrays: natural layout for stages 1 and 2, transposed for stages 3 to 8 (stage 9
// writes its caller's array), so one stand-alone FFT runs at a time. The frame uses its state's arrays.
alignas(64) static int32_t z_work_a[2 * FFT_SIZE];
alignas(64) static int32_t z_work_b[2 * FFT_SIZE];

void avx512_build_tables(void)
{
    for (int t = 0; t < 512; t++) {
        const int32_t c = t < FFT_TWIDDLE_COUNT ? fft_cos_table[t] : 0;
        const int32_t n = t < FFT_TWIDDLE_COUNT ? -fft_sin_table[t] : 0;
        z_fft_cos[2 * t] = z_fft_cos[2 * t + 1] = c;
        z_fft_nsin[2 * t] = z_fft_nsin[2 * t + 1] = n;
        z_mdct_cos[2 * t] = z_mdct_cos[2 * t + 1] = mdct_cos_table[t];
        z_mdct_sin[2 * t] = z_mdct_sin[2 * t + 1] = mdct_sin_table[t];
        z_mdct_nsin[2 * t] = z_mdct_nsin[2 * t + 1] = -mdct_sin_table[t];
        z_window_a[t] = window_table[511 - t];
        z_window_a_odd[t] = t < 511 ? window_table[510 - t] : 0;
        z_window_d[t] = window_table[2047 - t];
        z_window_d_odd[t] = window_table[2046 - t];
    }
    for (int x = 0; x < WINDOW_LENGTH; x++) {
        z_window_odd[x] = x + 1 < WINDOW_LENGTH ? window_table[x + 1] : 0;
    }
}

// ---- FFT stages ----

// The butterfly's sum and difference from the previous stage's raw outputs, with that stage's
// normalisation count s applied on the way (the three cases of the AVX2 path's AvxShiftMode):
//   s = 0: a = p >> 1, b = q >> 1; top = (a + b) >> 1, d = a - b;
//   s = 1: top = (p + q) >> 1, d = p - q;
//   s >= 2: top = (p + q) << (s - 2), d = (p - q) << (s - 1), exact (and d even).
enum ZShiftMode {
    Z_SHIFT_NONE = 0,
    Z_SHIFT_ONE = 1,
    Z_SHIFT_UP = 2,
};

struct ZShifts {
    ZShiftMode mode;
    __m128i shift_top;
    __m128i shift_d;
};

static inline ZShifts z_shifts(int32_t s)
{
    ZShifts r;
    r.mode = s == 0 ? Z_SHIFT_NONE : (s == 1 ? Z_SHIFT_ONE : Z_SHIFT_UP);
    r.shift_top = _mm_cvtsi32_si128(s >= 2 ? s - 2 : 0);
    r.shift_d = _mm_cvtsi32_si128(s >= 2 ? s - 1 : 0);
    return r;
}

template <ZShiftMode MODE> static inline void z_sum_diff(__m512i p, __m512i q, ZShifts k, __m512i *top, __m512i *d)
{
    if constexpr (MODE == Z_SHIFT_NONE) {
        const __m512i a = _mm512_srai_epi32(p, 1);
        const __m512i b = _mm512_srai_epi32(q, 1);
        *top = _mm512_srai_epi32(_mm512_add_epi32(a, b), 1);
        *d = _mm512_sub_epi32(a, b);
    } else if constexpr (MODE == Z_SHIFT_ONE) {
        *top = _mm512_srai_epi32(_mm512_add_epi32(p, q), 1);
        *d = _mm512_sub_epi32(p, q);
    } else {
        *top = _mm512_sll_epi32(_mm512_add_epi32(p, q), k.shift_top);
        *d = _mm512_sll_epi32(_mm512_sub_epi32(p, q), k.shift_d);
    }
}

// The general bottom output: with Z_SHIFT_UP the difference is even.
template <ZShiftMode MODE> static inline __m512i z_bottom(__m512i d, __m512i c, __m512i n)
{
    return MODE == Z_SHIFT_UP ? z_cmul_conj_even(d, c, n) : z_cmul_conj(d, c, n);
}

// A stage with distance h >= 8 in the natural layout, from src to dst (the same array or another).
// Returns the largest magnitude of its output, before normalisation.
template <ZShiftMode MODE> static int32_t z_stage_natural(const int32_t *src, int32_t *dst, int h, ZShifts k)
{
    const int32_t *c = z_fft_cos + 2 * (FFT_SIZE - 2 * h);
    const int32_t *n = z_fft_nsin + 2 * (FFT_SIZE - 2 * h);
    __m512i m = _mm512_setzero_si512();
    for (int g = 0; g < FFT_SIZE; g += 2 * h) {
        for (int j = 0; j < h; j += 8) {
            __m512i top;
            __m512i d;
            z_sum_diff<MODE>(z_load(src + 2 * (g + j)), z_load(src + 2 * (g + h + j)), k, &top, &d);
            const __m512i bottom = z_bottom<MODE>(d, z_load(c + 2 * j), z_load(n + 2 * j));
            z_store(dst + 2 * (g + j), top);
            z_store(dst + 2 * (g + h + j), bottom);
            m = z_track2(m, top, bottom);
        }
    }
    return z_lane_max(m);
}

// Stage 3 (h = 64) from the natural layout in src to the transposed one in dst. For each g0 = 0 ... 7 the
// vectors 8k + g0 (k = 0 ... 7) hold the elements 64k + 8g0 + l in lane l: stage 3 joins k = 2i with
// 2i + 1, all at the twiddle positions 8g0 + l, and its eight results r_k, transposed (t_l lane k = r_k
// lane l, 64-bit lanes), are the vectors 8g0 + l. Every vector is a named value: GCC keeps arrays of
// vectors in memory.
template <ZShiftMode MODE> static int32_t z_stage3(const int32_t *src, int32_t *dst, ZShifts k)
{
    const int32_t *c = z_fft_cos + 2 * (FFT_SIZE - 128);
    const int32_t *n = z_fft_nsin + 2 * (FFT_SIZE - 128);
    const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    __m512i m = _mm512_setzero_si512();
    for (int g0 = 0; g0 < 8; g0++) {
        const __m512i cw = z_load(c + 16 * g0);
        const __m512i nw = z_load(n + 16 * g0);
        const int32_t *p = src + 16 * g0;  // vector 8k + g0 at p + 128k
        __m512i r0, r1, r2, r3, r4, r5, r6, r7, d;
        z_sum_diff<MODE>(z_load(p), z_load(p + 128), k, &r0, &d);
        r1 = z_bottom<MODE>(d, cw, nw);
        z_sum_diff<MODE>(z_load(p + 256), z_load(p + 384), k, &r2, &d);
        r3 = z_bottom<MODE>(d, cw, nw);
        z_sum_diff<MODE>(z_load(p + 512), z_load(p + 640), k, &r4, &d);
        r5 = z_bottom<MODE>(d, cw, nw);
        z_sum_diff<MODE>(z_load(p + 768), z_load(p + 896), k, &r6, &d);
        r7 = z_bottom<MODE>(d, cw, nw);
        const __m512i m01 = _mm512_max_epu32(_mm512_abs_epi32(r0), _mm512_abs_epi32(r1));
        const __m512i m23 = _mm512_max_epu32(_mm512_abs_epi32(r2), _mm512_abs_epi32(r3));
        const __m512i m45 = _mm512_max_epu32(_mm512_abs_epi32(r4), _mm512_abs_epi32(r5));
        const __m512i m67 = _mm512_max_epu32(_mm512_abs_epi32(r6), _mm512_abs_epi32(r7));
        m = _mm512_max_epu32(m, _mm512_max_epu32(_mm512_max_epu32(m01, m23), _mm512_max_epu32(m45, m67)));

        // Lanes 0, 2, 4, 6 (a0, a2, ...) and 1, 3, 5, 7 (a1, a3, ...) of two rows each.
        const __m512i a0 = _mm512_unpacklo_epi64(r0, r1);
        const __m512i a1 = _mm512_unpackhi_epi64(r0, r1);
        const __m512i a2 = _mm512_unpacklo_epi64(r2, r3);
        const __m512i a3 = _mm512_unpackhi_epi64(r2, r3);
        const __m512i a4 = _mm512_unpacklo_epi64(r4, r5);
        const __m512i a5 = _mm512_unpackhi_epi64(r4, r5);
        const __m512i a6 = _mm512_unpacklo_epi64(r6, r7);
        const __m512i a7 = _mm512_unpackhi_epi64(r6, r7);
        // Lanes l and l + 4 of four rows: b_l for l = 0 ... 3 from rows 0 ... 3, b_(l + 4) from rows 4 ... 7.
        const __m512i b0 = _mm512_permutex2var_epi64(a0, even, a2);
        const __m512i b1 = _mm512_permutex2var_epi64(a1, even, a3);
        const __m512i b2 = _mm512_permutex2var_epi64(a0, odd, a2);
        const __m512i b3 = _mm512_permutex2var_epi64(a1, odd, a3);
        const __m512i b4 = _mm512_permutex2var_epi64(a4, even, a6);
        const __m512i b5 = _mm512_permutex2var_epi64(a5, even, a7);
        const __m512i b6 = _mm512_permutex2var_epi64(a4, odd, a6);
        const __m512i b7 = _mm512_permutex2var_epi64(a5, odd, a7);
        int32_t *t = dst + 128 * g0;  // vector 8g0 + l at t + 16l
        z_store(t + 0, _mm512_shuffle_i64x2(b0, b4, 0x44));
        z_store(t + 16, _mm512_shuffle_i64x2(b1, b5, 0x44));
        z_store(t + 32, _mm512_shuffle_i64x2(b2, b6, 0x44));
        z_store(t + 48, _mm512_shuffle_i64x2(b3, b7, 0x44));
        z_store(t + 64, _mm512_shuffle_i64x2(b0, b4, 0xEE));
        z_store(t + 80, _mm512_shuffle_i64x2(b1, b5, 0xEE));
        z_store(t + 96, _mm512_shuffle_i64x2(b2, b6, 0xEE));
        z_store(t + 112, _mm512_shuffle_i64x2(b3, b7, 0xEE));
    }
    return z_lane_max(m);
}

// The three kinds of twiddle position: the angle 0, the angle pi/2, any other angle.
enum ZTwiddleKind {
    Z_ANGLE_ZERO,
    Z_ANGLE_HALF_PI,
    Z_ANGLE_OTHER,
};

// One butterfly of vectors in place, x[p] with x[q], with the twiddle (cw, -sw) in every lane of c and n.
template <ZShiftMode MODE, ZTwiddleKind KIND>
static inline void z_butterfly(int32_t *p, int32_t *q, ZShifts k, __m512i c, __m512i n, __m512i *m)
{
    __m512i top;
    __m512i d;
    z_sum_diff<MODE>(z_load(p), z_load(q), k, &top, &d);
    __m512i bottom;
    if constexpr (KIND == Z_ANGLE_ZERO) {
        bottom = z_rotate_zero(d);
    } else if constexpr (KIND == Z_ANGLE_HALF_PI) {
        bottom = z_rotate_half_pi(d);
    } else {
        bottom = z_bottom<MODE>(d, c, n);
    }
    z_store(p, top);
    z_store(q, bottom);
    *m = z_track2(*m, top, bottom);
}

// A stage with distance H = 32 ... 2 in the transposed layout, in place: vector r joins vector r + H, at
// twiddle position j = r mod H for all its lanes. Positions 0 and H/2 take the closed forms.
template <ZShiftMode MODE, int H> static int32_t z_stage_transposed(int32_t *x, ZShifts k)
{
    const __m512i none = _mm512_setzero_si512();
    __m512i m = _mm512_setzero_si512();
    for (int r = 0; r < 64; r += 2 * H) {
        z_butterfly<MODE, Z_ANGLE_ZERO>(x + 16 * r, x + 16 * (r + H), k, none, none, &m);
    }
    for (int r = H / 2; r < 64; r += 2 * H) {
        z_butterfly<MODE, Z_ANGLE_HALF_PI>(x + 16 * r, x + 16 * (r + H), k, none, none, &m);
    }
    for (int j = 1; j < H; j++) {
        if (2 * j == H) {
            continue;
        }
        const int t = FFT_SIZE - 2 * H + j;
        const __m512i c = _mm512_set1_epi32(fft_cos_table[t]);
        const __m512i n = _mm512_set1_epi32(-fft_sin_table[t]);
        for (int r = j; r < 64; r += 2 * H) {
            z_butterfly<MODE, Z_ANGLE_OTHER>(x + 16 * r, x + 16 * (r + H), k, c, n, &m);
        }
    }
    return z_lane_max(m);
}

// The 6-bit mirror image of r.
static inline int z_rev6(int r)
{
    int v = 0;
    for (int b = 0; b < 6; b++) {
        v |= ((r >> b) & 1) << (5 - b);
    }
    return v;
}

// Stage 9 (h = 1, twiddle angle 0) from the transposed layout in x to natural order in y. Vector r lane k
// is position 64k + r, frequency 8 rev6(r) + rev3(k): lanes put in rev3 order, the top output of an even r
// gives frequencies 8 rev6(r) ... + 7 and its bottom output (position + 1) those 256 further.
template <ZShiftMode MODE> static int32_t z_stage9(const int32_t *x, int32_t *y, ZShifts k)
{
    const __m512i rev3 = _mm512_setr_epi64(0, 4, 2, 6, 1, 5, 3, 7);
    __m512i m = _mm512_setzero_si512();
    for (int r = 0; r < 64; r += 2) {
        __m512i top;
        __m512i d;
        z_sum_diff<MODE>(z_load(x + 16 * r), z_load(x + 16 * (r + 1)), k, &top, &d);
        const __m512i bottom = z_rotate_zero(d);
        const int f = z_rev6(r);
        z_store(y + 16 * f, _mm512_permutexvar_epi64(rev3, top));
        z_store(y + 16 * (f + 32), _mm512_permutexvar_epi64(rev3, bottom));
        m = z_track2(m, top, bottom);
    }
    return z_lane_max(m);
}

// Each stage body in its three shift modes, indexed by ZShiftMode.
static int32_t (*const Z_STAGE_NATURAL[])(const int32_t *src, int32_t *dst, int h, ZShifts k) = {
    z_stage_natural<Z_SHIFT_NONE>, z_stage_natural<Z_SHIFT_ONE>, z_stage_natural<Z_SHIFT_UP>};
static int32_t (*const Z_STAGE3[])(const int32_t *src, int32_t *dst,
                                   ZShifts k) = {z_stage3<Z_SHIFT_NONE>, z_stage3<Z_SHIFT_ONE>, z_stage3<Z_SHIFT_UP>};
// Stages 4 ... 8 (h = 32 ... 2), then the mode.
static int32_t (*const Z_STAGE_TRANSPOSED[5][3])(int32_t *x, ZShifts k) = {
    {z_stage_transposed<Z_SHIFT_NONE, 32>, z_stage_transposed<Z_SHIFT_ONE, 32>, z_stage_transposed<Z_SHIFT_UP, 32>},
    {z_stage_transposed<Z_SHIFT_NONE, 16>, z_stage_transposed<Z_SHIFT_ONE, 16>, z_stage_transposed<Z_SHIFT_UP, 16>},
    {z_stage_transposed<Z_SHIFT_NONE, 8>, z_stage_transposed<Z_SHIFT_ONE, 8>, z_stage_transposed<Z_SHIFT_UP, 8>},
    {z_stage_transposed<Z_SHIFT_NONE, 4>, z_stage_transposed<Z_SHIFT_ONE, 4>, z_stage_transposed<Z_SHIFT_UP, 4>},
    {z_stage_transposed<Z_SHIFT_NONE, 2>, z_stage_transposed<Z_SHIFT_ONE, 2>, z_stage_transposed<Z_SHIFT_UP, 2>},
};
static int32_t (*const Z_STAGE9[])(const int32_t *x, int32_t *y,
                                   ZShifts k) = {z_stage9<Z_SHIFT_NONE>, z_stage9<Z_SHIFT_ONE>, z_stage9<Z_SHIFT_UP>};

// Stages 2 to 9 after stage 1 left a (1,024 integers, natural layout) with the largest magnitude m, through
// b (1,024 integers, transposed); stage 9 writes y (1,024 integers, natural order). Returns the last
// pass's shift count, not yet applied to y; *e is updated as fft512_bfp does, less the 9.
static int32_t z_fft_stages_2_to_9(int32_t *a, int32_t *b, int32_t m, int32_t *e, int32_t *y)
{
    int32_t s = fft_norm_shift(m);
    *e += 1 - s;
    ZShifts k = z_shifts(s);
    s = fft_norm_shift(Z_STAGE_NATURAL[k.mode](a, a, 128, k));
    *e += 1 - s;
    k = z_shifts(s);
    s = fft_norm_shift(Z_STAGE3[k.mode](a, b, k));
    *e += 1 - s;
    for (int stage = 0; stage < 5; stage++) {
        k = z_shifts(s);
        s = fft_norm_shift(Z_STAGE_TRANSPOSED[stage][k.mode](b, k));
        *e += 1 - s;
    }
    k = z_shifts(s);
    s = fft_norm_shift(Z_STAGE9[k.mode](b, y, k));
    *e += 1 - s;
    return s;
}

void fft512_bfp_avx512(ComplexQ31 *x, int32_t *e)
{
    int32_t *v = &x[0].re;
    int32_t exponent = *e;

    // Stage 1 from x into z_work_a: s = 0 (nothing to normalise yet), any input value.
    const int32_t m = z_stage_natural<Z_SHIFT_NONE>(v, z_work_a, 256, z_shifts(0));
    const int32_t s = z_fft_stages_2_to_9(z_work_a, z_work_b, m, &exponent, v);

    // The last normalisation.
    if (s > 0) {
        const __m128i count = _mm_cvtsi32_si128(s);
        for (int i = 0; i < 2 * FFT_SIZE; i += 16) {
            z_store(v + i, _mm512_sll_epi32(z_load(v + i), count));
        }
    }
    *e = exponent + 9;
}

// ---- the stereo frame ----

// Sixteen frames of the block, de-interleaved and scaled (s * 2^15 + bias), as in the AVX2 path.
static inline void z_scale_frames(const int16_t *samples, int f, __m512i *left, __m512i *right)
{
    const __m512i v = _mm512_loadu_si512((const void *)(samples + 2 * f));
    const __m512i bias = _mm512_set1_epi32(MDCT_INPUT_BIAS);
    *left = _mm512_add_epi32(_mm512_srai_epi32(_mm512_slli_epi32(v, 16), 1), bias);
    const __m512i high_half = _mm512_set1_epi32((int32_t)0xFFFF0000);
    *right = _mm512_add_epi32(_mm512_srai_epi32(_mm512_and_si512(v, high_half), 1), bias);
}

// q31_fold_add (subtract false) or q31_fold_sub of sixteen operand sets; b1_odd and b2_odd hold the odd
// lanes' weights in the even lanes, the samples' odd lanes are moved down here.
static inline __m512i z_fold16(__m512i a1, __m512i b1, __m512i b1_odd, __m512i a2, __m512i b2, __m512i b2_odd,
                               bool subtract)
{
    const __m512i p_even = _mm512_mul_epi32(a1, b1);
    const __m512i q_even = _mm512_mul_epi32(a2, b2);
    const __m512i p_odd = _mm512_mul_epi32(_mm512_srli_epi64(a1, 32), b1_odd);
    const __m512i q_odd = _mm512_mul_epi32(_mm512_srli_epi64(a2, 32), b2_odd);
    if (subtract) {
        return z_high_halves(_mm512_sub_epi64(p_even, q_even), _mm512_sub_epi64(p_odd, q_odd));
    }
    return z_high_halves(_mm512_add_epi64(p_even, q_even), _mm512_add_epi64(p_odd, q_odd));
}

// The previous block's half of one channel's fold at j ... j + 15, from its history h, which then takes
// the scaled current frames 496 - j ... 511 - j (xa) and 512 + j ... 527 + j (xb).
static inline void z_fold_previous(int32_t *h, int32_t *folded, int j, __m512i xa, __m512i xb, __m512i w1,
                                   __m512i w1_odd, __m512i w2, __m512i w2_odd)
{
    const __m512i h1 = z_reverse(z_load(h + 496 - j));
    const __m512i h2 = z_load(h + 512 + j);
    z_store(folded + j, z_fold16(h1, w1, w1_odd, h2, w2, w2_odd, false));
    z_store(h + 496 - j, xa);
    z_store(h + 512 + j, xb);
}

// Scaling, windowing fold and history of both channels, the fold into coeffs: the AVX2 path's two
// passes, sixteen values at a time.
static void z_fold_stereo(const int16_t *samples, int32_t (*history)[MDCT_BLOCK], int32_t (*coeffs)[MDCT_BLOCK])
{
    for (int j = 0; j < 512; j += 16) {
        __m512i xa_left, xa_right;  // frames 496 - j ... 511 - j
        __m512i xb_left, xb_right;  // frames 512 + j ... 527 + j
        z_scale_frames(samples, 496 - j, &xa_left, &xa_right);
        z_scale_frames(samples, 512 + j, &xb_left, &xb_right);
        const __m512i w1 = z_load(z_window_a + j);
        const __m512i w1_odd = z_load(z_window_a_odd + j);
        const __m512i w2 = z_load(window_table + 512 + j);
        const __m512i w2_odd = z_load(z_window_odd + 512 + j);
        z_fold_previous(history[0], coeffs[0], j, xa_left, xb_left, w1, w1_odd, w2, w2_odd);
        z_fold_previous(history[1], coeffs[1], j, xa_right, xb_right, w1, w1_odd, w2, w2_odd);
    }
    for (int j = 0; j < 512; j += 16) {
        const __m512i w3 = z_load(window_table + 1024 + j);
        const __m512i w3_odd = z_load(z_window_odd + 1024 + j);
        const __m512i w4 = z_load(z_window_d + j);
        const __m512i w4_odd = z_load(z_window_d_odd + j);
        for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
            const int32_t *x = history[ch];
            z_store(coeffs[ch] + 512 + j,
                    z_fold16(z_load(x + j), w3, w3_odd, z_reverse(z_load(x + 1008 - j)), w4, w4_odd, true));
        }
    }
}

// Pre-twiddle and FFT stage 1 together, from the fold f into dst (1,024 integers): elements k ... k + 7 and
// k + 256 ... k + 263 rotated, then joined. Returns stage 1's largest magnitude.
static int32_t z_pretwiddle_stage1(const int32_t *f, int32_t *dst)
{
    __m512i m = _mm512_setzero_si512();
    for (int k = 0; k < 256; k += 8) {
        // Even folded values ascending are the real parts; odd ones descending, the imaginary parts.
        const __m512i za = z_cmul_conj_split(z_load(f + 2 * k), z_reverse(z_load(f + 1008 - 2 * k)),
                                             z_load(z_mdct_cos + 2 * k), z_load(z_mdct_nsin + 2 * k));
        const __m512i zb = z_cmul_conj_split(z_load(f + 512 + 2 * k), z_reverse(z_load(f + 496 - 2 * k)),
                                             z_load(z_mdct_cos + 2 * (k + 256)), z_load(z_mdct_nsin + 2 * (k + 256)));
        // |za|, |zb| <= 2^29; the butterfly halves them as any stage 1 input.
        __m512i top;
        __m512i d;
        z_sum_diff<Z_SHIFT_NONE>(za, zb, z_shifts(0), &top, &d);
        const __m512i bottom = z_cmul_conj(d, z_load(z_fft_cos + 2 * k), z_load(z_fft_nsin + 2 * k));
        z_store(dst + 2 * k, top);
        z_store(dst + 512 + 2 * k, bottom);
        m = z_track2(m, top, bottom);
    }
    return z_lane_max(m);
}

// Post-twiddle in place on out (stage 9's output, still to be shifted left by s), with the final shift by
// count: the AVX2 path's avx_posttwiddle, blocks k ... k + 7 and 504 - k ... 511 - k at once. With
// SHIFTED (s >= 1, count >= s) the products of the shifted fields are even: the high half of the
// unshifted products' combination, shifted right by count - s.
template <bool SHIFTED> static void z_posttwiddle(int32_t s, int32_t count, int32_t *out)
{
    const __m128i up = _mm_cvtsi32_si128(SHIFTED ? 0 : s);
    const __m128i down = _mm_cvtsi32_si128(SHIFTED ? count - s : count);
    const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (int k = 0; k < 256; k += 8) {
        const int kb = 504 - k;
        __m512i za = z_load(out + 2 * k);
        __m512i zb = z_load(out + 2 * kb);
        if constexpr (!SHIFTED) {
            za = _mm512_sll_epi32(za, up);
            zb = _mm512_sll_epi32(zb, up);
        }
        const __m512i za_swapped = z_swap(za);  // zi in the even lanes
        const __m512i zb_swapped = z_swap(zb);
        const __m512i ca = z_load(z_mdct_cos + 2 * k);
        const __m512i sa = z_load(z_mdct_sin + 2 * k);
        const __m512i cb = z_load(z_mdct_cos + 2 * kb);
        const __m512i sb = z_load(z_mdct_sin + 2 * kb);
        // Results in the high halves: odd = out[1023 - 2k], even = out[2k].
        __m512i odd_a, even_a, odd_b, even_b;
        if constexpr (SHIFTED) {
            odd_a = _mm512_sub_epi64(_mm512_mul_epi32(za, sa), _mm512_mul_epi32(za_swapped, ca));
            even_a = _mm512_add_epi64(_mm512_mul_epi32(za_swapped, sa), _mm512_mul_epi32(za, ca));
            odd_b = _mm512_sub_epi64(_mm512_mul_epi32(zb, sb), _mm512_mul_epi32(zb_swapped, cb));
            even_b = _mm512_add_epi64(_mm512_mul_epi32(zb_swapped, sb), _mm512_mul_epi32(zb, cb));
        } else {
            odd_a = z_rot_sub(za, sa, za_swapped, ca);
            even_a = z_rot_add(za_swapped, sa, za, ca);
            odd_b = z_rot_sub(zb, sb, zb_swapped, cb);
            even_b = z_rot_add(zb_swapped, sb, zb, cb);
        }
        // The other block's odd outputs run the other way: reverse its eight 64-bit lanes.
        const __m512i low = z_high_halves(even_a, _mm512_permutexvar_epi64(reverse, odd_b));
        const __m512i high = z_high_halves(even_b, _mm512_permutexvar_epi64(reverse, odd_a));
        z_store(out + 2 * k, _mm512_sra_epi32(low, down));
        z_store(out + 1008 - 2 * k, _mm512_sra_epi32(high, down));
    }
}

// One channel from its fold in out to its coefficients in out, through the work arrays a and b (1,024
// integers each); returns the block exponent.
static int32_t z_mdct_channel(int32_t *out, int32_t *a, int32_t *b)
{
    int32_t e = MDCT_START_EXPONENT;
    const int32_t s = z_fft_stages_2_to_9(a, b, z_pretwiddle_stage1(out, a), &e, out);
    e += 9;

    // The final shift count as mdct_final_shift takes it: limited to 0 ... 31.
    int32_t count = -(e + 2);
    count = count > 31 ? 31 : (count < 0 ? 0 : count);
    if (s >= 1 && count >= s) {
        z_posttwiddle<true>(s, count, out);
    } else {
        z_posttwiddle<false>(s, count, out);
    }
    return e;
}

void mdct_stereo_frame_avx512(MdctState *state, const int16_t *samples)
{
    // The frame's arrays, all in its state: the FFT's natural layout in fft_work, its transposed one in
    // the first channel of input (1,024 integers each).
    int32_t(*history)[MDCT_BLOCK] = state->history;
    int32_t(*coeffs)[MDCT_BLOCK] = state->coeffs;
    int32_t *exponent = state->exponent;
    int32_t *work_a = &state->fft_work[0].re;
    int32_t *work_b = state->input[0];

    z_fold_stereo(samples, history, coeffs);
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        exponent[ch] = z_mdct_channel(coeffs[ch], work_a, work_b);
    }
}
