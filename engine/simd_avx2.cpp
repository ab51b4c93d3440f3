// The AVX2 path of fft512_bfp and mdct_stereo_frame: the scalar code's results, bit for bit.
//
// The vector forms (simd_avx2_forms.h) equal the scalar product forms for every operand; the fold forms
// take bits 63..32 of the exact 64-bit sum, from the even and the odd lanes' products.
//
// What differs from the scalar code is only the order of work: the samples are scaled and folded in one
// pass for both channels, the largest magnitude is found while a stage stores, a normalisation shift is
// applied while the next stage loads (no shift at all for s = 1, no low-bit masks once the shifted
// values are even), the pre-twiddle runs inside the first stage, the twiddle angles 0 and pi/2 take
// closed forms, the last stage writes natural order instead of exchanging pairs, and the post-twiddle
// applies the last normalisation and the final shift. The frame keeps the FFT's two layouts in its
// state's fft_work and input arrays (input, the scalar code's scratch, is not needed otherwise).
//
// The FFT's array has two layouts, as in the AVX-512 path (simd_avx512.cpp). In the natural one vector v
// holds elements 4v ... 4v + 3, and stages 1 and 2 (h = 256, 128) join equal lanes of two vectors. Stage 2
// stores its output transposed: vector r (0 ... 127) holds the elements 128k + r in its four lanes, lane
// rev2(k) for k = 0 ... 3, so that stages 3 to 9 (h = 64 ... 1) again join equal lanes of two vectors, each
// vector at one twiddle position (r mod h), read once and broadcast. After stage 9 position 128k + r holds
// frequency 4 rev7(r) + rev2(k): the vector is four consecutive frequencies, stored as it is. Where a
// twiddle's cosine or sine entry is even, some products are even and need no low-bit mask
// (simd_avx2_forms.h); stages 4 to 7 take their positions grouped by that.
//
//   pass                       reads                      writes
//   fold, both channels        samples, history           coeffs (fold), history
//   pre-twiddle + stage 1      coeffs                     fft_work (natural)
//   stage 2                    fft_work                   input (transposed)
//   stages 3 ... 8             input                      input
//   stage 9                    input                      coeffs (natural order)
//   post-twiddle + shifts      coeffs                     coeffs (in place)
#include "simd_avx2.h"

#include "fft512.h"
#include "mdct.h"
#include "simd_avx2_forms.h"
#include "tables.h"

// Twiddles with every entry in both halves of its 64-bit lane, as _mm256_mul_epi32 reads them:
// entry t at [2t] and [2t + 1]. Copies of the tables of tables.h, made by avx2_build_tables.
alignas(32) static int32_t avx_fft_cos[2 * 512];    // fft_cos_table
alignas(32) static int32_t avx_fft_nsin[2 * 512];   // -fft_sin_table (negated as 32-bit entries)
alignas(32) static int32_t avx_mdct_cos[2 * 512];   // mdct_cos_table
alignas(32) static int32_t avx_mdct_sin[2 * 512];   // mdct_sin_table
alignas(32) static int32_t avx_mdct_nsin[2 * 512];  // -mdct_sin_table
// The fold's weights: the _odd tables hold, at an even index x, the weight that the plain table has at
// x + 1 (the weights of the odd lanes, moved to the even ones, where _mm256_mul_epi32 reads them).
alignas(32) static int32_t avx_window_a[512];      // window_table[511 - x], the fold's reversed weights
alignas(32) static int32_t avx_window_a_odd[512];  // window_table[510 - x]
alignas(32) static int32_t avx_window_d[512];      // window_table[2047 - x]
alignas(32) static int32_t avx_window_d_odd[512];  // window_table[2046 - x]
alignas(32) static int32_t avx_window_odd[2048];   // window_table[x + 1]

// The stand-alone FFT's arrays, natural layout after stage 1 and transposed after stages 2 to 8 (stage 9
// writes its caller's array), so one stand-alone FFT runs at a time. The frame uses its state's arrays
// instead, and keeps the fold and stage 9's output in the state's coeffs, as the scalar code keeps its
// work there: few cache lines to fetch after the raster scroll has swept the caches.
alignas(32) static int32_t avx_work[2 * FFT_SIZE];
alignas(32) static int32_t avx_work_b[2 * FFT_SIZE];

// The twiddle positions j = 1 ... H - 1 but H/2 of the stages 3 to 8 in the transposed layout (H = 64 ... 2
// at index 6 - log2 H), grouped by the masks their products need: first those whose -sw entry is even (no
// mask), then those whose cw entry is even (one mask), then the rest (two). avx_twiddle_groups[i][g] is the
// end of group g in avx_twiddle_order[i]. The stages with H = 32 ... 4 use them (avx_stage_transposed).
enum AvxTwiddleGroup {
    AVX_TWIDDLE_EVEN_SIN = 0,
    AVX_TWIDDLE_EVEN_COS = 1,
    AVX_TWIDDLE_ODD = 2,
};
static uint8_t avx_twiddle_order[6][64];
static uint8_t avx_twiddle_groups[6][3];

// The 7-bit mirror image rev7(r) of each even r = 0 ... 126, at r / 2: stage 9's output vectors.
static uint8_t avx_rev7_even[64];

// The copies above from the tables of tables.h, once at start-up (engine_paths_init, after build_tables).
void avx2_build_tables(void)
{
    for (int r = 0; r < 128; r += 2) {
        int v = 0;
        for (int b = 0; b < 7; b++) {
            v |= ((r >> b) & 1) << (6 - b);
        }
        avx_rev7_even[r / 2] = (uint8_t)v;
    }
    for (int i = 0; i < 6; i++) {
        const int h = 64 >> i;
        int count = 0;
        for (int group = AVX_TWIDDLE_EVEN_SIN; group <= AVX_TWIDDLE_ODD; group++) {
            for (int j = 1; j < h; j++) {
                const int t = FFT_SIZE - 2 * h + j;
                const bool even_sin = (fft_sin_table[t] & 1) == 0;
                const bool even_cos = (fft_cos_table[t] & 1) == 0;
                const int g = even_sin ? AVX_TWIDDLE_EVEN_SIN : (even_cos ? AVX_TWIDDLE_EVEN_COS : AVX_TWIDDLE_ODD);
                if (2 * j != h && g == group) {
                    avx_twiddle_order[i][count++] = (uint8_t)j;
                }
            }
            avx_twiddle_groups[i][group] = (uint8_t)count;
        }
    }
    for (int t = 0; t < 512; t++) {
        const int32_t c = t < FFT_TWIDDLE_COUNT ? fft_cos_table[t] : 0;
        const int32_t n = t < FFT_TWIDDLE_COUNT ? -fft_sin_table[t] : 0;
        avx_fft_cos[2 * t] = avx_fft_cos[2 * t + 1] = c;
        avx_fft_nsin[2 * t] = avx_fft_nsin[2 * t + 1] = n;
        avx_mdct_cos[2 * t] = avx_mdct_cos[2 * t + 1] = mdct_cos_table[t];
        avx_mdct_sin[2 * t] = avx_mdct_sin[2 * t + 1] = mdct_sin_table[t];
        avx_mdct_nsin[2 * t] = avx_mdct_nsin[2 * t + 1] = -mdct_sin_table[t];
        avx_window_a[t] = window_table[511 - t];
        avx_window_a_odd[t] = t < 511 ? window_table[510 - t] : 0;
        avx_window_d[t] = window_table[2047 - t];
        avx_window_d_odd[t] = window_table[2046 - t];
    }
    for (int x = 0; x < WINDOW_LENGTH; x++) {
        avx_window_odd[x] = x + 1 < WINDOW_LENGTH ? window_table[x + 1] : 0;
    }
}

// The butterfly's sum and difference from the previous stage's raw outputs p and q, with that stage's
// normalisation count s applied on the way: the scalar code halves the stored values (v << s) >> 1, so
//   s = 0: a = p >> 1, b = q >> 1; top = (a + b) >> 1, d = a - b (any raw output);
//   s = 1: a = p, b = q (|p|, |q| <= 0x2FFFFFFF, so p + q fits);
//   s >= 2: a = p << (s - 1) and b likewise, exact, so top = (p + q) << (s - 2) and d = (p - q) << (s - 1).
// The mode names these cases, s = 2 (top = p + q, d = 2 (p - q)) apart from the larger counts, since it
// is the most frequent one; shift_top = s - 2 and shift_d = s - 1 in AVX_SHIFT_UP.
enum AvxShiftMode {
    AVX_SHIFT_NONE = 0,  // s = 0
    AVX_SHIFT_ONE = 1,   // s = 1
    AVX_SHIFT_TWO = 2,   // s = 2
    AVX_SHIFT_UP = 3,    // s >= 3
};
constexpr int AVX_SHIFT_MODES = 4;

struct AvxShifts {
    AvxShiftMode mode;
    __m128i shift_top;
    __m128i shift_d;
};

static inline AvxShifts avx_shifts(int32_t s)
{
    AvxShifts r;
    r.mode = s == 0 ? AVX_SHIFT_NONE : (s == 1 ? AVX_SHIFT_ONE : (s == 2 ? AVX_SHIFT_TWO : AVX_SHIFT_UP));
    r.shift_top = _mm_cvtsi32_si128(s >= 2 ? s - 2 : 0);
    r.shift_d = _mm_cvtsi32_si128(s >= 2 ? s - 1 : 0);
    return r;
}

template <AvxShiftMode MODE>
static inline void avx_sum_diff(__m256i p, __m256i q, AvxShifts k, __m256i *top, __m256i *d)
{
    if constexpr (MODE == AVX_SHIFT_NONE) {
        // Both halves lie in -2^30 ... 2^30 - 1: sum and difference fit in 32 bits.
        const __m256i a = _mm256_srai_epi32(p, 1);
        const __m256i b = _mm256_srai_epi32(q, 1);
        *top = _mm256_srai_epi32(_mm256_add_epi32(a, b), 1);
        *d = _mm256_sub_epi32(a, b);
    } else if constexpr (MODE == AVX_SHIFT_ONE) {
        *top = _mm256_srai_epi32(_mm256_add_epi32(p, q), 1);
        *d = _mm256_sub_epi32(p, q);
    } else if constexpr (MODE == AVX_SHIFT_TWO) {
        *top = _mm256_add_epi32(p, q);
        const __m256i half = _mm256_sub_epi32(p, q);
        *d = _mm256_add_epi32(half, half);
    } else {
        *top = _mm256_sll_epi32(_mm256_add_epi32(p, q), k.shift_top);
        *d = _mm256_sll_epi32(_mm256_sub_epi32(p, q), k.shift_d);
    }
}

// The difference is shifted left by s - 1 >= 1, so even, for s >= 2.
template <AvxShiftMode MODE> constexpr bool avx_even_difference = MODE == AVX_SHIFT_TWO || MODE == AVX_SHIFT_UP;

// The general bottom output.
template <AvxShiftMode MODE> static inline __m256i avx_bottom(__m256i d, __m256i c, __m256i n)
{
    return avx_even_difference<MODE> ? avx_cmul_conj_even(d, c, n) : avx_cmul_conj(d, c, n);
}

// Stage 1 (h = 256) in the natural layout, from src (any alignment) into dst, four twiddle positions at a
// time. Returns the largest magnitude of its output, before normalisation.
static int32_t avx_stage1(const int32_t *src, int32_t *dst)
{
    const int32_t *c = avx_fft_cos;
    const int32_t *n = avx_fft_nsin;
    __m256i m = _mm256_setzero_si256();
    for (int j = 0; j < 256; j += 4) {
        __m256i top;
        __m256i d;
        avx_sum_diff<AVX_SHIFT_NONE>(avx_load(src + 2 * j), avx_load(src + 512 + 2 * j), avx_shifts(0), &top, &d);
        const __m256i bottom = avx_cmul_conj(d, avx_load(c + 2 * j), avx_load(n + 2 * j));
        avx_store(dst + 2 * j, top);
        avx_store(dst + 512 + 2 * j, bottom);
        m = avx_track2(m, top, bottom);
    }
    return avx_lane_max(m);
}

// Stage 2 (h = 128) from the natural layout in src to the transposed one in dst. For each
// g0 = 0 ... 31 the vectors 32k + g0 (k = 0 ... 3) hold the elements 128k + 4g0 + l in lane l: stage 2
// joins k = 0 with 1 and 2 with 3, all at the twiddle positions 4g0 + l, and the four results r_k,
// transposed with their lanes in the order k = 0, 2, 1, 3 (t_l lane rev2(k) = r_k lane l, 64-bit
// lanes), are the vectors 4g0 + l.
template <AvxShiftMode MODE> static int32_t avx_stage2(const int32_t *src, int32_t *dst, AvxShifts k)
{
    const int32_t *c = avx_fft_cos + 2 * (FFT_SIZE - 256);
    const int32_t *n = avx_fft_nsin + 2 * (FFT_SIZE - 256);
    __m256i m = _mm256_setzero_si256();
    for (int g0 = 0; g0 < 32; g0++) {
        const __m256i cw = avx_load(c + 8 * g0);
        const __m256i nw = avx_load(n + 8 * g0);
        const int32_t *p = src + 8 * g0;  // vector 32k + g0 at p + 256k
        __m256i r0, r1, r2, r3, d;
        avx_sum_diff<MODE>(avx_load(p), avx_load(p + 256), k, &r0, &d);
        r1 = avx_bottom<MODE>(d, cw, nw);
        avx_sum_diff<MODE>(avx_load(p + 512), avx_load(p + 768), k, &r2, &d);
        r3 = avx_bottom<MODE>(d, cw, nw);
        const __m256i m01 = _mm256_max_epu32(_mm256_abs_epi32(r0), _mm256_abs_epi32(r1));
        m = _mm256_max_epu32(m, _mm256_max_epu32(m01, _mm256_max_epu32(_mm256_abs_epi32(r2), _mm256_abs_epi32(r3))));
        const __m256i a0 = _mm256_unpacklo_epi64(r0, r2);  // lanes 0, 2 of r0, r2
        const __m256i a1 = _mm256_unpackhi_epi64(r0, r2);  // lanes 1, 3
        const __m256i a2 = _mm256_unpacklo_epi64(r1, r3);
        const __m256i a3 = _mm256_unpackhi_epi64(r1, r3);
        int32_t *t = dst + 32 * g0;  // vector 4g0 + l at t + 8l
        avx_store(t, _mm256_permute2x128_si256(a0, a2, 0x20));
        avx_store(t + 8, _mm256_permute2x128_si256(a1, a3, 0x20));
        avx_store(t + 16, _mm256_permute2x128_si256(a0, a2, 0x31));
        avx_store(t + 24, _mm256_permute2x128_si256(a1, a3, 0x31));
    }
    return avx_lane_max(m);
}

// The kinds of twiddle position: the angle 0, the angle pi/2, any other angle (its -sw entry even, its cw
// entry even, or neither).
enum AvxTwiddleKind {
    AVX_ANGLE_ZERO,
    AVX_ANGLE_HALF_PI,
    AVX_ANGLE_EVEN_SIN,
    AVX_ANGLE_EVEN_COS,
    AVX_ANGLE_OTHER,
};

// One butterfly of vectors in place, x[p] with x[q], with the twiddle (cw, -sw) in every lane of c and n.
// The angle pi/2 (cw = 0, sw = 2^31 - 1): re = q31_rot_sub(d.re, 0, d.im, -sw) and im = q31_rot_add(d.im,
// 0, d.re, -sw) are the angle-0 form of d.im and of -d.re, for |d| < 2^31 - 1, which holds after stage 1
// (every input a normalised stage output, |d| <= 0x5FFFFFFE).
template <AvxShiftMode MODE, AvxTwiddleKind KIND>
static inline void avx_butterfly(int32_t *p, int32_t *q, AvxShifts k, __m256i c, __m256i n, __m256i *m)
{
    __m256i top;
    __m256i d;
    avx_sum_diff<MODE>(avx_load(p), avx_load(q), k, &top, &d);
    __m256i bottom;
    if constexpr (KIND == AVX_ANGLE_ZERO) {
        bottom = avx_rotate_zero(d);
    } else if constexpr (KIND == AVX_ANGLE_HALF_PI) {
        const __m256i negate_im = _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1);
        bottom = avx_rotate_zero(_mm256_sign_epi32(_mm256_shuffle_epi32(d, _MM_SHUFFLE(2, 3, 0, 1)), negate_im));
    } else if constexpr (KIND == AVX_ANGLE_EVEN_SIN || avx_even_difference<MODE>) {
        bottom = avx_cmul_conj_even(d, c, n);
    } else if constexpr (KIND == AVX_ANGLE_EVEN_COS) {
        bottom = avx_cmul_conj_even_cos(d, c, n);
    } else {
        bottom = avx_cmul_conj(d, c, n);
    }
    avx_store(p, top);
    avx_store(q, bottom);
    *m = avx_track2(*m, top, bottom);
}

// The butterflies of the twiddle positions order[first ... end - 1] of a stage with distance H in the
// transposed layout (vector r joins vector r + H for every r = j mod H), their twiddles broadcast.
template <AvxShiftMode MODE, int H, AvxTwiddleKind KIND>
static inline void avx_positions(int32_t *x, AvxShifts k, const uint8_t *order, int first, int end, __m256i *m)
{
    for (int i = first; i < end; i++) {
        const int j = order[i];
        const int t = FFT_SIZE - 2 * H + j;
        const __m256i c = _mm256_set1_epi32(avx_fft_cos[2 * t]);
        const __m256i n = _mm256_set1_epi32(avx_fft_nsin[2 * t]);
        for (int r = j; r < 128; r += 2 * H) {
            avx_butterfly<MODE, KIND>(x + 8 * r, x + 8 * (r + H), k, c, n, m);
        }
    }
}

// A stage with distance H = 64 ... 2 in the transposed layout, in place: vector r joins vector r + H, at
// twiddle position j = r mod H for all its lanes. Positions 0 and H/2 take the closed forms. Where the
// differences are odd (s = 0, 1) and a position has two butterflies or more (H <= 32), the positions come
// in the groups of avx_twiddle_order; otherwise in plain order, since one position found through the
// table costs more than the masks it saves.
template <AvxShiftMode MODE, int H> static int32_t avx_stage_transposed(int32_t *x, AvxShifts k)
{
    const __m256i none = _mm256_setzero_si256();
    __m256i m = _mm256_setzero_si256();
    for (int r = 0; r < 128; r += 2 * H) {
        avx_butterfly<MODE, AVX_ANGLE_ZERO>(x + 8 * r, x + 8 * (r + H), k, none, none, &m);
    }
    for (int r = H / 2; r < 128; r += 2 * H) {
        avx_butterfly<MODE, AVX_ANGLE_HALF_PI>(x + 8 * r, x + 8 * (r + H), k, none, none, &m);
    }
    if constexpr (H > 2 && H < 64 && !avx_even_difference<MODE>) {
        const int i = H == 32 ? 1 : (H == 16 ? 2 : (H == 8 ? 3 : 4));
        const uint8_t *order = avx_twiddle_order[i];
        const uint8_t *groups = avx_twiddle_groups[i];
        avx_positions<MODE, H, AVX_ANGLE_EVEN_SIN>(x, k, order, 0, groups[AVX_TWIDDLE_EVEN_SIN], &m);
        avx_positions<MODE, H, AVX_ANGLE_EVEN_COS>(x, k, order, groups[AVX_TWIDDLE_EVEN_SIN],
                                                   groups[AVX_TWIDDLE_EVEN_COS], &m);
        avx_positions<MODE, H, AVX_ANGLE_OTHER>(x, k, order, groups[AVX_TWIDDLE_EVEN_COS], groups[AVX_TWIDDLE_ODD], &m);
    } else {
        for (int j = 1; j < H; j++) {
            if (2 * j == H) {
                continue;
            }
            const int t = FFT_SIZE - 2 * H + j;
            const __m256i c = _mm256_set1_epi32(avx_fft_cos[2 * t]);
            const __m256i n = _mm256_set1_epi32(avx_fft_nsin[2 * t]);
            for (int r = j; r < 128; r += 2 * H) {
                avx_butterfly<MODE, AVX_ANGLE_OTHER>(x + 8 * r, x + 8 * (r + H), k, c, n, &m);
            }
        }
    }
    return avx_lane_max(m);
}

// Stage 9 (h = 1, twiddle angle 0) from the transposed layout in x to natural order in y. Vector r lane
// rev2(k) is position 128k + r, frequency 4 rev7(r) + rev2(k), so lane l holds frequency 4 rev7(r) + l:
// the top output of an even r gives frequencies 4 rev7(r) ... + 3 and its bottom output (position + 1)
// those 256 further.
template <AvxShiftMode MODE> static int32_t avx_stage9(const int32_t *x, int32_t *y, AvxShifts k)
{
    __m256i m = _mm256_setzero_si256();
    for (int r = 0; r < 128; r += 2) {
        __m256i top;
        __m256i d;
        avx_sum_diff<MODE>(avx_load(x + 8 * r), avx_load(x + 8 * (r + 1)), k, &top, &d);
        const __m256i bottom = avx_rotate_zero(d);
        const int f = avx_rev7_even[r / 2];
        avx_store(y + 8 * f, top);
        avx_store(y + 8 * (f + 64), bottom);
        m = avx_track2(m, top, bottom);
    }
    return avx_lane_max(m);
}

// Each stage body in its four shift modes, indexed by AvxShiftMode: the shift count of the stage before
// picks one (avx_shifts).
static int32_t (*const AVX_STAGE2[AVX_SHIFT_MODES])(const int32_t *src, int32_t *dst, AvxShifts k) = {
    avx_stage2<AVX_SHIFT_NONE>, avx_stage2<AVX_SHIFT_ONE>, avx_stage2<AVX_SHIFT_TWO>, avx_stage2<AVX_SHIFT_UP>};
// Stages 3 ... 8 (h = 64 ... 2), then the mode.
static int32_t (*const AVX_STAGE_TRANSPOSED[6][AVX_SHIFT_MODES])(int32_t *x, AvxShifts k) = {
    {avx_stage_transposed<AVX_SHIFT_NONE, 64>, avx_stage_transposed<AVX_SHIFT_ONE, 64>,
     avx_stage_transposed<AVX_SHIFT_TWO, 64>, avx_stage_transposed<AVX_SHIFT_UP, 64>},
    {avx_stage_transposed<AVX_SHIFT_NONE, 32>, avx_stage_transposed<AVX_SHIFT_ONE, 32>,
     avx_stage_transposed<AVX_SHIFT_TWO, 32>, avx_stage_transposed<AVX_SHIFT_UP, 32>},
    {avx_stage_transposed<AVX_SHIFT_NONE, 16>, avx_stage_transposed<AVX_SHIFT_ONE, 16>,
     avx_stage_transposed<AVX_SHIFT_TWO, 16>, avx_stage_transposed<AVX_SHIFT_UP, 16>},
    {avx_stage_transposed<AVX_SHIFT_NONE, 8>, avx_stage_transposed<AVX_SHIFT_ONE, 8>,
     avx_stage_transposed<AVX_SHIFT_TWO, 8>, avx_stage_transposed<AVX_SHIFT_UP, 8>},
    {avx_stage_transposed<AVX_SHIFT_NONE, 4>, avx_stage_transposed<AVX_SHIFT_ONE, 4>,
     avx_stage_transposed<AVX_SHIFT_TWO, 4>, avx_stage_transposed<AVX_SHIFT_UP, 4>},
    {avx_stage_transposed<AVX_SHIFT_NONE, 2>, avx_stage_transposed<AVX_SHIFT_ONE, 2>,
     avx_stage_transposed<AVX_SHIFT_TWO, 2>, avx_stage_transposed<AVX_SHIFT_UP, 2>},
};
static int32_t (*const AVX_STAGE9[AVX_SHIFT_MODES])(const int32_t *x, int32_t *y, AvxShifts k) = {
    avx_stage9<AVX_SHIFT_NONE>, avx_stage9<AVX_SHIFT_ONE>, avx_stage9<AVX_SHIFT_TWO>, avx_stage9<AVX_SHIFT_UP>};

// Stages 2 to 9 after stage 1 left a (1,024 integers, natural layout) with the largest magnitude m, through
// b (1,024 integers, transposed); stage 9 writes y (1,024 integers, natural order). Returns the last
// pass's shift count, not yet applied to y; *e is updated as fft512_bfp does, less the 9.
static int32_t avx_fft_stages_2_to_9(const int32_t *a, int32_t *b, int32_t m, int32_t *e, int32_t *y)
{
    int32_t s = fft_norm_shift(m);
    *e += 1 - s;
    AvxShifts k = avx_shifts(s);
    s = fft_norm_shift(AVX_STAGE2[k.mode](a, b, k));
    *e += 1 - s;
    for (int stage = 0; stage < 6; stage++) {
        k = avx_shifts(s);
        s = fft_norm_shift(AVX_STAGE_TRANSPOSED[stage][k.mode](b, k));
        *e += 1 - s;
    }
    k = avx_shifts(s);
    s = fft_norm_shift(AVX_STAGE9[k.mode](b, y, k));
    *e += 1 - s;
    return s;
}

void fft512_bfp_avx2(ComplexQ31 *x, int32_t *e)
{
    int32_t *v = &x[0].re;
    int32_t exponent = *e;

    // Stage 1 from x into avx_work: s = 0 (nothing to normalise yet), any input value.
    const int32_t s = avx_fft_stages_2_to_9(avx_work, avx_work_b, avx_stage1(v, avx_work), &exponent, v);

    // The last normalisation.
    if (s > 0) {
        const __m128i count = _mm_cvtsi32_si128(s);
        for (int i = 0; i < 2 * FFT_SIZE; i += 8) {
            avx_store(v + i, _mm256_sll_epi32(avx_load(v + i), count));
        }
    }
    *e = exponent + 9;
}

// Eight frames of the block, de-interleaved and scaled: a frame is one 32-bit lane, left sample in the
// low half, so (v << 16) >> 1 and (v & 0xFFFF0000) >> 1 are the two samples times 2^15; plus the bias.
static inline void avx_scale_frames(const int16_t *samples, int f, __m256i *left, __m256i *right)
{
    const __m256i v = _mm256_loadu_si256((const __m256i *)(samples + 2 * f));
    const __m256i bias = _mm256_set1_epi32(MDCT_INPUT_BIAS);
    *left = _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 1), bias);
    const __m256i high_half = _mm256_set1_epi32((int32_t)0xFFFF0000);
    *right = _mm256_add_epi32(_mm256_srai_epi32(_mm256_and_si256(v, high_half), 1), bias);
}

// q31_fold_add (subtract false) or q31_fold_sub of eight operand sets: products of the even lanes and of
// the odd lanes (the samples' odd lanes moved down by 32 bits here, the weights' given in b1_odd and
// b2_odd), each result the high half of a 64-bit sum.
static inline __m256i avx_fold8(__m256i a1, __m256i b1, __m256i b1_odd, __m256i a2, __m256i b2, __m256i b2_odd,
                                bool subtract)
{
    const __m256i p_even = _mm256_mul_epi32(a1, b1);
    const __m256i q_even = _mm256_mul_epi32(a2, b2);
    const __m256i p_odd = _mm256_mul_epi32(_mm256_srli_epi64(a1, 32), b1_odd);
    const __m256i q_odd = _mm256_mul_epi32(_mm256_srli_epi64(a2, 32), b2_odd);
    if (subtract) {
        return avx_high_halves(_mm256_sub_epi64(p_even, q_even), _mm256_sub_epi64(p_odd, q_odd));
    }
    return avx_high_halves(_mm256_add_epi64(p_even, q_even), _mm256_add_epi64(p_odd, q_odd));
}

// The previous block's half of one channel's fold at j ... j + 7, from its history h, which then takes the
// scaled current frames 504 - j ... 511 - j (xa) and 512 + j ... 519 + j (xb).
static inline void avx_fold_previous(int32_t *h, int32_t *folded, int j, __m256i xa, __m256i xb, __m256i w1,
                                     __m256i w1_odd, __m256i w2, __m256i w2_odd)
{
    const __m256i h1 = avx_reverse(avx_load(h + 504 - j));
    const __m256i h2 = avx_load(h + 512 + j);
    avx_store(folded + j, avx_fold8(h1, w1, w1_odd, h2, w2, w2_odd, false));
    avx_store(h + 504 - j, xa);
    avx_store(h + 512 + j, xb);
}

// Scaling, windowing fold and history of both channels, the fold into coeffs. First pass: the previous
// block's half, folded[j] = q31_fold_add(H[511 - j], W[511 - j], H[512 + j], W[512 + j]), and each history
// value replaced by the scaled current sample once it has been read. Second pass: the current block's half
// from the new history, folded[512 + j] = q31_fold_sub(X[j], W[1024 + j], X[1023 - j], W[2047 - j]).
static void avx_fold_stereo(const int16_t *samples, int32_t (*history)[MDCT_BLOCK], int32_t (*coeffs)[MDCT_BLOCK])
{
    for (int j = 0; j < 512; j += 8) {
        __m256i xa_left, xa_right;  // frames 504 - j ... 511 - j
        __m256i xb_left, xb_right;  // frames 512 + j ... 519 + j
        avx_scale_frames(samples, 504 - j, &xa_left, &xa_right);
        avx_scale_frames(samples, 512 + j, &xb_left, &xb_right);
        const __m256i w1 = avx_load(avx_window_a + j);
        const __m256i w1_odd = avx_load(avx_window_a_odd + j);
        const __m256i w2 = avx_load(window_table + 512 + j);
        const __m256i w2_odd = avx_load(avx_window_odd + 512 + j);
        avx_fold_previous(history[0], coeffs[0], j, xa_left, xb_left, w1, w1_odd, w2, w2_odd);
        avx_fold_previous(history[1], coeffs[1], j, xa_right, xb_right, w1, w1_odd, w2, w2_odd);
    }
    for (int j = 0; j < 512; j += 8) {
        const __m256i w3 = avx_load(window_table + 1024 + j);
        const __m256i w3_odd = avx_load(avx_window_odd + 1024 + j);
        const __m256i w4 = avx_load(avx_window_d + j);
        const __m256i w4_odd = avx_load(avx_window_d_odd + j);
        for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
            const int32_t *x = history[ch];
            avx_store(coeffs[ch] + 512 + j,
                      avx_fold8(avx_load(x + j), w3, w3_odd, avx_reverse(avx_load(x + 1016 - j)), w4, w4_odd, true));
        }
    }
}

// Pre-twiddle and FFT stage 1 together, from the fold f into dst (1,024 integers). Element k of the pre-twiddle is
// q31_cmul_conj({folded[2k], folded[1023 - 2k]}, cw[k], sw[k]); stage 1 joins k and k + 256, so blocks
// k0 ... k0 + 3 and k0 + 256 ... k0 + 259 are rotated and then combined at once. Returns stage 1's
// largest magnitude.
static int32_t avx_pretwiddle_stage1(const int32_t *f, int32_t *dst)
{
    __m256i m = _mm256_setzero_si256();
    for (int k = 0; k < 256; k += 4) {
        // Even folded values ascending are the real parts; odd ones descending, the imaginary parts. The
        // sine entries are negated as 32-bit values before they are multiplied.
        const __m256i na = avx_load(avx_mdct_nsin + 2 * k);
        const __m256i nb = avx_load(avx_mdct_nsin + 2 * (k + 256));
        const __m256i za = avx_cmul_conj_split(avx_load(f + 2 * k), avx_reverse(avx_load(f + 1016 - 2 * k)),
                                               avx_load(avx_mdct_cos + 2 * k), na);
        const __m256i zb = avx_cmul_conj_split(avx_load(f + 512 + 2 * k), avx_reverse(avx_load(f + 504 - 2 * k)),
                                               avx_load(avx_mdct_cos + 2 * (k + 256)), nb);
        // |za|, |zb| <= 2^29; the butterfly halves them as any stage 1 input.
        const __m256i a = _mm256_srai_epi32(za, 1);
        const __m256i b = _mm256_srai_epi32(zb, 1);
        const __m256i top = _mm256_srai_epi32(_mm256_add_epi32(a, b), 1);
        const __m256i bottom =
            avx_cmul_conj(_mm256_sub_epi32(a, b), avx_load(avx_fft_cos + 2 * k), avx_load(avx_fft_nsin + 2 * k));
        avx_store(dst + 2 * k, top);
        avx_store(dst + 512 + 2 * k, bottom);
        m = avx_track2(m, top, bottom);
    }
    return avx_lane_max(m);
}

// Post-twiddle in place on out (stage 9's output, still to be shifted left by s), with the final shift
// by count. For frequency k: out[1023 - 2k] = q31_rot_sub(zr, sw, zi, cw), out[2k] = q31_rot_add(zi, sw,
// zr, cw). Blocks k0 ... k0 + 3 and 508 - k0 ... 511 - k0 fill out[2k0 ... 2k0 + 7] and
// out[1016 - 2k0 ... 1023 - 2k0] between them, even lanes from one block and odd lanes from the other:
// exactly the integers that hold those two blocks, so each step overwrites only what it has read.
//
// Shortcut (SHIFTED): for s >= 1 the shifted fields z << s make every product even, so the forms
// are floor((p1 +- p2) * 2^s / 2^32) and the final shift makes that floor((p1 +- p2) / 2^(32 + count - s)):
// the high half of the unshifted products' combination, shifted right by count - s (count >= s).
template <bool SHIFTED> static void avx_posttwiddle(int32_t s, int32_t count, int32_t *out)
{
    const __m128i up = _mm_cvtsi32_si128(SHIFTED ? 0 : s);
    const __m128i down = _mm_cvtsi32_si128(SHIFTED ? count - s : count);
    for (int k = 0; k < 256; k += 4) {
        const int kb = 508 - k;
        __m256i za = avx_load(out + 2 * k);
        __m256i zb = avx_load(out + 2 * kb);
        if constexpr (!SHIFTED) {
            za = _mm256_sll_epi32(za, up);
            zb = _mm256_sll_epi32(zb, up);
        }
        const __m256i za_swapped = _mm256_shuffle_epi32(za, _MM_SHUFFLE(2, 3, 0, 1));  // zi in the even lanes
        const __m256i zb_swapped = _mm256_shuffle_epi32(zb, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i ca = _mm256_load_si256((const __m256i *)(avx_mdct_cos + 2 * k));
        const __m256i sa = _mm256_load_si256((const __m256i *)(avx_mdct_sin + 2 * k));
        const __m256i cb = _mm256_load_si256((const __m256i *)(avx_mdct_cos + 2 * kb));
        const __m256i sb = _mm256_load_si256((const __m256i *)(avx_mdct_sin + 2 * kb));
        // Results in the high halves: odd = out[1023 - 2k], even = out[2k].
        __m256i odd_a, even_a, odd_b, even_b;
        if constexpr (SHIFTED) {
            odd_a = _mm256_sub_epi64(_mm256_mul_epi32(za, sa), _mm256_mul_epi32(za_swapped, ca));
            even_a = _mm256_add_epi64(_mm256_mul_epi32(za_swapped, sa), _mm256_mul_epi32(za, ca));
            odd_b = _mm256_sub_epi64(_mm256_mul_epi32(zb, sb), _mm256_mul_epi32(zb_swapped, cb));
            even_b = _mm256_add_epi64(_mm256_mul_epi32(zb_swapped, sb), _mm256_mul_epi32(zb, cb));
        } else {
            odd_a = avx_rot_sub(za, sa, za_swapped, ca);
            even_a = avx_rot_add(za_swapped, sa, za, ca);
            odd_b = avx_rot_sub(zb, sb, zb_swapped, cb);
            even_b = avx_rot_add(zb_swapped, sb, zb, cb);
        }
        // The other block's odd outputs run the other way: reverse its four 64-bit lanes.
        const __m256i low = avx_high_halves(even_a, _mm256_permute4x64_epi64(odd_b, _MM_SHUFFLE(0, 1, 2, 3)));
        const __m256i high = avx_high_halves(even_b, _mm256_permute4x64_epi64(odd_a, _MM_SHUFFLE(0, 1, 2, 3)));
        avx_store(out + 2 * k, _mm256_sra_epi32(low, down));
        avx_store(out + 1016 - 2 * k, _mm256_sra_epi32(high, down));
    }
}

// One channel from its fold in out to its coefficients in out (stage 9's output on the way), through the
// work arrays a and b (1,024 integers each); returns the block exponent.
static int32_t avx_mdct_channel(int32_t *out, int32_t *a, int32_t *b)
{
    int32_t e = MDCT_START_EXPONENT;
    const int32_t s = avx_fft_stages_2_to_9(a, b, avx_pretwiddle_stage1(out, a), &e, out);
    e += 9;

    // The final shift count as mdct_final_shift takes it: limited to 0 ... 31.
    int32_t count = -(e + 2);
    count = count > 31 ? 31 : (count < 0 ? 0 : count);
    if (s >= 1 && count >= s) {
        avx_posttwiddle<true>(s, count, out);
    } else {
        avx_posttwiddle<false>(s, count, out);
    }
    return e;
}

void mdct_stereo_frame_avx2(MdctState *state, const int16_t *samples)
{
    // The frame's arrays, all in its state: the FFT's natural layout in fft_work, its transposed one in
    // the first channel of input (1,024 integers each).
    int32_t(*history)[MDCT_BLOCK] = state->history;
    int32_t(*coeffs)[MDCT_BLOCK] = state->coeffs;
    int32_t *exponent = state->exponent;
    int32_t *work_a = &state->fft_work[0].re;
    int32_t *work_b = state->input[0];

    avx_fold_stereo(samples, history, coeffs);
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        exponent[ch] = avx_mdct_channel(coeffs[ch], work_a, work_b);
    }
}
