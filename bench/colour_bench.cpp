// The display mappings' cost per block, each after the engine as in the renderer: the live view's colour
// row, the decibel scale, the log frequency axis and both. Beside "renderer: frame + colour row (+ PNG
// row)" of render_bench.cpp they give what --scale db and --frequency log add to a rendered row.
//
// BM_colour_row_* time the colour row alone, on the coefficients of eight consecutive blocks made
// beforehand (the engine's output for the shared input), so that the difference between two mappings is
// not lost in the engine's time; BM_colour_db_kernel/N is the dB scale's level kernel N alone on one
// channel pair of 1,024 coefficients.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_common.h"
#include "colour.h"
#include "colour_paths.h"
#include "dispatch.h"
#include "mdct.h"
#include "tables.h"

namespace {

alignas(64) uint32_t colour_bench_row[COLOUR_COLUMNS];
ColourMap colour_bench_map;

void colour_bench(benchmark::State &state, int32_t scale, int32_t frequency)
{
    const BenchInput *input = bench_input();
    build_tables();
    engine_paths_init();
    static MdctState stream;  // one stream, its history carried from block to block
    const ColourParams params = {scale, frequency, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    colour_map_init(&colour_bench_map, &params);
    int b = 0;
    for (auto _ : state) {
        mdct_stereo_frame(&stream, input->blocks[b]);
        colour_map_row(&colour_bench_map, stream.coeffs[0], stream.coeffs[1], colour_bench_row);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::ClobberMemory();
    }
}

// The engine's coefficients of the eight input blocks, after the stream has run through them once.
struct BenchCoeffs {
    int32_t left[BENCH_BLOCKS][COLOUR_COLUMNS];
    int32_t right[BENCH_BLOCKS][COLOUR_COLUMNS];
};

const BenchCoeffs *bench_coeffs(void)
{
    static BenchCoeffs coeffs;
    static bool made = false;
    if (!made) {
        const BenchInput *input = bench_input();
        build_tables();
        engine_paths_init();
        static MdctState stream;
        for (int pass = 0; pass < 2; pass++) {
            for (int b = 0; b < BENCH_BLOCKS; b++) {
                mdct_stereo_frame(&stream, input->blocks[b]);
                for (int k = 0; k < COLOUR_COLUMNS; k++) {
                    coeffs.left[b][k] = stream.coeffs[0][k];
                    coeffs.right[b][k] = stream.coeffs[1][k];
                }
            }
        }
        made = true;
    }
    return &coeffs;
}

void colour_row_bench(benchmark::State &state, int32_t scale, int32_t frequency)
{
    const BenchCoeffs *coeffs = bench_coeffs();
    const ColourParams params = {scale, frequency, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    colour_map_init(&colour_bench_map, &params);
    int b = 0;
    for (auto _ : state) {
        colour_map_row(&colour_bench_map, coeffs->left[b], coeffs->right[b], colour_bench_row);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::ClobberMemory();
    }
}

// The four mappings, each after the engine (BM_colour_*) and alone (BM_colour_row_*).
const struct {
    const char *name;
    int32_t scale, frequency;
} COLOUR_BENCH_VIEWS[] = {
    {"linear", COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR},
    {"db", COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR},
    {"log", COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LOG},
    {"db_log", COLOUR_SCALE_DB, COLOUR_FREQUENCY_LOG},
};

bool register_colour_benchmarks(void)
{
    for (const auto &v : COLOUR_BENCH_VIEWS) {
        const int32_t scale = v.scale, frequency = v.frequency;
        benchmark::RegisterBenchmark((std::string("BM_colour_") + v.name).c_str(),
                                     [=](benchmark::State &state) { colour_bench(state, scale, frequency); });
    }
    for (const auto &v : COLOUR_BENCH_VIEWS) {
        const int32_t scale = v.scale, frequency = v.frequency;
        benchmark::RegisterBenchmark((std::string("BM_colour_row_") + v.name).c_str(),
                                     [=](benchmark::State &state) { colour_row_bench(state, scale, frequency); });
    }
    return true;
}
const bool colour_benchmarks_registered = register_colour_benchmarks();

void BM_colour_db_kernel(benchmark::State &state)
{
    const int32_t path = static_cast<int32_t>(state.range(0));
    if (path > colour_path_best()) {
        state.SkipWithError("this processor does not run that kernel");
        return;
    }
    const BenchCoeffs *coeffs = bench_coeffs();
    const ColourParams params = {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    colour_map_init(&colour_bench_map, &params);
    int b = 0;
    for (auto _ : state) {
        COLOUR_PATHS[path](&colour_bench_map, coeffs->left[b], coeffs->right[b], colour_bench_row, COLOUR_COLUMNS);
        b = (b + 1) % BENCH_BLOCKS;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_colour_db_kernel)->DenseRange(0, COLOUR_PATH_COUNT - 1);

}  // namespace
