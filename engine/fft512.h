// 512-point complex block-floating-point FFT, in place.
//
// Radix 2, decimation in frequency, forward kernel e^(-2*pi*i*n*k/512), unscaled. One block exponent e
// belongs to the whole array (a stored v stands for v * 2^e); every halving and every normalisation shift
// is counted in it. Output in natural order.
#pragma once

#include <cstdint>

#include "q31.h"

constexpr int FFT_SIZE = 512;

// A normalisation pass doubles the array until its largest magnitude exceeds this (1.5 * 2^29 - 1).
constexpr int32_t FFT_NORM_LIMIT = 0x2FFFFFFF;

// Shift count of one normalisation pass for the largest magnitude m (0 ... 2^31 - 1): the smallest s with
// m * 2^s > FFT_NORM_LIMIT, so 0x2FFFFFFF -> 1, 0x30000000 -> 0, 1 -> 30. An all-zero array (m = 0) takes 0.
int32_t fft_norm_shift(int32_t m);

// x: 512 elements, any int32 values (-2^31 included). *e: block exponent, read and updated:
// e_out = e_in + 18 - (sum of the nine normalisation shifts). Unless the result is all zero its largest
// magnitude lies in 0x30000000 ... 0x5FFFFFFE. An input that the first stage turns into zeros (all zero,
// or every field 0 or 1) gives zeros and e_out = e_in + 18. e_in must lie within -2^30 ... 2^30, so that
// e_out (e_in - 252 ... e_in + 18) fits in 32 bits. Runs on the path engine_paths_init picked
// (dispatch.h).
void fft512_bfp(ComplexQ31 *x, int32_t *e);

// The exchanges of bitrev_pairs (tables.h) on x, 512 elements: bit-reversed order to natural order and back.
void fft_bitrev_exchange(ComplexQ31 *x);

// The scalar path of fft512_bfp: the plain code of fft512.cpp, the reference of every other path.
void fft512_bfp_scalar(ComplexQ31 *x, int32_t *e);
