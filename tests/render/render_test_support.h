// Shared pieces of the renderer's tests: sound files written with libsndfile, the program run on them,
// its PNG read back with libspng, and the rows the live path gives for the same samples (the engine from
// its start-up state, then the colour row).
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch.h"
#include "mdct.h"
#include "colour.h"
#include "tables.h"
#include "test_random.h"

constexpr int BLOCK_FRAMES = 1024;

// A fresh folder for one test's files, removed at the end.
struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/mdctscope-render-test.XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TempDir()
    {
        (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string &name) const
    {
        return path + "/" + name;
    }
};

// Writes interleaved frames of `channels` channels to path in the given libsndfile format. T is short,
// int or double, written with the matching sf_writef_* call.
template <typename T>
inline bool sound_write(const std::string &path, int format, int channels, int rate, const std::vector<T> &data)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(data.size()) / channels;
    sf_count_t written;
    if constexpr (sizeof(T) == 2)
        written = sf_writef_short(f, reinterpret_cast<const short *>(data.data()), frames);
    else if constexpr (sizeof(T) == 4)
        written = sf_writef_int(f, reinterpret_cast<const int *>(data.data()), frames);
    else
        written = sf_writef_double(f, data.data(), frames);
    return sf_close(f) == 0 && written == frames;
}

// Runs the renderer with these arguments (each quoted); returns its exit status, or -1 if it did not exit.
inline int run_render(const std::vector<std::string> &args, const std::string &redirect = "2>/dev/null")
{
    std::string command = "'" RENDER_PROGRAM "'";
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " " + redirect;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bit_depth = 0;
    uint8_t color_type = 0;
    std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
    const uint32_t *row(uint32_t y) const
    {
        return pixels.data() + static_cast<size_t>(y) * width;
    }
};

inline bool picture_read(const std::string &path, Picture *p)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    spng_ctx *ctx = spng_ctx_new(0);
    spng_ihdr ihdr = {};
    size_t size = 0;
    bool ok = spng_set_png_file(ctx, f) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
    std::vector<uint8_t> rgb(size);
    ok = ok && spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
    spng_ctx_free(ctx);
    std::fclose(f);
    if (!ok)
        return false;
    p->width = ihdr.width;
    p->height = ihdr.height;
    p->bit_depth = ihdr.bit_depth;
    p->color_type = ihdr.color_type;
    p->pixels.resize(size / 3);
    for (size_t i = 0; i < p->pixels.size(); i++)
        p->pixels[i] =
            static_cast<uint32_t>(rgb[3 * i]) << 16 | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

// The live path's rows for a stereo 16-bit stream: a fresh engine state (as at start-up), one row per
// block of 1,024 frames, the last block padded with silence.
// coeffs, when given, gets every block's coefficients too: [b][0] left, [b][1] right, 1,024 each.
inline std::vector<uint32_t> live_rows(const std::vector<int16_t> &stereo, std::vector<int32_t> *coeffs = nullptr)
{
    static MdctState state;
    state = MdctState{};
    build_tables();
    engine_paths_init();
    const size_t frames = stereo.size() / 2;
    const size_t blocks = (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    std::vector<uint32_t> rows(blocks * COLOUR_COLUMNS);
    int16_t block[2 * BLOCK_FRAMES];
    for (size_t b = 0; b < blocks; b++) {
        for (size_t i = 0; i < 2 * BLOCK_FRAMES; i++) {
            const size_t at = b * 2 * BLOCK_FRAMES + i;
            block[i] = at < stereo.size() ? stereo[at] : 0;
        }
        mdct_stereo_frame(&state, block);
        raster_colour_row(state.coeffs[0], state.coeffs[1], rows.data() + b * COLOUR_COLUMNS);
        if (coeffs != nullptr) {
            coeffs->insert(coeffs->end(), state.coeffs[0], state.coeffs[0] + BLOCK_FRAMES);
            coeffs->insert(coeffs->end(), state.coeffs[1], state.coeffs[1] + BLOCK_FRAMES);
        }
    }
    return rows;
}

// Seeded stereo test signal: noise whose level changes from block to block, a tone on each channel at
// MDCT indices 93 (left) and 342 (right), so that rows differ in every column and from block to block.
inline std::vector<int16_t> test_signal(size_t frames, uint32_t seed)
{
    std::vector<int16_t> s(2 * frames);
    Xorshift g = xorshift_seed(seed);
    for (size_t i = 0; i < frames; i++) {
        const uint64_t x = xorshift_next(&g);
        const int level = static_cast<int>((i / BLOCK_FRAMES * 37) % 400);
        const double t = static_cast<double>(i) / 44100.0;
        const double left = 3000 * std::sin(2 * M_PI * 93.5 * 44100.0 / 2048.0 * t);
        const double right = 2000 * std::sin(2 * M_PI * 342.5 * 44100.0 / 2048.0 * t);
        s[2 * i] = static_cast<int16_t>(std::lrint(left) + (static_cast<int>(x % 2001) - 1000) * level / 1000);
        s[2 * i + 1] =
            static_cast<int16_t>(std::lrint(right) + (static_cast<int>((x >> 11) % 2001) - 1000) * level / 1000);
    }
    return s;
}
