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

// x: 512 elements, any int32 values (-2^31 included). *e: block exponent, read and updated:
// e_out = e_in + 18 - (sum of the nine normalisation shifts). Unless the result is all zero its largest
// magnitude lies in 0x30000000 ... 0x5FFFFFFE. An all-zero input gives zeros and e_out = e_in + 18.
void fft512_bfp(ComplexQ31 *x, int32_t *e);
