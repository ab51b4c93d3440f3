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
    bench_window_float(w);
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            bench_fold_float(block, ch, w, history[ch], in);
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
