// The renderer's work per block without the file around it: the engine and the colour row (what every
// row of mdctscope-render costs before the PNG), and the same followed by the PNG row (libspng, zlib
// level 1, no filter, into /dev/null). "x_real_time" is the audio time of the blocks (1,024 frames =
// 23.2 ms each) over the time they took.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "bench_common.h"
#include "dispatch.h"
#include "mdct.h"
#include "raster.h"
#include "render_png.h"
#include "tables.h"

namespace {

constexpr double BLOCK_SECONDS = 1024.0 / 44100.0;

alignas(64) uint32_t bench_row[RASTER_WIDTH];

void set_real_time(benchmark::State &state)
{
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK_SECONDS, benchmark::Counter::kIsRate);
}

void BM_render_engine_and_colour(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    build_tables();
    engine_paths_init();
    static MdctState stream;  // one stream, its history carried from block to block
    int b = 0;
    for (auto _ : state) {
        mdct_stereo_frame(&stream, input->blocks[b]);
        raster_colour_row(stream.coeffs[0], stream.coeffs[1], bench_row);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::ClobberMemory();
    }
    set_real_time(state);
}
BENCHMARK(BM_render_engine_and_colour);

void BM_render_engine_colour_and_png(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    build_tables();
    engine_paths_init();
    static MdctState stream;  // one stream, its history carried from block to block
    FILE *sink = std::fopen("/dev/null", "wb");
    static RenderPng png;
    char reason[256];
    if (sink == nullptr || !render_png_begin(&png, sink, 1u << 30, reason, sizeof reason)) {
        state.SkipWithError("cannot start a PNG on /dev/null");
        return;
    }
    int b = 0;
    for (auto _ : state) {
        mdct_stereo_frame(&stream, input->blocks[b]);
        raster_colour_row(stream.coeffs[0], stream.coeffs[1], bench_row);
        render_png_row(&png, bench_row, reason, sizeof reason);
        b = (b + 1) % BENCH_BLOCKS;
    }
    render_png_end(&png);
    std::fclose(sink);
    set_real_time(state);
}
BENCHMARK(BM_render_engine_colour_and_png);

}  // namespace
