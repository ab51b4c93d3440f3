// Speed of the engine's two hot operations: one stereo MDCT frame (both channels, FFT included) and one
// 512-point block-floating-point FFT, on the path the program picks (BM_fft512_bfp_scalar pins the
// scalar code), and the frame on each vector path of the build pinned (BM_mdct_stereo_frame_avx2, ...).
// Inputs are seeded noise, so every run measures the same work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_common.h"
#include "engine_paths.h"
#include "fft512.h"
#include "mdct.h"
#include "tables.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "multiply_limit.h"
#endif

namespace {

// Consecutive blocks of full-scale noise, fed in order so the history is carried as in the program, on
// the path in use.
void frame_loop(benchmark::State &state)
{
    static MdctState stream;  // one stream, its history carried from block to block
    static int16_t blocks[8][2 * MDCT_BLOCK];
    uint64_t seed = 0x5EED;
    for (auto &b : blocks) {
        for (int16_t &v : b) {
            v = (int16_t)(uint16_t)(bench_next(&seed) >> 48);
        }
    }
    int i = 0;
    for (auto _ : state) {
        mdct_stereo_frame(&stream, blocks[i]);
        i = (i + 1) & 7;
        benchmark::DoNotOptimize(stream.coeffs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// On the path the program would pick.
void BM_mdct_stereo_frame(benchmark::State &state)
{
    build_tables();
    engine_paths_init();
    frame_loop(state);
}
BENCHMARK(BM_mdct_stereo_frame);

// The frame on one path, pinned: the same blocks as BM_mdct_stereo_frame.
void frame_path_bench(benchmark::State &state, EnginePath path)
{
    build_tables();
    engine_paths_init();
    if (engine_path_use(path) != path) {
        state.SkipWithError("this processor cannot run this path");
        engine_path_use(engine_path_best());
        return;
    }
    frame_loop(state);
    engine_path_use(engine_path_best());
}

// One benchmark per vector path of this build, named after the path.
const int frame_path_benchmarks = [] {
    for (int32_t p = 1; p < ENGINE_PATH_COUNT; p++) {
        const std::string name = std::string("BM_mdct_stereo_frame_") + engine_path_name((EnginePath)p);
        benchmark::RegisterBenchmark(name.c_str(), frame_path_bench, (EnginePath)p);
    }
    return 0;
}();

// The FFT on a fresh copy of random input over +-2^29 each time (the copy is timed too, see BM_copy_only),
// on the given path.
void fft_bench(benchmark::State &state, EnginePath path)
{
    build_tables();
    engine_paths_init();
    engine_path_use(path);
    static ComplexQ31 input[FFT_SIZE];
    static ComplexQ31 x[FFT_SIZE];
    bench_fft_input(input);
    for (auto _ : state) {
        for (int k = 0; k < FFT_SIZE; k++) {
            x[k] = input[k];
        }
        int32_t e = MDCT_START_EXPONENT;
        fft512_bfp(x, &e);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// On the path the program would pick.
void BM_fft512_bfp(benchmark::State &state)
{
    fft_bench(state, engine_path_best());
}
BENCHMARK(BM_fft512_bfp);

// On the plain scalar code, whatever the processor offers.
void BM_fft512_bfp_scalar(benchmark::State &state)
{
    fft_bench(state, ENGINE_PATH_SCALAR);
    engine_path_use(engine_path_best());
}
BENCHMARK(BM_fft512_bfp_scalar);

#if defined(__x86_64__) || defined(_M_X64)
// The processor's rate of vpmuldq, ymm and zmm (multiply_limit.h), where it has the instruction set:
// one iteration is MULTIPLY_LIMIT_INSTRUCTIONS instructions.
void multiply_bench(benchmark::State &state, EnginePath path, int64_t (*loop)(int64_t rounds))
{
    if (engine_path_best() < path) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop(MULTIPLY_LIMIT_ROUNDS));
    }
    state.SetItemsProcessed(state.iterations() * MULTIPLY_LIMIT_INSTRUCTIONS);
}

void BM_vpmuldq_ymm(benchmark::State &state)
{
    multiply_bench(state, ENGINE_PATH_AVX2, multiply_limit_ymm);
}
BENCHMARK(BM_vpmuldq_ymm);

void BM_vpmuldq_zmm(benchmark::State &state)
{
    multiply_bench(state, ENGINE_PATH_AVX512, multiply_limit_zmm);
}
BENCHMARK(BM_vpmuldq_zmm);
#endif

// The input copy of BM_fft512_bfp alone, to subtract.
void BM_copy_only(benchmark::State &state)
{
    static ComplexQ31 input[FFT_SIZE];
    static ComplexQ31 x[FFT_SIZE];
    for (auto _ : state) {
        for (int k = 0; k < FFT_SIZE; k++) {
            x[k] = input[k];
        }
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_only);

}  // namespace
