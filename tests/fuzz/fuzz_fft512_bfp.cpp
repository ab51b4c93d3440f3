// Fuzz target: fft512_bfp on any 1,024 signed 32-bit fields and any start exponent.
//
// Input: 4 bytes (little endian) choosing the start exponent, then up to 4,096 bytes holding the fields
// re, im, re, im, ... of the 512 elements, little endian; missing bytes are zero, extra bytes are ignored.
// Every input runs on each path of the engine that this processor has (scalar, and AVX2 where present).
// For every input and path the target checks, and aborts on a miss:
// - no undefined behaviour and no bad memory access (ASan + UBSan, every report aborts);
// - output and exponent equal a plain recomputation written here from the algorithm, with its own
//   twiddle index, shift counts and bit reversal, sharing only the q31 tables; its exponent is
//   e_in + 18 - (sum of its nine shift counts);
// - unless every output is zero: the largest magnitude lies in 0x30000000 ... 0x5FFFFFFE and no output
//   is -2^31;
// - the output read with 2^(e_out - e_in) is the forward DFT of the input (double precision, FFTW), within
//   the error that the first stage's floor halvings and the later stages' rounding can leave.
//
// Start exponent range: e goes up by 18 in all (one per stage and nine at the end) and down by the nine
// shift counts, each at most 30, so every value it takes lies within e_in - 270 ... e_in + 18, whatever the
// order of the steps. e_in is therefore drawn from INT32_MIN + 270 ... INT32_MAX - 18, both ends included.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fftw3.h>

#include "engine_paths.h"
#include "fft512.h"
#include "tables.h"

namespace {

constexpr int FIELDS = 2 * FFT_SIZE;
constexpr int64_t E_LOW = (int64_t)INT32_MIN + 270;
constexpr int64_t E_HIGH = (int64_t)INT32_MAX - 18;

int32_t engine_x[FIELDS];
int32_t reference_x[FIELDS];
int32_t input_x[FIELDS];

fftw_complex *dft_in;
fftw_complex *dft_out;
fftw_plan dft_plan;

EnginePath path_in_use = ENGINE_PATH_SCALAR;

[[noreturn]] void fail(const char *what, int index, int64_t got, int64_t want)
{
    std::fprintf(stderr, "fft512_bfp (%s path): %s at %d: got %lld, expected %lld\n", engine_path_name(path_in_use),
                 what, index, (long long)got, (long long)want);
    std::abort();
}

// Once, before the first input (libFuzzer's initialisation hook; the corpus replay calls it too).
void set_up()
{
    build_tables();
    engine_paths_init();
    dft_in = fftw_alloc_complex(FFT_SIZE);
    dft_out = fftw_alloc_complex(FFT_SIZE);
    dft_plan = fftw_plan_dft_1d(FFT_SIZE, dft_in, dft_out, FFTW_FORWARD, FFTW_ESTIMATE);
}

int32_t read_le32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int64_t magnitude(int32_t v)
{
    return v < 0 ? -(int64_t)v : v;
}

int bit_reverse9(int k)
{
    int r = 0;
    for (int b = 0; b < 9; b++)
        r |= ((k >> b) & 1) << (8 - b);
    return r;
}

// The transform as described, on 1,024 fields in place, in 64-bit arithmetic throughout so that the
// recomputation itself cannot overflow. Returns e_out; *shift_sum receives s_1 + ... + s_9.
int64_t reference_fft(int32_t *x, int64_t e_in, int *shift_sum)
{
    int sum = 0;
    for (int h = 256; h >= 1; h /= 2) {
        for (int j = 0; j < h; j++) {
            const int64_t cw = fft_cos_table[512 - 2 * h + j];
            const int64_t nsw = -(int64_t)fft_sin_table[512 - 2 * h + j];
            for (int p = j; p < FFT_SIZE; p += 2 * h) {
                const int q = p + h;
                const int64_t ar = x[2 * p] >> 1, ai = x[2 * p + 1] >> 1;
                const int64_t br = x[2 * q] >> 1, bi = x[2 * q + 1] >> 1;
                const int64_t dr = ar - br, di = ai - bi;
                x[2 * p] = (int32_t)((ar + br) >> 1);
                x[2 * p + 1] = (int32_t)((ai + bi) >> 1);
                // d * (cw - i*sw) / 2, each product halved with floor before the sum, then floor / 2^31.
                const int64_t re = (((dr * cw) >> 1) - ((di * nsw) >> 1)) >> 31;
                const int64_t im = (((di * cw) >> 1) + ((dr * nsw) >> 1)) >> 31;
                if (re <= INT32_MIN || re > INT32_MAX || im <= INT32_MIN || im > INT32_MAX)
                    fail("recomputation: butterfly output outside +-(2^31 - 1)", q, re < 0 ? re : im, 0);
                x[2 * q] = (int32_t)re;
                x[2 * q + 1] = (int32_t)im;
            }
        }
        int64_t m = 0;
        for (int i = 0; i < FIELDS; i++)
            m = std::max(m, magnitude(x[i]));
        int s = 0;
        if (m != 0)
            while ((m << s) <= FFT_NORM_LIMIT)
                s++;
        for (int i = 0; i < FIELDS; i++)
            x[i] = (int32_t)((int64_t)x[i] * ((int64_t)1 << s));
        sum += s;
    }
    for (int k = 0; k < FFT_SIZE; k++) {
        const int r = bit_reverse9(k);
        if (k < r) {
            std::swap(x[2 * k], x[2 * r]);
            std::swap(x[2 * k + 1], x[2 * r + 1]);
        }
    }
    *shift_sum = sum;
    return e_in + 18 - sum;
}

// Bound on |x_out * 2^(e_out - e_in) - X[k]| in units of the input. The first stage runs on
// unnormalised data: its floor halvings lose up to about 16 units per element, and the 256-point
// transforms after it add up to 256 of those. Every later stage starts from an array whose largest
// magnitude M exceeds 0x2FFFFFFF and loses a few units per element, a relative 2^-27 of M, which the
// remaining transform spreads over at most 256 outputs; the largest |X| is at least M at that stage's
// scale. The factor on max |X| is several times that estimate, and still far below any exponent error.
double dft_error_bound(double max_x)
{
    return 8192.0 + 5e-4 * max_x;
}

void check_dft(const int32_t *out, int64_t e_shift)
{
    for (int k = 0; k < FFT_SIZE; k++) {
        dft_in[k][0] = input_x[2 * k];
        dft_in[k][1] = input_x[2 * k + 1];
    }
    fftw_execute(dft_plan);
    double max_x = 0;
    for (int k = 0; k < FFT_SIZE; k++)
        max_x = std::max(max_x, std::hypot(dft_out[k][0], dft_out[k][1]));
    const double bound = dft_error_bound(max_x);
    for (int k = 0; k < FFT_SIZE; k++) {
        const double re = std::ldexp((double)out[2 * k], (int)e_shift);
        const double im = std::ldexp((double)out[2 * k + 1], (int)e_shift);
        const double err = std::hypot(re - dft_out[k][0], im - dft_out[k][1]);
        if (!(err <= bound)) {
            std::fprintf(stderr, "fft512_bfp (%s path): DFT error %.6g at %d exceeds %.6g (max |X| %.6g)\n",
                         engine_path_name(path_in_use), err, k, bound, max_x);
            std::abort();
        }
    }
}

// One run of the engine's fft512_bfp on the given path, checked against the recomputation.
void check_path(EnginePath path, int64_t e_in, int64_t e_want, int shift_sum)
{
    path_in_use = engine_path_use(path);
    std::memcpy(engine_x, input_x, sizeof engine_x);
    int32_t e = (int32_t)e_in;
    fft512_bfp(reinterpret_cast<ComplexQ31 *>(engine_x), &e);

    bool all_zero = true;
    int64_t max_mag = 0;
    for (int i = 0; i < FIELDS; i++) {
        if (engine_x[i] != reference_x[i])
            fail("output field", i, engine_x[i], reference_x[i]);
        if (engine_x[i] == INT32_MIN)
            fail("output -2^31", i, engine_x[i], 0);
        all_zero = all_zero && engine_x[i] == 0;
        max_mag = std::max(max_mag, magnitude(engine_x[i]));
    }
    if (all_zero) {
        // Only an input that the first stage's halvings remove gives zeros. The exponent then means
        // nothing to the caller; for an all-zero input the function promises e_in + 18.
        bool input_zero = true;
        for (int i = 0; i < FIELDS; i++)
            input_zero = input_zero && input_x[i] == 0;
        if (input_zero && e != e_in + 18)
            fail("exponent for an all-zero input", -1, e, e_in + 18);
        return;
    }
    if (e != e_want)
        fail("exponent (e_in + 18 - sum of shifts)", shift_sum, e, e_want);
    if (max_mag < 0x30000000 || max_mag > 0x5FFFFFFE)
        fail("largest output magnitude outside 0x30000000 ... 0x5FFFFFFE", -1, max_mag, 0);
    if (path_in_use == ENGINE_PATH_SCALAR)  // the other paths equal it bit for bit, checked above
        check_dft(engine_x, e_want - e_in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t bytes[4 + 4 * FIELDS] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes));

    const uint32_t pick = (uint32_t)read_le32(bytes);
    const int64_t e_in = E_LOW + (int64_t)(pick % (uint64_t)(E_HIGH - E_LOW + 1));
    for (int i = 0; i < FIELDS; i++)
        input_x[i] = read_le32(bytes + 4 + 4 * i);

    std::memcpy(reference_x, input_x, sizeof reference_x);
    int shift_sum = 0;
    const int64_t e_want = reference_fft(reference_x, e_in, &shift_sum);
    check_path(ENGINE_PATH_SCALAR, e_in, e_want, shift_sum);
    for (int32_t p = 1; p <= engine_path_best(); p++)  // every vector path this processor runs
        check_path((EnginePath)p, e_in, e_want, shift_sum);
    return 0;
}
