// The processor's rate of exact 32 x 32 -> 64-bit products in the engine's vector instruction, for the
// limits in bench/README.md: BM_vpmuldq_ymm (AVX2, four products per instruction) and BM_vpmuldq_zmm
// (AVX-512F, eight), each a loop of independent multiplications with no loads or stores.
#pragma once

#include <cstdint>

// Instructions per benchmark iteration: MULTIPLY_LIMIT_ROUNDS rounds of 12.
constexpr int64_t MULTIPLY_LIMIT_ROUNDS = 1024;
constexpr int64_t MULTIPLY_LIMIT_INSTRUCTIONS = 12 * MULTIPLY_LIMIT_ROUNDS;

// vpmuldq per stereo block (mdct_stereo_frame) on each path: the fold, the pre-twiddle, the FFT stages
// whose twiddle angle is neither 0 nor pi/2, and the post-twiddle, both channels.
constexpr int64_t MULTIPLY_LIMIT_AVX2_PER_BLOCK = 6160;    // 24,640 products
constexpr int64_t MULTIPLY_LIMIT_AVX512_PER_BLOCK = 3088;  // 24,704 products

// Runs rounds x 12 independent vpmuldq on registers; returns a value that depends on every product.
int64_t multiply_limit_ymm(int64_t rounds);
int64_t multiply_limit_zmm(int64_t rounds);
