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
    alignas(64) static float cur[BENCH_FRAMES];
    alignas(64) static float folded[BENCH_FRAMES];
    alignas(64) static float out[2][BENCH_FRAMES];
    static kiss_fft_cpx z[512];
    static kiss_fft_cpx f[512];
    for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
        w[n] = (float)input->window[n];
    }
    for (int k = 0; k < 512; k++) {
        cw[k] = (float)std::cos((k + 0.125) * 3.14159265358979323846 / 1024.0);
        sw[k] = (float)std::sin((k + 0.125) * 3.14159265358979323846 / 1024.0);
    }
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            float *h = history[ch];
            for (int n = 0; n < BENCH_FRAMES; n++) {
                cur[n] = (float)block[2 * n + ch];
            }
            for (int j = 0; j < 512; j++) {
                folded[j] = h[511 - j] * w[511 - j] + h[512 + j] * w[512 + j];
                folded[512 + j] = cur[j] * w[1024 + j] - cur[1023 - j] * w[2047 - j];
            }
            for (int n = 0; n < BENCH_FRAMES; n++) {
                h[n] = cur[n];
            }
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
