// Entry point of engine_bench: runs every benchmark (console output as usual), then prints a table of
// each one's time per stereo block beside this engine's mdct_stereo_frame, and the three targets.
// By default every benchmark runs 10 times in random order and the table takes the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_paths.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "multiply_limit.h"
#endif

namespace {

// Runs every registered benchmark through a console reporter that also keeps one time per
// benchmark, then prints a summary derived from those times. The reporter fills its list while the
// library runs, so each lookup has to come after the run has finished. Results are joined to table
// rows, limits and targets by benchmark name alone, and a name without a result comes back as 0,
// which every section treats as not measured. A command-line filter or a processor lacking a path
// therefore shortens the summary and does not break it.
struct BenchRow {
    const char *name;  // benchmark function
    const char *what;
};

// Rows print in this order. Each name must equal the registered benchmark name exactly, since a
// misspelt one is dropped from the table without a message.
const BenchRow BENCH_ROWS[] = {
    {"BM_mdct_stereo_frame", "this engine, mdct_stereo_frame"},
    {"BM_mdct_stereo_frame_avx512", "this engine, AVX-512 path"},
    {"BM_mdct_stereo_frame_avx2", "this engine, AVX2 path"},
    {"BM_mdct_stereo_frame_neon", "this engine, NEON path"},
    {"BM_avtx_float_mdct", "FFmpeg av_tx AV_TX_FLOAT_MDCT + windowing"},
    {"BM_fftw_redft11", "FFTW REDFT11 (DCT-IV of 1,024 float) + fold"},
    {"BM_avtx_int32_mdct", "FFmpeg av_tx AV_TX_INT32_MDCT + windowing"},
    {"BM_kissfft_float", "KissFFT (float) 512-point FFT + fold, twiddles"},
    {"BM_mdct_stereo_frame_scalar", "this engine, scalar path (plain Q31 BFP)"},
    {"BM_memmove_raster", "memmove of 2,093,056 bytes (raster scroll)"},
    {"BM_raster_write_row", "colour row alone (raster_write_row)"},
    {"BM_frame_step", "frame step: scroll + frame + colour row"},
    {"BM_render_engine_and_colour", "renderer: frame + colour row"},
    {"BM_render_engine_colour_and_png", "renderer: frame + colour row + PNG row"},
    {"BM_colour_linear", "frame + colour map, linear (the live row)"},
    {"BM_colour_db", "frame + colour map, dB scale"},
    {"BM_colour_log", "frame + colour map, log frequency"},
    {"BM_colour_db_log", "frame + colour map, dB scale and log frequency"},
};

struct Measured {
    std::string name;
    // Nanoseconds per benchmark iteration: one stereo block for the frame benchmarks, but a whole
    // batch of instructions for BM_vpmuldq_*.
    double ns;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::vector<Measured> measured;

    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes: the output goes to files too

    // Called by the library as results arrive, possibly several runs at a time.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With a single repetition the library computes no median, so the plain run stands in
            // for it. With more repetitions plain runs are passed over, which keeps one entry per
            // benchmark.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            // A benchmark that called SkipWithError is left out here, so find() later reports it
            // as absent.
            if ((median || single) && !run.error_occurred) {
                // The adjusted time is in the run's own unit. Dividing by the units per second
                // gives seconds: 3.5 us / 1e6 * 1e9 = 3,500 ns.
                const double ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
                measured.push_back({run.run_name.function_name, ns});
            }
        }
        // The base class does the usual console printing, which this override would otherwise
        // suppress.
        ConsoleReporter::ReportRuns(runs);
    }

    // Returns the first entry of that name, or 0.0 if there is none; callers must test for 0
    // before dividing.
    double find(const char *name) const
    {
        for (const Measured &m : measured) {
            if (m.name == name) {
                return m.ns;
            }
        }
        return 0.0;
    }
};

// Prints the time of a over the time of b, so lower is better. The verdict uses the unrounded
// ratio: 0.3304 against 0.33 prints as 0.330 and MISSED.
void print_target(const RatioReporter &r, const char *what, const char *a, const char *b, double limit)
{
    const double ta = r.find(a);
    const double tb = r.find(b);
    if (ta <= 0.0 || tb <= 0.0) {
        std::printf("  %-52s not measured\n", what);
        return;
    }
    std::printf("  %-52s %6.3f  (target <= %.2f: %s)\n", what, ta / tb, limit, ta / tb <= limit ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    // Defaults for a fair side-by-side run: repetitions in random order, medians reported; flags given
    // on the command line come later and win.
    std::vector<char *> args;
    args.push_back(argv[0]);
    // Writable arrays, because Initialize takes char ** and string literals are const; static
    // storage keeps them valid for the whole run.
    static char repetitions[] = "--benchmark_repetitions=10";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.push_back(repetitions);
    args.push_back(interleaving);
    args.push_back(aggregates);
    for (int i = 1; i < argc; i++) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    // The closing null is not counted: with one user flag the vector holds 6 entries and argc is
    // 5.
    int count = (int)args.size() - 1;
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left besides the program name is an
    // error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double engine = reporter.find("BM_mdct_stereo_frame");
    std::printf("\nPer stereo block (two MDCTs of 2,048 inputs); engine path: %s\n",
                engine_path_name(engine_path_current()));
    std::printf("  %-52s %12s %10s\n", "implementation", "ns", "x engine");
    for (const BenchRow &row : BENCH_ROWS) {
        const double ns = reporter.find(row.name);
        if (ns <= 0.0) {
            continue;
        }
        // Without a time for the engine itself the ratio column shows 0.00 instead of dividing by
        // zero.
        std::printf("  %-52s %12.0f %10.2f\n", row.what, ns, engine > 0.0 ? ns / engine : 0.0);
    }
#if defined(__x86_64__) || defined(_M_X64)
    // Each vector path against its multiplication limit: its vpmuldq per block at the measured rate.
    const struct {
        const char *what;
        const char *frame;
        const char *multiply;
        int64_t per_block;
    } limits[] = {
        {"AVX2 path", "BM_mdct_stereo_frame_avx2", "BM_vpmuldq_ymm", MULTIPLY_LIMIT_AVX2_PER_BLOCK},
        {"AVX-512 path", "BM_mdct_stereo_frame_avx512", "BM_vpmuldq_zmm", MULTIPLY_LIMIT_AVX512_PER_BLOCK},
    };
    std::printf("Multiplication limits (vpmuldq per block at the processor's rate):\n");
    for (const auto &l : limits) {
        const double frame = reporter.find(l.frame);
        // One iteration of the multiply benchmark is a whole batch, hence the division to get the
        // time of one instruction.
        const double multiply = reporter.find(l.multiply) / (double)MULTIPLY_LIMIT_INSTRUCTIONS;  // ns each
        if (frame <= 0.0 || multiply <= 0.0) {
            continue;
        }
        // For example, 0.25 ns each and 8,000 per block give a limit of 2,000 ns; a path taking
        // 3,000 ns is then at 1.50 x the limit.
        const double limit = multiply * (double)l.per_block;
        std::printf("  %-14s %5lld vpmuldq x %.4f ns = %5.0f ns; the path takes %5.0f ns, %.2f x the limit\n", l.what,
                    (long long)l.per_block, multiply, limit, frame, frame / limit);
    }
#endif
    std::printf("Targets:\n");
    print_target(reporter, "mdct_stereo_frame / av_tx float MDCT", "BM_mdct_stereo_frame", "BM_avtx_float_mdct", 1.0);
    print_target(reporter, "AVX-512 path / av_tx float MDCT", "BM_mdct_stereo_frame_avx512", "BM_avtx_float_mdct", 0.5);
    print_target(reporter, "AVX2 path / av_tx float MDCT", "BM_mdct_stereo_frame_avx2", "BM_avtx_float_mdct", 0.7);
    print_target(reporter, "mdct_stereo_frame / av_tx int32 MDCT", "BM_mdct_stereo_frame", "BM_avtx_int32_mdct", 0.33);
    // The frame step includes a scroll of its own, so 1.2 leaves the transforms and the colour row
    // about a fifth of the memmove's time.
    print_target(reporter, "frame step / memmove of the raster", "BM_frame_step", "BM_memmove_raster", 1.2);
    // A block is 1,024 / 44,100 s of sound.
    const double render_ns = reporter.find("BM_render_engine_and_colour");
    if (render_ns > 0.0) {
        // A block lasts about 23.22 ms, so 1,000 times real time means at most about 23,220 ns per
        // block; 20,000 ns gives 1,161.
        const double real_time = 1024.0 / 44100.0 * 1e9 / render_ns;
        std::printf("  %-52s %6.0f  (target >= 1000: %s)\n", "renderer frame + colour row, x real time", real_time,
                    real_time >= 1000.0 ? "met" : "MISSED");
    }
    // A missed target does not change the exit status; scripts have to read the printed verdicts.
    return 0;
}
