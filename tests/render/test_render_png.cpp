// The renderer's PNG writer through its own interface: for pictures of one chunk, of chunk boundaries and
// of several chunks, with pixels that compress well and pixels that do not (seeded noise, which the
// compressor stores), every job count gives the same file, whose chunks all carry the right CRC, whose
// zlib stream inflates (zlib checks its adler32) to exactly the rows given, and which libspng decodes to
// the same pixels. A full disk is reported, not taken for success, with threads and without. The
// threads run under ThreadSanitizer too (label tsan). A deflate piece's bytes depend on its input alone:
// not on what its compressor's state held before, nor on where in memory that state lies.
#include <sys/mman.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "png_deflate.h"
#include "render_png.h"
#include "render_test_support.h"

namespace {

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Checks the chunk sequence (IHDR, IDAT..., IEND, nothing after) and every CRC; returns the IDAT data.
std::vector<uint8_t> checked_image_data(const std::vector<uint8_t> &png, const char *what)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> data;
    EXPECT_TRUE(png.size() >= 8 && std::memcmp(png.data(), signature, 8) == 0) << what;
    std::string order;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t bytes = be32(&png[at]);
        if (at + 12 + bytes > png.size())
            break;
        const std::string type(reinterpret_cast<const char *>(&png[at + 4]), 4);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], 4 + bytes));
        EXPECT_EQ(be32(&png[at + 8 + bytes]), crc) << what << ": the CRC of " << type << " at " << at;
        if (type == "IDAT")
            data.insert(data.end(), png.begin() + static_cast<long>(at + 8),
                        png.begin() + static_cast<long>(at + 8 + bytes));
        if (order.empty() || order.compare(order.size() - 4, 4, type) != 0)
            order += type;
        at += 12 + bytes;
    }
    EXPECT_EQ(at, png.size()) << what << ": bytes after the last whole chunk";
    EXPECT_EQ(order, "IHDRIDATIEND") << what;
    return data;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t> &stream, size_t expected_bytes, const char *what)
{
    std::vector<uint8_t> out(expected_bytes + 1);
    z_stream z = {};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    EXPECT_EQ(status, Z_STREAM_END) << what << ": " << (z.msg != nullptr ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << what << ": bytes after the zlib stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Pixels of `rows` rows: seeded noise (every byte random) or a gentle pattern that compresses well.
std::vector<uint32_t> test_pixels(uint32_t rows, bool noise)
{
    std::vector<uint32_t> pixels(size_t{rows} * RENDER_PNG_WIDTH);
    Xorshift g = xorshift_seed(20261224);
    for (size_t i = 0; i < pixels.size(); i++) {
        const uint32_t x = static_cast<uint32_t>(xorshift_next(&g) >> 32);
        const uint32_t row = static_cast<uint32_t>(i / RENDER_PNG_WIDTH);
        const uint32_t column = static_cast<uint32_t>(i % RENDER_PNG_WIDTH);
        pixels[i] =
            noise ? x & 0xFFFFFF : ((column / 8 + row) & 0xFF) << 16 | ((column * row / 64) & 0xFF) << 8 | (x & 3);
    }
    return pixels;
}

// The pixels as the writer's PNG rows: each row's filter type byte (0), then R, G, B.
std::vector<uint8_t> png_rows(const std::vector<uint32_t> &pixels, uint32_t rows)
{
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < rows; y++) {
        raw.push_back(0);
        for (int x = 0; x < RENDER_PNG_WIDTH; x++) {
            const uint32_t p = pixels[size_t{y} * RENDER_PNG_WIDTH + static_cast<size_t>(x)];
            raw.insert(raw.end(),
                       {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
        }
    }
    return raw;
}

bool write_png(const std::string &path, const std::vector<uint32_t> &pixels, uint32_t rows, int jobs)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    RenderPng png;
    char reason[256];
    bool ok = render_png_begin(&png, file, rows, reason, sizeof reason, jobs);
    for (uint32_t y = 0; ok && y < rows; y++)
        ok = render_png_row(&png, pixels.data() + size_t{y} * RENDER_PNG_WIDTH, reason, sizeof reason);
    render_png_end(&png);
    EXPECT_TRUE(ok) << reason;
    return std::fclose(file) == 0 && ok;
}

TEST(RenderPng, EveryJobCountWritesTheSameValidFile)
{
    TempDir dir;
    const uint32_t C = RENDER_PNG_CHUNK_ROWS;
    struct Case {
        const char *name;
        uint32_t rows;
        bool noise;
    };
    const Case cases[] = {
        {"one row", 1, false},
        {"one chunk but a row", C - 1, true},
        {"one whole chunk", C, false},
        {"a chunk and a row", C + 1, true},
        {"more chunks than slots of 3 threads, the last short", 9 * C + 5, false},
        {"noise over many chunks", 9 * C + 5, true},
    };
    const int jobs[] = {1, 3, RENDER_PNG_JOBS_AUTO, RENDER_PNG_MAX_JOBS};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> pixels = test_pixels(c.rows, c.noise);
        const std::vector<uint8_t> expected_raw = png_rows(pixels, c.rows);
        std::vector<uint8_t> first;
        for (int j : jobs) {
            SCOPED_TRACE("jobs " + std::to_string(j));
            const std::string path = dir / (std::to_string(j) + ".png");
            ASSERT_TRUE(write_png(path, pixels, c.rows, j));
            const std::vector<uint8_t> bytes = file_bytes(path);
            if (first.empty()) {
                first = bytes;
                const std::vector<uint8_t> raw =
                    inflated(checked_image_data(bytes, c.name), expected_raw.size(), c.name);
                EXPECT_TRUE(raw == expected_raw) << "the inflated rows differ from the rows given";
                Picture p;
                ASSERT_TRUE(picture_read(path, &p));
                EXPECT_EQ(p.width, static_cast<uint32_t>(RENDER_PNG_WIDTH));
                EXPECT_EQ(p.height, c.rows);
                EXPECT_EQ(p.bit_depth, 8);
                EXPECT_EQ(p.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
                EXPECT_TRUE(p.pixels == pixels) << "libspng decodes other pixels";
            } else {
                EXPECT_TRUE(bytes == first) << "not the bytes of the first job count";
            }
        }
    }
}

// /dev/full takes no byte: the failure comes back from a row (or the start) with the system's reason.
TEST(RenderPng, AFullDiskIsReported)
{
    const uint32_t rows = 6 * RENDER_PNG_CHUNK_ROWS;
    const std::vector<uint32_t> pixels = test_pixels(rows, true);
    for (int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        FILE *file = std::fopen("/dev/full", "wb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        RenderPng png;
        char reason[256] = "";
        bool ok = render_png_begin(&png, file, rows, reason, sizeof reason, jobs);
        for (uint32_t y = 0; ok && y < rows; y++)
            ok = render_png_row(&png, pixels.data() + size_t{y} * RENDER_PNG_WIDTH, reason, sizeof reason);
        render_png_end(&png);
        std::fclose(file);
        EXPECT_FALSE(ok);
        EXPECT_NE(std::strstr(reason, std::strerror(ENOSPC)), nullptr) << reason;
    }
}

// One deflate piece of input by the state d, with the zlib header and end around it so that zlib can
// check it; empty when the compressor failed.
std::vector<uint8_t> piece_stream(PngDeflate *d, const std::vector<uint8_t> &input)
{
    std::vector<uint8_t> out(PNG_DEFLATE_HEADER_BYTES + png_deflate_bound(input.size()) + PNG_DEFLATE_END_BYTES);
    std::memcpy(out.data(), PNG_DEFLATE_HEADER, PNG_DEFLATE_HEADER_BYTES);
    const int64_t bytes = png_deflate_piece(d, input.data(), input.size(), out.data() + PNG_DEFLATE_HEADER_BYTES,
                                            out.size() - PNG_DEFLATE_HEADER_BYTES - PNG_DEFLATE_END_BYTES);
    if (bytes < 0)
        return {};
    png_deflate_end(png_deflate_adler32(1, input.data(), input.size()), out.data() + PNG_DEFLATE_HEADER_BYTES + bytes);
    out.resize(PNG_DEFLATE_HEADER_BYTES + static_cast<size_t>(bytes) + PNG_DEFLATE_END_BYTES);
    return out;
}

// The pieces a fresh state makes, inflated back to their input; then the same inputs by a state that held
// other things first: bytes left in its memory, every other input compressed just before.
TEST(PngDeflate, APieceDependsOnItsInputAloneNotOnTheStateBefore)
{
    const uint32_t C = RENDER_PNG_CHUNK_ROWS;
    const std::vector<uint8_t> inputs[] = {
        png_rows(test_pixels(C, false), C),
        png_rows(test_pixels(C, true), C),
        png_rows(test_pixels(3, false), 3),
        std::vector<uint8_t>(300, 9),  // matches from the second byte on reach back to the first
        {0},
        {0, 7},
    };
    std::vector<std::vector<uint8_t>> expected;
    for (const std::vector<uint8_t> &input : inputs) {
        PngDeflate *fresh = png_deflate_place(std::calloc(1, png_deflate_state_bytes()));
        expected.push_back(piece_stream(fresh, input));
        png_deflate_free(fresh);
        ASSERT_FALSE(expected.back().empty());
        EXPECT_TRUE(inflated(expected.back(), input.size(), "a piece") == input);
    }
    PngDeflate *d = png_deflate_new();
    for (const int fill : {0x00, 0xFF, 0xA5}) {
        std::memset(static_cast<void *>(d), fill, png_deflate_state_bytes());
        for (size_t i = 0; i < std::size(inputs); i++)
            EXPECT_TRUE(piece_stream(d, inputs[i]) == expected[i]) << "input " << i << " after a fill of " << fill;
    }
    for (size_t before = 0; before < std::size(inputs); before++)
        for (size_t i = 0; i < std::size(inputs); i++) {
            piece_stream(d, inputs[before]);
            EXPECT_TRUE(piece_stream(d, inputs[i]) == expected[i]) << "input " << i << " after input " << before;
        }
    png_deflate_free(d);
}

// Where malloc puts a state changes from run to run, so a compressor that took any bit of its own address
// into its output would make files that differ between runs. The state at the start of 16 consecutive
// 64 KiB blocks, on 4,096 inputs of 64 bytes, each a seeded 3-byte pattern over and over (its first bytes
// come back at the fourth): every piece is the one a state from malloc makes. (igzip 2.30 at level 1,
// from a stream's first byte, gave other bytes for about 1 in 4,000 pairs of a place and an input.)
TEST(PngDeflate, APieceDoesNotDependOnWhereItsStateLies)
{
    constexpr int INPUTS = 4096;
    constexpr size_t INPUT_BYTES = 64;
    std::vector<std::vector<uint8_t>> inputs, expected;
    Xorshift g = xorshift_seed(20261225);
    PngDeflate *d = png_deflate_new();
    for (int i = 0; i < INPUTS; i++) {
        const uint64_t x = xorshift_next(&g);
        std::vector<uint8_t> input(INPUT_BYTES);
        for (size_t k = 0; k < INPUT_BYTES; k++)
            input[k] = static_cast<uint8_t>(x >> (8 * (k % 3)));
        inputs.push_back(input);
        expected.push_back(piece_stream(d, input));
        ASSERT_FALSE(expected.back().empty());
        ASSERT_TRUE(inflated(expected.back(), INPUT_BYTES, "a piece") == input) << "input " << i;
    }
    png_deflate_free(d);

    constexpr size_t BLOCK = size_t{1} << 16;
    constexpr size_t PLACES = 16;
    const size_t span = (PLACES + 1) * BLOCK + png_deflate_state_bytes();
    void *memory = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED) << std::strerror(errno);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + BLOCK - 1) / BLOCK * BLOCK;
    int differing = 0;
    for (size_t place = 0; place < PLACES; place++) {
        PngDeflate *placed = png_deflate_place(reinterpret_cast<void *>(first + place * BLOCK));
        for (int i = 0; i < INPUTS; i++)
            if (piece_stream(placed, inputs[static_cast<size_t>(i)]) != expected[static_cast<size_t>(i)] &&
                differing++ < 3)
                ADD_FAILURE() << "input " << i << ": other bytes with the state at 0x" << std::hex
                              << first + place * BLOCK;
    }
    munmap(memory, span);
    EXPECT_EQ(differing, 0);
}

}  // namespace
