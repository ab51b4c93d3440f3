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
        const __m256i lanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(map->group_lane + x)));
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
