// The level kernels of the colour map (colour.h): the portable one, and on x86-64 one with AVX2 gathers,
// picked once at run time. Both read the same tables and give the same pixels, bit for bit.
#pragma once

#include <cstdint>

#include "colour.h"

// level(|left[k]|) << 16 | level(|right[k]|) << 8 for k = 0 ... count - 1 (count a multiple of 8),
// through the map's buckets (a magnitude already taken, up to 2^31, is its own absolute value read as
// int32). The AVX2 kernel needs bucket_single; the portable one searches where it is not set.
typedef void (*ColourLevelsRow)(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row,
                                int count);

void colour_levels_scalar(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row, int count);
void colour_levels_avx2(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row, int count);
// The AVX-512 kernel (count a multiple of 8, as for the others): the dB scale by arithmetic where the map
// has db_fast, otherwise the AVX2 kernel.
void colour_levels_avx512(const ColourMap *map, const int32_t *left, const int32_t *right, uint32_t *row, int count);

// The polynomial of the arithmetic dB scale: log2(x) = t q(t), t = x - 1, q(t) = sum of COLOUR_LOG2_Q[j]
// t^j, evaluated in single precision by Estrin's scheme with fused multiply-adds (each rounded once):
// a_j = fma(t, c_(j+1), c_j); q = fma(t^4, fma(t^2, a_6, a_4), fma(t^2, a_2, a_0)), t^2 = t t, t^4 = t^2 t^2;
// then q t. Over every float x from 2^-1/2 up to 2^1/2 (the floats of the reduced mantissa, both rounded
// to float) that evaluation is within COLOUR_LOG2_ERROR of log2(x) (1.83e-7 found by trying each).
constexpr float COLOUR_LOG2_Q[8] = {1.442694902420044f,    -0.721352756023407f,  0.4809240400791168f,
                                    -0.36024197936058044f, 0.28707560896873474f, -0.24882180988788605f,
                                    0.2342098504304886f,   -0.14620353281497955f};
constexpr double COLOUR_LOG2_ERROR = 2.5e-7;

// The log frequency axis for a map with log_groups, from the pixels of all 1,024 coefficients (pixels[k],
// then 16 zero pixels): row[x] = the byte-wise largest of the pixels of column x's coefficients.
typedef void (*ColourLogRow)(const ColourMap *map, const uint32_t *pixels, uint32_t *row);

void colour_log_avx2(const ColourMap *map, const uint32_t *pixels, uint32_t *row);
void colour_log_avx512(const ColourMap *map, const uint32_t *pixels, uint32_t *row);

// COLOUR_PATHS[path]: 0 the portable kernel, 1 AVX2, 2 AVX-512 (x86-64 only); COLOUR_PATH_COUNT entries.
// COLOUR_LOG_PATHS[path]: the log axis kernel of the path, null where the portable walk of colour.cpp
// serves (path 0).
extern const ColourLevelsRow COLOUR_PATHS[];
extern const ColourLogRow COLOUR_LOG_PATHS[];
extern const int32_t COLOUR_PATH_COUNT;
// The fastest path this processor runs.
int32_t colour_path_best(void);
