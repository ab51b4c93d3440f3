// engine_timing: the engine's two hot operations timed on every path this processor runs, with nothing
// but the standard library, so that the same program builds for Linux and for Windows (Debian has no
// Google Benchmark for mingw-w64). bench/windows_vs_linux.sh runs both builds on one machine.
//
// Inputs are those of engine_bench (bench_common.h: eight consecutive blocks of seeded full-scale noise,
// fed in order, and seeded FFT input over +-2^29). Each figure is the median over ROUNDS rounds of the mean time of one call within a
// round; the rounds of the paths alternate, so a slow spell of the machine touches every path alike.
// Output: one line per path, "path NAME mdct_stereo_frame NS fft512_bfp NS" (ns per call, one call of
// mdct_stereo_frame being one stereo block), then the ratio of each path to the scalar code.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench_common.h"
#include "engine_paths.h"
#include "fft512.h"
#include "mdct.h"
#include "tables.h"

namespace {

constexpr int ROUNDS = 21;
constexpr int FRAME_CALLS = 2000;  // per round; the scalar path takes about 35 us per call
constexpr int FFT_CALLS = 4000;

int64_t timing_now_ns(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MdctState stream;  // one stream, its history carried from call to call

// One round of mdct_stereo_frame on the current path: ns per call.
double timing_frame_round(const BenchInput *input)
{
    const int64_t start = timing_now_ns();
    for (int i = 0; i < FRAME_CALLS; i++) {
        mdct_stereo_frame(&stream, input->blocks[i % BENCH_BLOCKS]);
    }
    return (double)(timing_now_ns() - start) / FRAME_CALLS;
}

// One round of fft512_bfp on the current path, each call on a fresh copy of input (the copy is timed
// too, as in engine_bench): ns per call. The result goes to *sink so that no call can be left out.
double timing_fft_round(const ComplexQ31 *input, int64_t *sink)
{
    static ComplexQ31 x[FFT_SIZE];
    const int64_t start = timing_now_ns();
    for (int i = 0; i < FFT_CALLS; i++) {
        std::copy(input, input + FFT_SIZE, x);
        int32_t e = MDCT_START_EXPONENT;
        fft512_bfp(x, &e);
        *sink += e + x[i % FFT_SIZE].re;
    }
    return (double)(timing_now_ns() - start) / FFT_CALLS;
}

double timing_median(double *v, int n)
{
    std::sort(v, v + n);
    return v[n / 2];
}

}  // namespace

int main(void)
{
    build_tables();
    engine_paths_init();
    const BenchInput *input = bench_input();
    static ComplexQ31 fft_input[FFT_SIZE];
    bench_fft_input(fft_input);

    const int paths = (int)engine_path_best() + 1;
    static double frame_ns[ENGINE_PATH_MAX_COUNT][ROUNDS];
    static double fft_ns[ENGINE_PATH_MAX_COUNT][ROUNDS];
    int64_t sink = 0;
    for (int round = -1; round < ROUNDS; round++) {  // round -1 warms caches and clocks up, not counted
        for (int p = 0; p < paths; p++) {
            engine_path_use((EnginePath)p);
            const double frame = timing_frame_round(input);
            const double fft = timing_fft_round(fft_input, &sink);
            if (round >= 0) {
                frame_ns[p][round] = frame;
                fft_ns[p][round] = fft;
            }
        }
    }

    double frame_median[ENGINE_PATH_MAX_COUNT];
    for (int p = 0; p < paths; p++) {
        frame_median[p] = timing_median(frame_ns[p], ROUNDS);
        std::printf("path %s mdct_stereo_frame %.0f fft512_bfp %.0f\n", engine_path_name((EnginePath)p),
                    frame_median[p], timing_median(fft_ns[p], ROUNDS));
    }
    for (int p = 1; p < paths; p++) {
        std::printf("%s: mdct_stereo_frame %.2f times as fast as the scalar code\n", engine_path_name((EnginePath)p),
                    frame_median[0] / frame_median[p]);
    }
    return sink == 0x7FFFFFFFFFFFFFFF;  // never: keeps the results alive
}
