// mdctscope-render's ranges, channels and coefficients against its own whole-file picture and the live
// path: every row of a range (--start, --duration) equals the whole picture's row of the same block,
// for ranges inside a block, in the padded last block and through a pipe (read and dropped, not
// seeked), for 16-bit, 24-bit and 48 kHz inputs; --channels picks the file's channels; a .npy file holds
// exactly the engine's coefficients of every block, and the colour rule on them gives the PNG.
#include "render_test_support.h"

namespace {

std::string quoted(const std::string &s)
{
    return "'" + s + "'";
}

// The range's blocks as the stated rule gives them, in integers: first = floor(start * 44,100) / 1,024,
// last = (ceil((start + duration) * 44,100) - 1) / 1,024, capped at the stream's last block; start and
// duration in milliseconds.
void range_blocks(int64_t start_ms, int64_t duration_ms, int64_t blocks, int64_t *first, int64_t *last)
{
    *first = start_ms * 44100 / 1000 / BLOCK_FRAMES;
    *last = duration_ms < 0 ? blocks - 1 : ((start_ms + duration_ms) * 44100 + 999) / 1000 - 1;
    if (duration_ms >= 0)
        *last /= BLOCK_FRAMES;
    if (*last > blocks - 1)
        *last = blocks - 1;
}

struct Range {
    const char *start;  // as given on the command line
    const char *duration;
    int64_t start_ms;
    int64_t duration_ms;  // -1: to the end
};

const Range RANGES[] = {
    {"0", "1", 0, 1000},               // from the start
    {"1.01", "0.5", 1010, 500},        // starting inside a block
    {"0:02.5", nullptr, 2500, -1},     // to the end, m:ss.frac
    {"0:00:03", "0:10", 3000, 10000},  // ending in the padded last block, past the end
    {"4.6", "0.001", 4600, 1},         // one frame: one block
};

// Every range of a file, as PNG rows, against the file's whole picture: the file named on the command
// line, or through a pipe.
void expect_ranges(const TempDir &dir, const std::string &file, bool through_pipe, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(run_render({"-q", file, dir / "whole.png"}), 0);
    Picture whole;
    ASSERT_TRUE(picture_read(dir / "whole.png", &whole));
    for (const Range &r : RANGES) {
        SCOPED_TRACE(testing::Message() << "--start " << r.start << " --duration " << (r.duration ? r.duration : "-"));
        // Options after the operands too: GNU order.
        std::string options = std::string(" -q --start ") + r.start;
        if (r.duration != nullptr)
            options += std::string(" -d ") + r.duration;
        const std::string command =
            through_pipe ? "cat " + quoted(file) + " | '" RENDER_PROGRAM "' - " + quoted(dir / "range.png") + options
                         : "'" RENDER_PROGRAM "'" + options + " " + quoted(file) + " " + quoted(dir / "range.png");
        const int status = std::system((command + " 2>" + quoted(dir / "range.err")).c_str());
        std::string err;
        for (FILE *e = std::fopen((dir / "range.err").c_str(), "r"); e != nullptr && !std::feof(e);) {
            const int ch = std::fgetc(e);
            if (ch == EOF) {
                std::fclose(e);
                break;
            }
            err += static_cast<char>(ch);
        }
        ASSERT_EQ(status, 0) << command << ": " << err;
        Picture p;
        ASSERT_TRUE(picture_read(dir / "range.png", &p));
        int64_t first, last;
        range_blocks(r.start_ms, r.duration_ms, whole.height, &first, &last);
        ASSERT_EQ(p.height, static_cast<uint32_t>(last - first + 1));
        for (uint32_t y = 0; y < p.height; y++)
            ASSERT_EQ(std::memcmp(p.row(y), whole.row(static_cast<uint32_t>(first) + y), 4 * 1024), 0)
                << "row " << y << " (block " << first + y << ")";
    }
}

TEST(RenderRange, EveryRowIsTheWholePicturesRow)
{
    TempDir dir;
    const size_t frames = 200 * BLOCK_FRAMES + 300;  // 4.65 s, the last block padded
    const std::vector<int16_t> samples = test_signal(frames, 4242);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    // The whole picture of this file is the live path's (test_render.cpp); here the rows of ranges.
    expect_ranges(dir, dir / "in.wav", false, "16-bit WAV, seeked");
    expect_ranges(dir, dir / "in.wav", true, "16-bit WAV through a pipe, read and dropped");

    std::vector<int> wide(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        wide[i] = samples[i] * 65536 + static_cast<int>((i * 2654435761u) >> 16 & 0xFF00);
    ASSERT_TRUE(sound_write(dir / "in24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, wide));
    expect_ranges(dir, dir / "in24.wav", false, "24-bit WAV");

    const size_t frames48 = frames * 48000 / 44100;
    const std::vector<int16_t> samples48 = test_signal(frames48, 77);
    ASSERT_TRUE(sound_write(dir / "in48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, samples48));
    expect_ranges(dir, dir / "in48.wav", false, "48 kHz WAV, resampled from its start");
}

// --channels L,R: the file's channels L and R (from 1) become left and right.
TEST(RenderRange, ChannelsArePicked)
{
    TempDir dir;
    const size_t frames = 30 * BLOCK_FRAMES + 7;
    std::vector<std::vector<int16_t>> channel(6);
    for (int c = 0; c < 6; c++) {
        const std::vector<int16_t> s = test_signal(frames, 100 + c);
        channel[c].resize(frames);
        for (size_t i = 0; i < frames; i++)
            channel[c][i] = s[2 * i + (c & 1)];
    }
    std::vector<int16_t> six(6 * frames);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < 6; c++)
            six[6 * i + c] = channel[c][i];
    ASSERT_TRUE(sound_write(dir / "six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, six));
    const struct {
        const char *option;
        int left, right;  // 0-based
    } cases[] = {{"3,5", 2, 4}, {"3,3", 2, 2}, {"6,1", 5, 0}, {"1,2", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(run_render({"-q", "-c", c.option, dir / "six.wav", dir / "out.png"}), 0);
        std::vector<int16_t> stereo(2 * frames);
        for (size_t i = 0; i < frames; i++) {
            stereo[2 * i] = channel[c.left][i];
            stereo[2 * i + 1] = channel[c.right][i];
        }
        const std::vector<uint32_t> rows = live_rows(stereo);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "out.png", &p));
        ASSERT_EQ(p.height * 1024u, rows.size());
        EXPECT_EQ(std::memcmp(p.pixels.data(), rows.data(), 4 * rows.size()), 0);
    }
}

// A NumPy file: its header as stated, its values the engine's coefficients of every block, the colour
// row of them the PNG's rows; a range of it the same blocks' values.
TEST(RenderRange, NpyHoldsTheEnginesCoefficients)
{
    TempDir dir;
    const size_t frames = 50 * BLOCK_FRAMES + 900;
    const std::vector<int16_t> samples = test_signal(frames, 31337);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    std::vector<int32_t> coeffs;
    const std::vector<uint32_t> rows = live_rows(samples, &coeffs);
    const size_t blocks = rows.size() / 1024;

    const struct {
        const char *name;
        std::string command;
        size_t first, count;
    } cases[] = {
        {"the whole file", "'" RENDER_PROGRAM "' -q " + quoted(dir / "in.wav") + " " + quoted(dir / "out.npy"), 0,
         blocks},
        {"through a pipe (header written again at the end)",
         "cat " + quoted(dir / "in.wav") + " | '" RENDER_PROGRAM "' -q - " + quoted(dir / "out.npy"), 0, blocks},
        {"a range", "'" RENDER_PROGRAM "' -q -S 0.5 -d 0.3 " + quoted(dir / "in.wav") + " " + quoted(dir / "out.npy"),
         22050 / 1024, (35280 - 1) / 1024 - 22050 / 1024 + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        FILE *f = std::fopen((dir / "out.npy").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes;
        for (int ch; (ch = std::fgetc(f)) != EOF;)
            bytes.push_back(static_cast<unsigned char>(ch));
        std::fclose(f);
        ASSERT_GE(bytes.size(), 128u);
        ASSERT_EQ(std::memcmp(bytes.data(), "\x93NUMPY\x01\x00", 8), 0);
        const size_t header = 10 + (bytes[8] | bytes[9] << 8);
        ASSERT_EQ(header % 64, 0u);
        const std::string dict(bytes.begin() + 10, bytes.begin() + static_cast<long>(header));
        const std::string expected =
            "{'descr': '<i4', 'fortran_order': False, 'shape': (" + std::to_string(c.count) + ", 2, 1024), }";
        ASSERT_EQ(dict.substr(0, expected.size()), expected);
        EXPECT_EQ(dict.back(), '\n');
        ASSERT_EQ(bytes.size(), header + c.count * 2 * 1024 * 4);
        for (size_t b = 0; b < c.count; b++) {
            int32_t block[2][1024];
            for (size_t i = 0; i < 2 * 1024; i++) {
                const unsigned char *p = bytes.data() + header + (b * 2048 + i) * 4;
                (&block[0][0])[i] =
                    static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
            }
            ASSERT_EQ(std::memcmp(block, coeffs.data() + (c.first + b) * 2048, sizeof block), 0) << "block " << b;
            uint32_t row[1024];
            raster_colour_row(block[0], block[1], row);
            ASSERT_EQ(std::memcmp(row, rows.data() + (c.first + b) * 1024, sizeof row), 0) << "row " << b;
        }
    }
}

}  // namespace
