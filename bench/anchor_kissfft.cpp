// Anchor from KissFFT as Debian ships it (libkissfft-dev: a float build only; no int32 build of it is
// packaged): the engine's route in single precision, per channel the windowing fold, the pre-twiddle,
// a 512-point complex FFT (kiss_fft) and the post-twiddle.
#include <benchmark/benchmark.h>

#include <cmath>

#include <kiss_fft.h>

#include "bench_common.h"

namespace {

void BM_kissfft_float(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    kiss_fft_cfg cfg = kiss_fft_alloc(512, 0, nullptr, nullptr);
    alignas(64) static float w[2 * BENCH_FRAMES];
    alignas(64) static float cw[512];
    alignas(64) static float sw[512];
    alignas(64) static float history[2][BENCH_FRAMES];
    alignas(64) static float folded[BENCH_FRAMES];
    alignas(64) static float out[2][BENCH_FRAMES];
    static kiss_fft_cpx z[512];
    static kiss_fft_cpx f[512];
    bench_window_float(w);
    for (int k = 0; k < 512; k++) {
        cw[k] = (float)std::cos((k + 0.125) * 3.14159265358979323846 / 1024.0);
        sw[k] = (float)std::sin((k + 0.125) * 3.14159265358979323846 / 1024.0);
    }
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            bench_fold_float(block, ch, w, history[ch], folded);
            for (int k = 0; k < 512; k++) {
                const float re = folded[2 * k];
                const float im = folded[1023 - 2 * k];
                z[k].r = re * cw[k] + im * sw[k];
                z[k].i = im * cw[k] - re * sw[k];
            }
            kiss_fft(cfg, z, f);
            for (int k = 0; k < 512; k++) {
                out[ch][2 * k] = f[k].r * cw[k] + f[k].i * sw[k];
                out[ch][1023 - 2 * k] = f[k].r * sw[k] - f[k].i * cw[k];
            }
        }
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}
BENCHMARK(BM_kissfft_float);

}  // namespace
