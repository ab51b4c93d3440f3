// libmdctscope through its header only, as another program uses it: two streams on two threads at once
// against the same streams one after the other, many blocks in one call against one call per block,
// a reset state against a fresh one, the caller's memory checked, the linear colours exact.
//
// The streams come from write_stream's file (the engine tests' regression stream), named by the
// environment variable LIB_TEST_STREAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "mdctscope/mdctscope.h"

namespace {

constexpr size_t STREAM_BLOCKS = 360;

const std::vector<int16_t> &stream(void)
{
    static std::vector<int16_t> samples;
    if (samples.empty()) {
        const char *path = std::getenv("LIB_TEST_STREAM");
        samples.resize(STREAM_BLOCKS * MDCTSCOPE_BLOCK_SAMPLES);
        FILE *f = path == nullptr ? nullptr : std::fopen(path, "rb");
        const bool read =
            f != nullptr && std::fread(samples.data(), sizeof(int16_t), samples.size(), f) == samples.size();
        if (f != nullptr)
            std::fclose(f);
        if (!read) {
            std::fprintf(stderr, "LIB_TEST_STREAM: cannot read the stream from %s\n", path ? path : "(unset)");
            std::abort();
        }
    }
    return samples;
}

// The coefficients and exponents of `blocks` blocks of the stream from block `first` on, through a fresh state.
struct Result {
    std::vector<int32_t> coeffs;
    std::vector<int32_t> exponents;
};

void transform_stream(size_t first, size_t blocks, Result *r)
{
    MdctscopeState *state = mdctscope_state_new();
    ASSERT_NE(state, nullptr);
    r->coeffs.assign(blocks * MDCTSCOPE_BLOCK_COEFFS, 0);
    r->exponents.assign(blocks * MDCTSCOPE_CHANNELS, 0);
    mdctscope_transform_blocks(state, stream().data() + first * MDCTSCOPE_BLOCK_SAMPLES, blocks, r->coeffs.data(),
                               r->exponents.data());
    mdctscope_state_free(state);
}

// Two different streams (the regression stream from block 0 and from block 150), each through its own
// state, on two threads at once, then again one after the other on this thread: the same bits. Run under
// ThreadSanitizer by the tsan stage; the threads also race to the library's one-time set-up.
TEST(Library, TwoStatesOnTwoThreadsAsOneAfterTheOther)
{
    stream();
    Result together[2];
    std::thread a(transform_stream, 0, STREAM_BLOCKS, &together[0]);
    std::thread b(transform_stream, 150, STREAM_BLOCKS - 150, &together[1]);
    a.join();
    b.join();
    Result alone[2];
    transform_stream(0, STREAM_BLOCKS, &alone[0]);
    transform_stream(150, STREAM_BLOCKS - 150, &alone[1]);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(together[s].coeffs, alone[s].coeffs) << "stream " << s;
        EXPECT_EQ(together[s].exponents, alone[s].exponents) << "stream " << s;
    }
    // The two streams share blocks 150 on, yet not their history at block 150: the results differ there.
    EXPECT_NE(std::memcmp(&alone[0].coeffs[150 * MDCTSCOPE_BLOCK_COEFFS], &alone[1].coeffs[0],
                          MDCTSCOPE_BLOCK_COEFFS * sizeof(int32_t)),
              0);
}

TEST(Library, ManyBlocksInOneCallAsOneCallPerBlock)
{
    Result many;
    transform_stream(0, 40, &many);
    MdctscopeState *state = mdctscope_state_new();
    int32_t coeffs[MDCTSCOPE_BLOCK_COEFFS];
    for (size_t b = 0; b < 40; b++) {
        mdctscope_transform(state, stream().data() + b * MDCTSCOPE_BLOCK_SAMPLES, coeffs, nullptr);
        ASSERT_EQ(std::memcmp(coeffs, &many.coeffs[b * MDCTSCOPE_BLOCK_COEFFS], sizeof coeffs), 0) << "block " << b;
    }
    mdctscope_state_free(state);
}

// Digital silence as a stream's first block has exact coefficients (final shift count 23, exponent -25);
// a reset state gives them again after other blocks, and so does a state in the caller's memory.
TEST(Library, ResetAndCallersMemoryAreFreshStates)
{
    const int16_t silence[MDCTSCOPE_BLOCK_SAMPLES] = {};
    const int32_t head[8] = {32, -58, 19, 19, -12, -12, 8, 8};
    auto expect_first_silence = [&](MdctscopeState *state, const char *what) {
        int32_t coeffs[MDCTSCOPE_BLOCK_COEFFS];
        int32_t exponents[2];
        mdctscope_transform(state, silence, coeffs, exponents);
        for (int ch = 0; ch < 2; ch++) {
            EXPECT_EQ(exponents[ch], -25) << what << " ch " << ch;
            for (int k = 0; k < 8; k++)
                EXPECT_EQ(coeffs[ch * MDCTSCOPE_BLOCK_FRAMES + k], head[k]) << what << " ch " << ch << " k " << k;
        }
    };
    MdctscopeState *state = mdctscope_state_new();
    int32_t coeffs[MDCTSCOPE_BLOCK_COEFFS];
    mdctscope_transform(state, stream().data(), coeffs, nullptr);
    mdctscope_state_reset(state);
    expect_first_silence(state, "reset");
    mdctscope_state_free(state);

    std::vector<unsigned char> memory(mdctscope_state_size() + mdctscope_state_alignment());
    const size_t align = mdctscope_state_alignment();
    unsigned char *at = memory.data() + (align - reinterpret_cast<uintptr_t>(memory.data()) % align) % align;
    std::memset(at, 0x5A, mdctscope_state_size());  // whatever the memory held before
    MdctscopeState *own = mdctscope_state_init(at, mdctscope_state_size());
    ASSERT_EQ(own, reinterpret_cast<MdctscopeState *>(at));
    expect_first_silence(own, "caller's memory");
}

TEST(Library, CallersMemoryRefusedWhenTooSmallOrMisaligned)
{
    const size_t size = mdctscope_state_size();
    const size_t align = mdctscope_state_alignment();
    ASSERT_GE(align, 32u);  // the vector paths' aligned loads
    std::vector<unsigned char> memory(size + 2 * align);
    unsigned char *at = memory.data() + (align - reinterpret_cast<uintptr_t>(memory.data()) % align) % align;
    EXPECT_EQ(mdctscope_state_init(nullptr, size), nullptr);
    EXPECT_EQ(mdctscope_state_init(at, size - 1), nullptr);
    EXPECT_EQ(mdctscope_state_init(at + 4, size), nullptr);
    EXPECT_NE(mdctscope_state_init(at, size), nullptr);
    mdctscope_state_free(nullptr);
}

// level = min(|c| / 32, 255), the left channel red, the right green, blue 0.
TEST(Library, LinearColoursExact)
{
    const struct {
        int32_t c;
        uint8_t level;
    } cases[] = {
        {0, 0},           {31, 0},          {-31, 0},
        {32, 1},          {-32, 1},         {8159, 254},
        {8160, 255},      {-8160, 255},     {(1 << 26) - 1, 255},
        {INT32_MAX, 255}, {INT32_MIN, 255},
    };
    constexpr size_t blocks = 2;
    std::vector<int32_t> coeffs(blocks * MDCTSCOPE_BLOCK_COEFFS, 0);
    std::vector<uint8_t> rgb(blocks * MDCTSCOPE_BLOCK_FRAMES * 3, 0xEE);
    for (size_t i = 0; i < std::size(cases); i++) {
        coeffs[i] = cases[i].c;                                                           // block 0, left
        coeffs[MDCTSCOPE_BLOCK_COEFFS + MDCTSCOPE_BLOCK_FRAMES + 1000 - i] = cases[i].c;  // block 1, right
    }
    mdctscope_colour_linear(coeffs.data(), blocks, rgb.data());
    for (size_t i = 0; i < std::size(cases); i++) {
        const uint8_t *left = &rgb[3 * i];
        const uint8_t *right = &rgb[3 * (MDCTSCOPE_BLOCK_FRAMES + 1000 - i)];
        EXPECT_EQ(left[0], cases[i].level) << cases[i].c;
        EXPECT_EQ(left[1], 0) << cases[i].c;
        EXPECT_EQ(right[0], 0) << cases[i].c;
        EXPECT_EQ(right[1], cases[i].level) << cases[i].c;
        EXPECT_EQ(left[2] | right[2], 0) << cases[i].c;
    }
}

// The scales through mdctscope_colour: the linear one as mdctscope_colour_linear; the dB scale's bounds
// refused with their codes, the output untouched. (The dB levels: the Python tests and colour.h's own.)
TEST(Library, ColourScalesAndTheirBounds)
{
    std::vector<int32_t> coeffs(2 * MDCTSCOPE_BLOCK_COEFFS);
    for (size_t i = 0; i < coeffs.size(); i++)
        coeffs[i] = static_cast<int32_t>(i * i * 2654435761u);
    std::vector<uint8_t> linear(2 * 3 * MDCTSCOPE_BLOCK_FRAMES), scaled(linear.size(), 0xEE);
    mdctscope_colour_linear(coeffs.data(), 2, linear.data());
    ASSERT_EQ(mdctscope_colour(coeffs.data(), 2, MDCTSCOPE_SCALE_LINEAR, 0, 1, scaled.data()), 0);
    EXPECT_EQ(scaled, linear);
    const struct {
        int scale;
        int32_t top, range;
        int status;
    } refused[] = {{2, 0, 10000, 1},
                   {MDCTSCOPE_SCALE_DB, 6001, 10000, 3},
                   {MDCTSCOPE_SCALE_DB, -20001, 10000, 3},
                   {MDCTSCOPE_SCALE_DB, 0, 0, 4},
                   {MDCTSCOPE_SCALE_DB, 0, 20001, 4}};
    for (const auto &r : refused) {
        std::vector<uint8_t> out(linear.size(), 0xEE);
        EXPECT_EQ(mdctscope_colour(coeffs.data(), 2, r.scale, r.top, r.range, out.data()), r.status)
            << r.scale << " " << r.top << " " << r.range;
        EXPECT_EQ(out, std::vector<uint8_t>(linear.size(), 0xEE));
    }
    EXPECT_EQ(mdctscope_colour(coeffs.data(), 2, MDCTSCOPE_SCALE_DB, -650, 6000, scaled.data()), 0);
}

TEST(Library, VersionAndPath)
{
    EXPECT_STREQ(mdctscope_version(), MDCTSCOPE_TEST_VERSION);
    const std::string path = mdctscope_path();
    EXPECT_FALSE(path.empty());
    std::printf("path: %s\n", path.c_str());
}

}  // namespace
