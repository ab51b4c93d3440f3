// The colour map's level kernel with AVX2 (colour_paths.h): eight magnitudes at a time, their buckets
// computed without a bit scan, the bucket table read by one gather. Compiled with -mavx2 and run only
// where the processor has it.
//
// Bucket of m (colour.h): s = max(0, bit length - 8), (s << 7) + (m >> s). The bit length comes from the
// float exponent of (m with its low 8 bits cleared) / 2: at most 24 significant bits, so the conversion
// is exact, and positive as a signed value even for m = 2^31. For m >= 256 that exponent is the bit
// length - 2; below 256 the value is 0, whose exponent field 0 makes s negative, then 0.
#include <immintrin.h>

#include "colour_paths.h"

namespace {

inline __m256i levels8(const ColourMap *map, __m256i value)
{
    const __m256i m = _mm256_abs_epi32(value);  // -2^31 stays 0x80000000: 2^31 read unsigned
    const __m256i halved = _mm256_srli_epi32(_mm256_andnot_si256(_mm256_set1_epi32(0xFF), m), 1);
    const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(halved)), 23);
    const __m256i s = _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(127 + 6)), _mm256_setzero_si256());
    const __m256i bucket = _mm256_add_epi32(_mm256_slli_epi32(s, COLOUR_BUCKET_BITS), _mm256_srlv_epi32(m, s));
    // m - start = m mod 2^s, below 2^24; the entry's offset is below 2^24 too: a signed comparison.
    const __m256i low_bits = _mm256_sub_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(1), s), _mm256_set1_epi32(1));
    const __m256i within = _mm256_and_si256(m, low_bits);
    const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int *>(map->bucket), bucket, 4);
    const __m256i level = _mm256_and_si256(entry, _mm256_set1_epi32(0xFF));
    const __m256i offset = _mm256_srli_epi32(entry, 8);
    const __m256i short_of = _mm256_cmpgt_epi32(offset, within);  // -1 where the next threshold is not reached
    return _mm256_sub_epi32(_mm256_add_epi32(level, _mm256_set1_epi32(1)),
                            _mm256_and_si256(short_of, _mm256_set1_epi32(1)));
}

}  // namespace

void colour_levels_avx2(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row, int count)
{
    for (int k = 0; k < count; k += 8) {
        const __m256i l = levels8(map, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(left + k)));
        const __m256i r = levels8(map, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(right + k)));
        const __m256i pixels = _mm256_or_si256(_mm256_slli_epi32(l, 16), _mm256_slli_epi32(r, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + k), pixels);
    }
}

// The log axis from the pixels of every coefficient. Below column_split: each group of 8 columns is a
// permutation of the 8 pixels from its base. From there on the columns are runs of at most 8 coefficients:
// a running maximum within each run (three steps: the pixel 1, 2 and 4 places back where it lies in the
// same run) leaves at each run's last coefficient the run's largest pixel, and the runs' last coefficients
// are packed to the front of each group of 8 and stored one after the other.
void colour_log_avx2(const ColourMap *map, const uint32_t *pixels, uint32_t *row)
{
    const int split = map->column_split;
    for (int x = 0; x < split; x += 8) {
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + map->group_base[x / 8]));
        const __m256i lanes =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(map->group_lane + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + x), _mm256_permutevar8x32_epi32(from, lanes));
    }
    const int low = map->column_first[split];
    const int first = low & ~7;  // the runs' first group; 8 or more
    alignas(32) uint32_t a[COLOUR_COLUMNS];
    alignas(32) uint32_t b[COLOUR_COLUMNS];
    alignas(32) uint32_t runs[COLOUR_COLUMNS + 8];
    // Pixels before the runs are never combined (their positions are 0), but the steps read them.
    _mm256_store_si256(reinterpret_cast<__m256i *>(a + first - 8), _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i *>(b + first - 8), _mm256_setzero_si256());
    const uint32_t *in = pixels;
    uint32_t *out = a;
    for (int step = 1; step <= 4; step *= 2) {
        const __m256i below = _mm256_set1_epi32(step - 1);
        for (int k = first; k < COLOUR_COLUMNS; k += 8) {
            const __m256i position =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(map->run_position + k)));
            const __m256i back = _mm256_and_si256(_mm256_cmpgt_epi32(position, below),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + k - step)));
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + k));
            _mm256_store_si256(reinterpret_cast<__m256i *>(out + k), _mm256_max_epu8(here, back));
        }
        in = out;
        out = out == a ? b : a;
    }
    int n = 0;
    for (int k = first; k < COLOUR_COLUMNS; k += 8) {
        const __m256i lanes =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(map->run_pick + k)));
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(in + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(runs + n), _mm256_permutevar8x32_epi32(v, lanes));
        n += map->run_count[k / 8];
    }
    for (int i = 0; i < COLOUR_COLUMNS - split; i++)
        row[split + i] = runs[i];
}

// The AVX-512 kernels. Their functions alone are compiled for AVX-512F and BW; they run only where the
// processor has both.
// (GCC 12 takes the undefined first operand inside its own AVX-512 intrinsics for a use of an
// uninitialised value.)
#define COLOUR_AVX512 __attribute__((target("avx512f,avx512bw")))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// The levels of 16 values through the buckets, as levels8 does, for the lanes of `lanes` (the others 0).
COLOUR_AVX512 inline __m512i bucket_levels16(const ColourMap *map, __m512i value, __mmask16 lanes)
{
    const __m512i m = _mm512_abs_epi32(value);
    const __m512i halved = _mm512_srli_epi32(_mm512_andnot_si512(_mm512_set1_epi32(0xFF), m), 1);
    const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(halved)), 23);
    const __m512i s = _mm512_max_epi32(_mm512_sub_epi32(exponent, _mm512_set1_epi32(127 + 6)), _mm512_setzero_si512());
    const __m512i bucket = _mm512_add_epi32(_mm512_slli_epi32(s, COLOUR_BUCKET_BITS), _mm512_srlv_epi32(m, s));
    const __m512i low_bits = _mm512_sub_epi32(_mm512_sllv_epi32(_mm512_set1_epi32(1), s), _mm512_set1_epi32(1));
    const __m512i within = _mm512_and_si512(m, low_bits);
    const __m512i entry = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, bucket, map->bucket, 4);
    const __m512i level = _mm512_and_si512(entry, _mm512_set1_epi32(0xFF));
    const __mmask16 reached = _mm512_cmple_epi32_mask(_mm512_srli_epi32(entry, 8), within);
    return _mm512_mask_add_epi32(level, _kand_mask16(reached, lanes), level, _mm512_set1_epi32(1));
}

// The dB levels of 16 values by arithmetic (colour.h, db_fast): m as a float (within 2^-24 of m; 2^31,
// which the signed conversion reads as -2^31, comes out as exponent 31 + 256 and mantissa 1, and the
// table index takes the exponent's low 5 bits), its exponent e and mantissa x in [2^-1/2, 2^1/2) (the
// float's bits less those of 2^-1/2 carry into the exponent from 2^1/2 on); v = db_base[e] +
// db_slope t q(t), t = x - 1, q by Estrin's scheme (colour_paths.h). v below 0 is level 0, from 255 on
// 255; 0 is level 0. Lanes whose v lies within COLOUR_DB_NEAR of a level's start (1 ... 255) take the
// buckets.
COLOUR_AVX512 inline __m512i db_levels16(const ColourMap *map, __m512i value, __m512 base_low, __m512 base_high)
{
    constexpr int HALF_ROOT = 0x3F3504F3;  // the float bits of 2^-1/2
    const __m512i m = _mm512_abs_epi32(value);
    const __m512i bits =
        _mm512_add_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(m)), _mm512_set1_epi32(0x3F800000 - HALF_ROOT));
    const __m512i e = _mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127));
    const __m512 x = _mm512_castsi512_ps(
        _mm512_add_epi32(_mm512_and_si512(bits, _mm512_set1_epi32(0x7FFFFF)), _mm512_set1_epi32(HALF_ROOT)));
    const __m512 t = _mm512_sub_ps(x, _mm512_set1_ps(1.0f));
    const __m512 t2 = _mm512_mul_ps(t, t);
    const __m512 t4 = _mm512_mul_ps(t2, t2);
    const __m512 a0 = _mm512_fmadd_ps(t, _mm512_set1_ps(COLOUR_LOG2_Q[1]), _mm512_set1_ps(COLOUR_LOG2_Q[0]));
    const __m512 a2 = _mm512_fmadd_ps(t, _mm512_set1_ps(COLOUR_LOG2_Q[3]), _mm512_set1_ps(COLOUR_LOG2_Q[2]));
    const __m512 a4 = _mm512_fmadd_ps(t, _mm512_set1_ps(COLOUR_LOG2_Q[5]), _mm512_set1_ps(COLOUR_LOG2_Q[4]));
    const __m512 a6 = _mm512_fmadd_ps(t, _mm512_set1_ps(COLOUR_LOG2_Q[7]), _mm512_set1_ps(COLOUR_LOG2_Q[6]));
    const __m512 q = _mm512_fmadd_ps(t4, _mm512_fmadd_ps(t2, a6, a4), _mm512_fmadd_ps(t2, a2, a0));
    const __m512 p = _mm512_mul_ps(q, t);
    const __m512 base = _mm512_permutex2var_ps(base_low, e, base_high);
    const __m512 v = _mm512_fmadd_ps(_mm512_set1_ps(map->db_slope), p, base);
    const __m512 whole = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 clamped = _mm512_min_ps(_mm512_max_ps(whole, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    const __mmask16 nonzero = _mm512_test_epi32_mask(m, m);
    __m512i level = _mm512_maskz_cvttps_epi32(nonzero, clamped);
    // Near a level's start: v within 1/2 ... 255 1/2 (|v - 128| below 127 1/2; elsewhere the clamp decides)
    // and |fraction - 1/2| above 1/2 - COLOUR_DB_NEAR (fraction = v - floor(v), exact).
    const __m512i magnitude_bits = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512 centred = _mm512_sub_ps(_mm512_sub_ps(v, whole), _mm512_set1_ps(0.5f));
    const __m512 distance = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(centred), magnitude_bits));
    const __m512 from_middle = _mm512_castsi512_ps(
        _mm512_and_si512(_mm512_castps_si512(_mm512_sub_ps(v, _mm512_set1_ps(128.0f))), magnitude_bits));
    const __mmask16 inside = _mm512_mask_cmp_ps_mask(nonzero, from_middle, _mm512_set1_ps(127.5f), _CMP_LT_OQ);
    const __mmask16 near = _mm512_mask_cmp_ps_mask(inside, distance, _mm512_set1_ps(0.5f - COLOUR_DB_NEAR), _CMP_GT_OQ);
    if (near != 0)
        level = _mm512_mask_mov_epi32(level, near, bucket_levels16(map, value, near));
    return level;
}

}  // namespace

COLOUR_AVX512 void colour_levels_avx512(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row,
                                        int count)
{
    if (!map->db_fast) {
        colour_levels_avx2(map, left, right, row, count);
        return;
    }
    const __m512 base_low = _mm512_loadu_ps(map->db_base);
    const __m512 base_high = _mm512_loadu_ps(map->db_base + 16);
    const int whole = count & ~15;
    for (int k = 0; k < whole; k += 16) {
        const __m512i l = db_levels16(map, _mm512_loadu_si512(left + k), base_low, base_high);
        const __m512i r = db_levels16(map, _mm512_loadu_si512(right + k), base_low, base_high);
        _mm512_storeu_si512(row + k, _mm512_or_si512(_mm512_slli_epi32(l, 16), _mm512_slli_epi32(r, 8)));
    }
    if (whole < count)  // a last 8
        colour_levels_avx2(map, left + whole, right + whole, row + whole, count - whole);
}

// The log axis as colour_log_avx2 does it, 16 at a time: each group of 16 columns below column_split is a
// permutation of the 16 pixels from its base; the running maximum of the runs takes one pass, and the
// runs' last coefficients are packed by a compress.
COLOUR_AVX512 void colour_log_avx512(const ColourMap *map, const uint32_t *pixels, uint32_t *row)
{
    const int split = map->column_split;
    for (int x = 0; x < split; x += 16) {
        const __m512i from = _mm512_loadu_si512(pixels + map->wide_base[x / 16]);
        const __m512i lanes =
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(map->wide_lane + x)));
        _mm512_storeu_si512(row + x, _mm512_permutexvar_epi32(lanes, from));
    }
    const int low = map->column_first[split];
    const int first = low & ~15;  // the runs' first group; 16 or more
    alignas(64) uint32_t runs[COLOUR_COLUMNS + 16];
    // The three steps of the running maximum in registers: each step's value 1, 2 or 4 places back comes
    // from its own vector and the one before (the steps' results of the previous group are kept).
    __m512i before1 = _mm512_setzero_si512();  // the pixels of the previous group, then each step's result
    __m512i before2 = _mm512_setzero_si512();
    __m512i before4 = _mm512_setzero_si512();
    int n = 0;
    for (int k = first; k < COLOUR_COLUMNS; k += 16) {
        const __m512i position =
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(map->run_position + k)));
        const __m512i here = _mm512_loadu_si512(pixels + k);
        const __m512i one =
            _mm512_max_epu8(here, _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(position, _mm512_set1_epi32(0)),
                                                         _mm512_alignr_epi32(here, before1, 15)));
        const __m512i two =
            _mm512_max_epu8(one, _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(position, _mm512_set1_epi32(1)),
                                                        _mm512_alignr_epi32(one, before2, 14)));
        const __m512i four =
            _mm512_max_epu8(two, _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(position, _mm512_set1_epi32(3)),
                                                        _mm512_alignr_epi32(two, before4, 12)));
        before1 = here;
        before2 = one;
        before4 = two;
        const __mmask16 ends = map->run_ends[k / 16];
        _mm512_storeu_si512(runs + n, _mm512_maskz_compress_epi32(ends, four));
        n += __builtin_popcount(ends);
    }
    for (int i = 0; i < COLOUR_COLUMNS - split; i++)
        row[split + i] = runs[i];
}

#pragma GCC diagnostic pop
