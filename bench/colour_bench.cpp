// The display mappings' cost per block, each after the engine as in the renderer: the live view's colour
// row, the decibel scale, the log frequency axis and both. Beside "renderer: frame + colour row (+ PNG
// row)" of render_bench.cpp they give what --scale db and --frequency log add to a rendered row.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_common.h"
#include "colour.h"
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

void BM_colour_linear(benchmark::State &state)
{
    colour_bench(state, COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR);
}
void BM_colour_db(benchmark::State &state)
{
    colour_bench(state, COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR);
}
void BM_colour_log(benchmark::State &state)
{
    colour_bench(state, COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LOG);
}
void BM_colour_db_log(benchmark::State &state)
{
    colour_bench(state, COLOUR_SCALE_DB, COLOUR_FREQUENCY_LOG);
}
BENCHMARK(BM_colour_linear);
BENCHMARK(BM_colour_db);
BENCHMARK(BM_colour_log);
BENCHMARK(BM_colour_db_log);

}  // namespace
