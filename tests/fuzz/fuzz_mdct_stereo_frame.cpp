// Fuzz target: sequences of arbitrary stereo blocks through mdct_stereo_frame.
//
// Input: consecutive stereo sample blocks of 4,096 bytes (1,024 frames of a left and a right little-endian
// int16); a last partial block is completed with zeros, an empty input is one block of silence, blocks
// after the third are left out (the fuzzer makes none: the frame keeps one block of history). Every
// input starts from the state at program start (zero history), so a finding replays on its own.
// The sequence runs on each path of the engine that this processor has (scalar, and AVX2 where present).
// After every block, for both channels and every path, the target checks and aborts on a miss:
// - no undefined behaviour and no bad memory access (ASan + UBSan, every report aborts);
// - every coefficient is below 2^26 in magnitude;
// - the final shift count -(e + 2) is at least 4, unless the channel's coefficients are all zero;
// - the coefficients are the MDCT of the previous and the current block (phase n + 1/2 - 512, sine
//   window, samples s + 1/4, zeros before the first block), evaluated in double precision through the
//   fold and a type-IV DCT (FFTW), within the error that block floating point can leave;
// - every path gives the scalar path's coefficients and exponents, bit for bit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fftw3.h>

#include "engine_paths.h"
#include "mdct.h"
#include "tables.h"

namespace {

constexpr int BLOCK_BYTES = 4 * MDCT_BLOCK;
constexpr int WINDOW = 2 * MDCT_BLOCK;
constexpr int32_t COEFF_LIMIT = 1 << 26;

double window_weight[WINDOW];
double *dct_in;
double *dct_out;
fftw_plan dct_plan;

// Per channel: the previous block's samples as the transform sees them (s + 1/4; 0 before the first).
double previous[MDCT_CHANNELS][MDCT_BLOCK];

// The scalar path's results for each block of the input, which every other path must repeat.
constexpr int MAX_BLOCKS = 3;  // the fuzzer's -max_len of 12,288 bytes
int32_t scalar_coeffs[MAX_BLOCKS][MDCT_CHANNELS][MDCT_BLOCK];
int32_t scalar_exponent[MAX_BLOCKS][MDCT_CHANNELS];
EnginePath path_in_use = ENGINE_PATH_SCALAR;
MdctState state;  // the stream of the path being run

// Once, before the first input (libFuzzer's initialisation hook; the corpus replay calls it too).
void set_up()
{
    build_tables();
    engine_paths_init();
    for (int n = 0; n < WINDOW; n++)
        window_weight[n] = std::sin(M_PI * (n + 0.5) / WINDOW);
    dct_in = fftw_alloc_real(MDCT_BLOCK);
    dct_out = fftw_alloc_real(MDCT_BLOCK);
    dct_plan = fftw_plan_r2r_1d(MDCT_BLOCK, dct_in, dct_out, FFTW_REDFT11, FFTW_ESTIMATE);
}

// out[k] = sum over n of y[n] w[n] cos(pi/1024 (n + 1/2 - 512)(k + 1/2)). The cosine is even about
// n = 511.5 and odd about n = 1535.5, so the sum folds to a type-IV DCT of 1,024 values:
// u[j] = z[512 + j] + z[511 - j] (j < 512), u[j] = z[512 + j] - z[2559 - j] (j >= 512).
// FFTW's REDFT11 gives twice the type-IV sum.
void reference_mdct(const double *y, double *out)
{
    double z[WINDOW];
    for (int n = 0; n < WINDOW; n++)
        z[n] = y[n] * window_weight[n];
    for (int j = 0; j < MDCT_BLOCK / 2; j++)
        dct_in[j] = z[512 + j] + z[511 - j];
    for (int j = MDCT_BLOCK / 2; j < MDCT_BLOCK; j++)
        dct_in[j] = z[512 + j] - z[2559 - j];
    fftw_execute(dct_plan);
    for (int k = 0; k < MDCT_BLOCK; k++)
        out[k] = dct_out[k] / 2;
}

// Bound on |coefficient - formula| in input steps. Recorded sound stays within 1.2 steps; the fuzzer
// also builds blocks of a few large values among many tiny ones, for which the first FFT stage's floors
// (below one step) and the later stages' relative rounding (tied to the largest component) dominate.
double mdct_error_bound(double max_out)
{
    return 4.0 + 1e-5 * max_out;
}

[[noreturn]] void fail(const char *what, int block, int channel, int k, double got, double want)
{
    std::fprintf(stderr,
                 "mdct_stereo_frame (%s path): %s: block %d channel %d index %d: got %.3f, "
                 "expected %.3f\n",
                 engine_path_name(path_in_use), what, block, channel, k, got, want);
    std::abort();
}

void check_block(int block, const int16_t *samples)
{
    for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
        const int32_t *c = state.coeffs[ch];
        bool all_zero = true;
        for (int k = 0; k < MDCT_BLOCK; k++) {
            if (c[k] <= -COEFF_LIMIT || c[k] >= COEFF_LIMIT)
                fail("coefficient not below 2^26", block, ch, k, c[k], COEFF_LIMIT);
            all_zero = all_zero && c[k] == 0;
        }
        const int count = -(state.exponent[ch] + 2);
        if (!all_zero && count < 4)
            fail("final shift count below 4", block, ch, -1, count, 4);

        double y[WINDOW];
        for (int n = 0; n < MDCT_BLOCK; n++) {
            y[n] = previous[ch][n];
            y[MDCT_BLOCK + n] = samples[2 * n + ch] + 0.25;
            previous[ch][n] = y[MDCT_BLOCK + n];
        }
        double want[MDCT_BLOCK];
        reference_mdct(y, want);
        double max_out = 0;
        for (int k = 0; k < MDCT_BLOCK; k++)
            max_out = std::max(max_out, std::fabs(want[k]));
        const double bound = mdct_error_bound(max_out);
        for (int k = 0; k < MDCT_BLOCK; k++)
            if (!(std::fabs(c[k] - want[k]) <= bound))
                fail("coefficient differs from the MDCT", block, ch, k, c[k], want[k]);
    }
}

// The whole sequence on one path, from zero history.
void run_path(EnginePath path, const uint8_t *data, size_t size, size_t blocks)
{
    path_in_use = engine_path_use(path);
    state = MdctState{};  // a fresh stream
    std::memset(previous, 0, sizeof previous);
    for (size_t b = 0; b < blocks; b++) {
        uint8_t bytes[BLOCK_BYTES] = {};
        const size_t offset = b * BLOCK_BYTES;
        if (offset < size)
            std::memcpy(bytes, data + offset, std::min(size - offset, (size_t)BLOCK_BYTES));
        int16_t samples[2 * MDCT_BLOCK];
        for (int i = 0; i < 2 * MDCT_BLOCK; i++)
            samples[i] = (int16_t)(uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        mdct_stereo_frame(&state, samples);
        if (path_in_use == ENGINE_PATH_SCALAR) {
            check_block((int)b, samples);
            std::memcpy(scalar_coeffs[b], state.coeffs, sizeof state.coeffs);
            std::memcpy(scalar_exponent[b], state.exponent, sizeof state.exponent);
            continue;
        }
        for (int ch = 0; ch < MDCT_CHANNELS; ch++) {
            if (state.exponent[ch] != scalar_exponent[b][ch])
                fail("exponent differs from the scalar path", (int)b, ch, -1, state.exponent[ch],
                     scalar_exponent[b][ch]);
            for (int k = 0; k < MDCT_BLOCK; k++)
                if (state.coeffs[ch][k] != scalar_coeffs[b][ch][k])
                    fail("coefficient differs from the scalar path", (int)b, ch, k, state.coeffs[ch][k],
                         scalar_coeffs[b][ch][k]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t blocks = size == 0 ? 1 : (size + BLOCK_BYTES - 1) / BLOCK_BYTES;
    if (blocks > MAX_BLOCKS)
        blocks = MAX_BLOCKS;  // the fuzzer's inputs are at most this long (-max_len); a replay is cut
    run_path(ENGINE_PATH_SCALAR, data, size, blocks);
    for (int32_t p = 1; p <= engine_path_best(); p++)  // every vector path this processor runs
        run_path((EnginePath)p, data, size, blocks);
    return 0;
}
