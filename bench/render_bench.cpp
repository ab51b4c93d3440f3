// The renderer's work per block without the file around it: the engine and the colour row (what every
// row of mdctscope-render costs before the PNG), the same followed by the PNG row (render_png into
// /dev/null), and the PNG writer alone on rows made beforehand, for 1, 2, 4 and 8 compression threads and
// the default (/0: the processors this process may use). The rows of the writer's benchmark come from 2,048
// blocks of seeded noise whose level changes from block to block (not the 8 repeated blocks of the
// engine's input, which deflate would find again 8 rows back). Times are wall-clock times, as the threads
// work beside the caller. "x_real_time" is the audio time of the blocks (1,024 frames = 23.2 ms each)
// over the time they took.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "colour.h"
#include "dispatch.h"
#include "mdct.h"
#include "render_png.h"
#include "tables.h"

namespace {

constexpr double BLOCK_SECONDS = 1024.0 / 44100.0;

alignas(64) uint32_t bench_row[COLOUR_COLUMNS];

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
    if (sink == nullptr ||
        !render_png_begin(&png, sink, 1u << 30, reason, sizeof reason, static_cast<int>(state.range(0)))) {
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
BENCHMARK(BM_render_engine_colour_and_png)->Arg(1)->Arg(RENDER_PNG_JOBS_AUTO)->UseRealTime();

constexpr int WRITER_ROWS = 2048;

// WRITER_ROWS rows of the engine and the colour row over seeded noise, its level changing by block.
const std::vector<uint32_t> &writer_rows(void)
{
    static std::vector<uint32_t> rows;
    if (!rows.empty())
        return rows;
    build_tables();
    engine_paths_init();
    static MdctState stream;
    static int16_t block[BENCH_SAMPLES];
    rows.resize(size_t{WRITER_ROWS} * COLOUR_COLUMNS);
    uint64_t x = 20261224;
    for (int r = 0; r < WRITER_ROWS; r++) {
        const int level = 50 + (r * 37) % 4000;
        for (int i = 0; i < BENCH_SAMPLES; i++) {
            const int uniform = static_cast<int>(bench_next(&x) % 2001);  // 0 ... 2000
            block[i] = static_cast<int16_t>((uniform - 1000) * level / 1000);
        }
        mdct_stereo_frame(&stream, block);
        raster_colour_row(stream.coeffs[0], stream.coeffs[1], rows.data() + static_cast<size_t>(r) * COLOUR_COLUMNS);
    }
    return rows;
}

void BM_render_png(benchmark::State &state)
{
    const std::vector<uint32_t> &rows = writer_rows();
    FILE *sink = std::fopen("/dev/null", "wb");
    static RenderPng png;
    char reason[256];
    if (sink == nullptr ||
        !render_png_begin(&png, sink, 1u << 30, reason, sizeof reason, static_cast<int>(state.range(0)))) {
        state.SkipWithError("cannot start a PNG on /dev/null");
        return;
    }
    int r = 0;
    for (auto _ : state) {
        render_png_row(&png, rows.data() + static_cast<size_t>(r) * COLOUR_COLUMNS, reason, sizeof reason);
        r = (r + 1) % WRITER_ROWS;
    }
    render_png_end(&png);
    std::fclose(sink);
    set_real_time(state);
}
BENCHMARK(BM_render_png)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(RENDER_PNG_JOBS_AUTO)->UseRealTime();

}  // namespace
