// Anchor from FFTW 3 (single precision): the windowing fold of 2,048 inputs to 1,024 values, then a
// type-IV DCT of 1,024 points (FFTW_REDFT11), planned with FFTW_MEASURE; both channels per stereo block.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include "bench_common.h"

namespace {

void BM_fftw_redft11(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    float *in = fftwf_alloc_real(BENCH_FRAMES);
    float *out = fftwf_alloc_real(2 * BENCH_FRAMES);
    fftwf_plan plan = fftwf_plan_r2r_1d(BENCH_FRAMES, in, out, FFTW_REDFT11, FFTW_MEASURE);
    alignas(64) static float w[2 * BENCH_FRAMES];
    alignas(64) static float history[2][BENCH_FRAMES];
    alignas(64) static float cur[BENCH_FRAMES];
    for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
        w[n] = (float)input->window[n];
    }
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            float *h = history[ch];
            for (int n = 0; n < BENCH_FRAMES; n++) {
                cur[n] = (float)block[2 * n + ch];
            }
            // (z1 reversed + z2, z3 - z4 reversed): previous block, then current block.
            for (int j = 0; j < 512; j++) {
                in[j] = h[511 - j] * w[511 - j] + h[512 + j] * w[512 + j];
                in[512 + j] = cur[j] * w[1024 + j] - cur[1023 - j] * w[2047 - j];
            }
            for (int n = 0; n < BENCH_FRAMES; n++) {
                h[n] = cur[n];
            }
            fftwf_execute_r2r(plan, in, out + ch * BENCH_FRAMES);
        }
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_fftw_redft11);

}  // namespace
