// Every vector path of the engine that this processor runs against the scalar code, bit for bit: the
// scalar result of each input is formed once and every vector path must give it.
//
// The fault guarded against: a fast path that agrees with the formulas to within a unit but not with the
// scalar code's floors (a rounding shift, a product form swapped, a 64-bit shift that is logical where it
// must be arithmetic, a lost normalisation shift, a wrong bit-reversal or the wrong final shift count).
// Both paths run on the same seeded inputs: FFT inputs of every scale and the extremes (-2^31, all zero,
// single values), and 10^5 consecutive stereo blocks of every level, the rails and silence; the FFT
// outputs and exponents, and the coefficients, history and exponents of every frame must be identical
// (the state's input and fft_work are scratch, which a vector path need not use).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_paths.h"
#include "signals.h"

namespace {

// Stereo blocks and FFT inputs compared per vector path. The Debug builds (the sanitizer builds among
// them: unoptimised, every access checked) run the scalar code some fifteen times slower, so they check
// a twentieth of the blocks and a quarter of the FFT inputs; the optimised builds check all of them.
#if !defined(NDEBUG)
constexpr int FRAME_BLOCKS = 5000;
constexpr int FFT_RANDOM_INPUTS = 5000;
#else
constexpr int FRAME_BLOCKS = 100000;
constexpr int FFT_RANDOM_INPUTS = 20000;
#endif

// A fixture (of a plain or a parameterised test) that needs a vector path and leaves the best path in use.
template <typename Base> class VectorPathsTest : public Base {
protected:
    void SetUp() override
    {
        if (engine_path_best() == ENGINE_PATH_SCALAR) {
            GTEST_SKIP() << "no vector path on this build or processor";
        }
    }
    void TearDown() override
    {
        engine_path_use(engine_path_best());
    }
};

using SimdPaths = VectorPathsTest<::testing::Test>;

// The path picked at start-up, against the one the test's runner expects of the processor it emulates
// (ENGINE_TEST_EXPECT_PATH, set by the tests that run this program under qemu as an older processor;
// tests/engine/CMakeLists.txt). On the real processor there is nothing to compare with: skipped.
TEST(EnginePaths, TheExpectedPathIsPicked)
{
    const char *expected = std::getenv("ENGINE_TEST_EXPECT_PATH");
    if (expected == nullptr) {
        GTEST_SKIP() << "ENGINE_TEST_EXPECT_PATH is not set";
    }
    EXPECT_STREQ(engine_path_name(engine_path_best()), expected);
    engine_paths_init();
    EXPECT_EQ(engine_path_current(), engine_path_best());
}

// The first index where a and b differ, or -1.
int first_difference(const int32_t *a, const int32_t *b, int n)
{
    if (std::memcmp(a, b, sizeof(int32_t) * (size_t)n) == 0) {
        return -1;
    }
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return -1;
}

// ---- FFT ----

// One FFT input of the given kind, with its starting exponent.
void make_fft_input(Xorshift *g, int kind, ComplexQ31 *x, int32_t *e)
{
    int32_t *v = &x[0].re;
    *e = (int32_t)xorshift_range(g, -1000, 1000);
    switch (kind) {
    case 0:  // the whole int32 range, -2^31 included now and then
        for (int i = 0; i < 1024; i++) {
            v[i] = xorshift_i32(g);
            if ((xorshift_next(g) & 63) == 0) {
                v[i] = INT32_MIN;
            }
        }
        break;
    case 1: {  // uniform within +-2^b, b = 0 ... 31: every range of shift counts
        const int b = (int)xorshift_range(g, 0, 31);
        for (int i = 0; i < 1024; i++) {
            v[i] = (int32_t)xorshift_range(g, b == 31 ? INT32_MIN : -(int64_t(1) << b), (int64_t(1) << b) - 1);
        }
        break;
    }
    case 2: {  // a single element (or field) set, the rest zero
        std::memset(x, 0, sizeof(ComplexQ31) * FFT_SIZE);
        const int32_t values[] = {INT32_MIN, INT32_MAX, 1, -1, 2, 3, -2, 1 << 30, -(1 << 29), 0x2FFFFFFF};
        const int32_t value = (xorshift_next(g) & 1) ? values[xorshift_range(g, 0, 9)] : xorshift_i32(g);
        v[xorshift_range(g, 0, 1023)] = value;
        break;
    }
    case 3: {  // a few large values among tiny ones
        for (int i = 0; i < 1024; i++) {
            v[i] = (int32_t)xorshift_range(g, -3, 3);
        }
        for (int n = 0; n < 3; n++) {
            v[xorshift_range(g, 0, 1023)] = xorshift_i32(g);
        }
        break;
    }
    default: {  // fields 0 or 1, or -1 and 0: what the first stage halves away, or keeps as -1
        const int32_t low = (xorshift_next(g) & 1) ? -1 : 0;
        for (int i = 0; i < 1024; i++) {
            v[i] = low + (int32_t)(xorshift_next(g) & 1);
        }
        break;
    }
    }
}

// Runs fft512_bfp on x with the scalar code and with every vector path (on a copy 8 bytes off its
// alignment) and reports the first difference.
::testing::AssertionResult fft_paths_agree(const ComplexQ31 *input, int32_t e_in)
{
    static ComplexQ31 scalar[FFT_SIZE];
    static ComplexQ31 shifted[FFT_SIZE + 1];
    ComplexQ31 *vec = shifted + 1;
    std::memcpy(scalar, input, sizeof scalar);
    int32_t e_scalar = e_in;
    engine_path_use(ENGINE_PATH_SCALAR);
    fft512_bfp(scalar, &e_scalar);
    for (int32_t p = 1; p <= engine_path_best(); p++) {
        const EnginePath vector_path = (EnginePath)p;
        std::memcpy(vec, input, sizeof scalar);
        int32_t e_vector = e_in;
        engine_path_use(vector_path);
        fft512_bfp(vec, &e_vector);
        const int d = first_difference(&scalar[0].re, &vec[0].re, 2 * FFT_SIZE);
        if (d >= 0) {
            return ::testing::AssertionFailure() << engine_path_name(vector_path) << ": integer " << d << " is "
                                                 << (&vec[0].re)[d] << ", scalar " << (&scalar[0].re)[d];
        }
        if (e_scalar != e_vector) {
            return ::testing::AssertionFailure()
                   << engine_path_name(vector_path) << ": exponent " << e_vector << ", scalar " << e_scalar;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(SimdPaths, FftExtremeInputs)
{
    static ComplexQ31 x[FFT_SIZE];
    const int32_t fills[][2] = {
        {0, 0}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX},    {1 << 30, 0}, {-1, -1},
        {1, 1}, {0x2FFFFFFF, 0},        {0x30000000, 0},        {0x17FFFFFF, -0x18000000}, {1, 0},
    };
    for (const auto &f : fills) {
        for (ComplexQ31 &v : x) {
            v.re = f[0];
            v.im = f[1];
        }
        for (int32_t e_in : {MDCT_START_EXPONENT, -(1 << 30), 1 << 30}) {
            EXPECT_TRUE(fft_paths_agree(x, e_in)) << "fill " << f[0] << ", " << f[1];
        }
    }
    // Alternating rails: the largest first-stage differences, -2^31 + 1 among them.
    for (int k = 0; k < FFT_SIZE; k++) {
        x[k].re = (k & 1) ? INT32_MIN : INT32_MAX;
        x[k].im = (k & 256) ? INT32_MAX : INT32_MIN;
    }
    EXPECT_TRUE(fft_paths_agree(x, 0));
    // Every single impulse position with the extreme values.
    for (int i = 0; i < 2 * FFT_SIZE; i++) {
        for (int32_t value : {INT32_MIN, INT32_MAX, 1, -1, 3}) {
            std::memset(x, 0, sizeof x);
            (&x[0].re)[i] = value;
            ASSERT_TRUE(fft_paths_agree(x, 0)) << "integer " << i << " = " << value;
        }
    }
}

TEST_F(SimdPaths, FftRandomInputs)
{
    static ComplexQ31 x[FFT_SIZE];
    Xorshift g = xorshift_seed(0xFF7512);
    for (int n = 0; n < FFT_RANDOM_INPUTS; n++) {
        int32_t e_in = 0;
        const int kind = n % 5;
        make_fft_input(&g, kind, x, &e_in);
        ASSERT_TRUE(fft_paths_agree(x, e_in)) << "input " << n << ", kind " << kind;
    }
}

// ---- stereo frames ----

// Everything a frame leaves behind that the next frame or the raster reads: coefficients, exponents and
// history (the input array is scratch, which a vector path need not use).
::testing::AssertionResult frame_states_agree(const MdctState *scalar, const MdctState *vec)
{
    const struct {
        const char *name;
        const int32_t *a;
        const int32_t *b;
        int n;
    } parts[] = {
        {"coefficient", &scalar->coeffs[0][0], &vec->coeffs[0][0], 2 * MDCT_BLOCK},
        {"exponent", scalar->exponent, vec->exponent, MDCT_CHANNELS},
        {"history", &scalar->history[0][0], &vec->history[0][0], 2 * MDCT_BLOCK},
    };
    for (const auto &p : parts) {
        const int d = first_difference(p.a, p.b, p.n);
        if (d >= 0) {
            return ::testing::AssertionFailure() << p.name << " " << d << " (channel " << d / MDCT_BLOCK << ") is "
                                                 << p.b[d] << ", scalar " << p.a[d];
        }
    }
    return ::testing::AssertionSuccess();
}

// One stereo block of a randomly chosen kind; levels spread evenly over the octaves from 1 step to full
// scale, and the two channels chosen independently.
void make_block(Xorshift *g, const std::vector<int16_t> &tones, int16_t *block)
{
    const int kind = (int)xorshift_range(g, 0, 9);
    for (int ch = 0; ch < 2; ch++) {
        const int octave = (int)xorshift_range(g, 0, 15);
        const int32_t level = (int32_t)xorshift_range(g, 1 << octave >> 1, (1 << octave) - 1) + 1;
        const int16_t rail = (xorshift_next(g) & 1) ? 32767 : -32768;
        const int period = (int)xorshift_range(g, 2, 400);
        const size_t tone = (size_t)xorshift_range(g, 0, (int64_t)(tones.size() / BLOCK_SAMPLES) - 1);
        for (int i = 0; i < MDCT_BLOCK; i++) {
            int32_t v = 0;
            switch (kind) {
            case 0:  // silence
                break;
            case 1:
            case 2:
            case 3:  // noise within +-level
                v = (int32_t)xorshift_range(g, -level, level - 1);
                break;
            case 4:  // the rails, random sign
                v = (xorshift_next(g) & 1) ? 32767 : -32768;
                break;
            case 5:  // one rail held
                v = rail;
                break;
            case 6:  // a square wave between the rails
                v = (i / period) % 2 ? 32767 : -32768;
                break;
            case 7:  // a single impulse
                v = i == period ? rail : 0;
                break;
            case 8:  // full-scale noise
                v = (int16_t)xorshift_next(g);
                break;
            default:  // tones of several levels and phases
                v = tones[tone * BLOCK_SAMPLES + (size_t)(2 * i + ch)];
                break;
            }
            block[2 * i + ch] = (int16_t)v;
        }
    }
}

// The frames in four quarters, one test each (ctest runs them side by side; under qemu the scalar code
// is slow). Every quarter makes the whole seeded sequence of blocks up to its end and transforms its own
// share, starting from the start-up state.
constexpr int FRAME_QUARTERS = 4;

using SimdFrames = VectorPathsTest<::testing::TestWithParam<int>>;

TEST_P(SimdFrames, StereoFramesOfEveryLevel)
{
    const int first = GetParam() * FRAME_BLOCKS / FRAME_QUARTERS;
    const int end = (GetParam() + 1) * FRAME_BLOCKS / FRAME_QUARTERS;
    // Tone blocks: a few frequencies and levels, made once (sin per sample is slow).
    std::vector<int16_t> tones;
    const double levels[] = {32767.0, 3000.0, 30.0, 1.5};
    for (int t = 0; t < 16; t++) {
        TestSignal s = {"tone", SIGNAL_TONE, levels[t % 4], levels[(t + 1) % 4], 3.5 + 61.25 * t, 0.7 * t, 0, 0};
        const std::vector<int16_t> b = signal_stream(s, 1);
        tones.insert(tones.end(), b.begin(), b.end());
    }

    // Streams side by side, one on each path (index: EnginePath), fed the same blocks.
    static int16_t block[BLOCK_SAMPLES];
    static MdctState streams[ENGINE_PATH_MAX_COUNT];
    const MdctState *scalar = &streams[ENGINE_PATH_SCALAR];
    Xorshift g = xorshift_seed(0x51D5EED);
    for (int n = 0; n < end; n++) {
        // Every 1,000th block starts again from the start-up state (a silent, zero history); one of them
        // is the nearly cancelling block whose final shift count lies beyond 31.
        if (n == 5000 % FRAME_BLOCKS) {
            make_cancelling_block(block);
        } else {
            make_block(&g, tones, block);
        }
        if (n < first) {
            continue;
        }
        for (int32_t p = 0; p <= engine_path_best(); p++) {
            if (n % 1000 == 0 || n == first) {
                engine_fresh_state(&streams[p]);
            }
            engine_path_use((EnginePath)p);
            mdct_stereo_frame(&streams[p], block);
        }
        for (int32_t p = 1; p <= engine_path_best(); p++) {
            ASSERT_TRUE(frame_states_agree(scalar, &streams[p])) << engine_path_name((EnginePath)p) << ", block " << n;
        }
    }
    for (int32_t p = 1; p <= engine_path_best(); p++) {
        std::printf("blocks %d ... %d identical on the %s path\n", first, end - 1, engine_path_name((EnginePath)p));
    }
}

INSTANTIATE_TEST_SUITE_P(Quarters, SimdFrames, ::testing::Range(0, FRAME_QUARTERS));

}  // namespace
