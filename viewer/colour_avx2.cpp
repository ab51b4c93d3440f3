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
