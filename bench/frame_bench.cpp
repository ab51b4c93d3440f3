// The engine's frame on its scalar path (the straightforward Q31 block-floating-point code), the raster
// scroll alone (one memmove of 2,093,056 bytes) and one complete frame step's work: scroll, both
// transforms and the colour row, with the viewer's own raster_scroll and raster_write_row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_common.h"
#include "engine_paths.h"
#include "mdct.h"
#include "viewer_engine.h"
#include "raster.h"
#include "tables.h"

namespace {

alignas(64) uint32_t bench_pixels[RASTER_HEIGHT * RASTER_WIDTH];

void BM_mdct_stereo_frame_scalar(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    build_tables();
    engine_paths_init();
    const EnginePath path = engine_path_current();
    engine_path_use(ENGINE_PATH_SCALAR);
    int b = 0;
    for (auto _ : state) {
        mdct_stereo_frame(&mdct_state, input->blocks[b]);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::DoNotOptimize(mdct_state.coeffs);
        benchmark::ClobberMemory();
    }
    engine_path_use(path);
}
BENCHMARK(BM_mdct_stereo_frame_scalar);

void BM_memmove_raster(benchmark::State &state)
{
    for (auto _ : state) {
        std::memmove(bench_pixels, bench_pixels + RASTER_WIDTH, (RASTER_HEIGHT - 1) * RASTER_ROW_BYTES);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memmove_raster);

void BM_raster_write_row(benchmark::State &state)
{
    SpectrogramRaster raster = {};
    raster.pixels = bench_pixels;
    for (auto _ : state) {
        raster_write_row(&raster);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_raster_write_row);

void BM_frame_step(benchmark::State &state)
{
    const BenchInput *input = bench_input();
    build_tables();
    engine_paths_init();
    SpectrogramRaster raster = {};
    raster.pixels = bench_pixels;
    int b = 0;
    for (auto _ : state) {
        raster_scroll(&raster);
        mdct_stereo_frame(&mdct_state, input->blocks[b]);
        raster_write_row(&raster);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_step);

}  // namespace
