// Anchors from FFmpeg's libavutil: av_tx's forward MDCT of 2,048 inputs (1,024 outputs), float and int32,
// each with its windowing (previous block, then the current one, under the sine window) and the
// de-interleaving of the int16 block, for both channels: the same work per stereo block as the engine.
#include <benchmark/benchmark.h>

#include <cstdint>

extern "C" {
#include <libavutil/tx.h>
}

#include "bench_common.h"

namespace {

void BM_avtx_float_mdct(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    AVTXContext *ctx = nullptr;
    av_tx_fn tx = nullptr;
    const float scale = 1.0f;
    if (av_tx_init(&ctx, &tx, AV_TX_FLOAT_MDCT, 0, BENCH_FRAMES, &scale, 0) < 0) {
        state.SkipWithError("av_tx_init failed");
        return;
    }
    alignas(64) static float window[2 * BENCH_FRAMES];
    alignas(64) static float history[2][BENCH_FRAMES];
    alignas(64) static float in[2 * BENCH_FRAMES];
    alignas(64) static float out[2][BENCH_FRAMES];
    bench_window_float(window);
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            float *h = history[ch];
            for (int n = 0; n < BENCH_FRAMES; n++) {
                const float cur = (float)block[2 * n + ch];
                in[n] = h[n] * window[n];
                in[BENCH_FRAMES + n] = cur * window[BENCH_FRAMES + n];
                h[n] = cur;
            }
            tx(ctx, out[ch], in, sizeof(float));
        }
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    av_tx_uninit(&ctx);
}
BENCHMARK(BM_avtx_float_mdct);

void BM_avtx_int32_mdct(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    AVTXContext *ctx = nullptr;
    av_tx_fn tx = nullptr;
    const float scale = 1.0f;
    if (av_tx_init(&ctx, &tx, AV_TX_INT32_MDCT, 0, BENCH_FRAMES, &scale, 0) < 0) {
        state.SkipWithError("av_tx_init failed");
        return;
    }
    // Q31 window; samples scaled by 2^15 as in the engine, windowed with an exact product.
    alignas(64) static int32_t window[2 * BENCH_FRAMES];
    alignas(64) static int32_t history[2][BENCH_FRAMES];
    alignas(64) static int32_t in[2 * BENCH_FRAMES];
    alignas(64) static int32_t out[2][BENCH_FRAMES];
    for (int n = 0; n < 2 * BENCH_FRAMES; n++) {
        window[n] = (int32_t)(input->window[n] * 2147483647.0);
    }
    int b = 0;
    for (auto _ : state) {
        const int16_t *block = input->blocks[b];
        for (int ch = 0; ch < 2; ch++) {
            int32_t *h = history[ch];
            for (int n = 0; n < BENCH_FRAMES; n++) {
                const int32_t cur = block[2 * n + ch] * (1 << 15);
                in[n] = (int32_t)(((int64_t)h[n] * window[n]) >> 31);
                in[BENCH_FRAMES + n] = (int32_t)(((int64_t)cur * window[BENCH_FRAMES + n]) >> 31);
                h[n] = cur;
            }
            tx(ctx, out[ch], in, sizeof(int32_t));
        }
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    av_tx_uninit(&ctx);
}
BENCHMARK(BM_avtx_int32_mdct);

}  // namespace
