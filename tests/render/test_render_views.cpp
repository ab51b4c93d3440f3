// mdctscope-render's other views against its own whole-file picture: --scale db and --frequency log give
// the live path's coefficients through the colour map; --overview rows are the maxima of the whole
// picture's groups of rows; --split pages concatenate to the whole picture. From a file and from a pipe
// (length unknown); and the bad values of each new option.
#include <sys/stat.h>

#include "colour.h"
#include "render_pages.h"
#include "render_test_support.h"
#include "render_text.h"
#include "test_random.h"

namespace {

// Puts a path in single quotes for the shell, so spaces and the like in a folder's name stay one
// argument. Nothing is escaped inside, so s must not itself hold a single quote.
std::string q(const std::string &s)
{
    return "'" + s + "'";
}

// Runs a shell command and gives its exit status, or -1 when it did not end by exiting. The
// redirection is appended at the end, so in "cat ... | program ..." it silences the program alone,
// and the status is also that of the pipeline's last command. Tests that read the messages call
// std::system themselves.
int run(const std::string &command)
{
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True for whatever stat can reach, a folder as well as a file; a stat that fails for another
// reason also reads as absent.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The test signal with a click: one block of full-scale noise in a quiet stretch, which every view must
// show (the overview's maxima keep it).
std::vector<int16_t> signal_with_click(size_t frames)
{
    std::vector<int16_t> s = test_signal(frames, 1919);
    Xorshift g = xorshift_seed(5);
    // The noise overwrites block 200, so frames must be at least 201 * BLOCK_FRAMES, or these
    // writes go past the end of the vector. The callers ask for 300 blocks or more.
    for (size_t i = 0; i < BLOCK_FRAMES; i++) {
        // One draw serves both channels: its low 16 bits are the left sample, the next 16 the
        // right.
        const uint64_t x = xorshift_next(&g);
        s[2 * (200 * BLOCK_FRAMES + i)] = static_cast<int16_t>(x);
        s[2 * (200 * BLOCK_FRAMES + i) + 1] = static_cast<int16_t>(x >> 16);
    }
    return s;
}

// The expected rows are computed here, not read from another picture: the samples go block by
// block through mdct_stereo_frame, the coefficients through colour_map_row with the case's
// parameters, and each row must equal the PNG's byte for byte.
TEST(RenderViews, ScalesAndAxesAreTheColourMapOfTheLivePath)
{
    TempDir dir;
    const std::vector<int16_t> samples = signal_with_click(300 * BLOCK_FRAMES + 77);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    struct Case {
        const char *options;
        ColourParams params;
    };
    // The last two parameters are hundredths of a dB: --top -12.5 is -1250 and --range 60 is 6000.
    // Cases without these options expect 0 and 10000, so a change of the program's defaults must
    // be made here too.
    const Case cases[] = {
        {"--scale db", {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, 0, 10000}},
        {"--scale db --top -12.5 --range 60", {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, -1250, 6000}},
        {"--frequency log", {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LOG, 0, 10000}},
        {"--frequency log --scale db --range 80", {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LOG, 0, 8000}},
        {"--scale linear --frequency linear", {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, 0, 10000}},
    };
    static ColourMap map;
    static MdctState state;
    build_tables();
    engine_paths_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(run(q(RENDER_PROGRAM) + " -q " + c.options + " " + q(dir / "in.wav") + " " + q(dir / "out.png")), 0);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "out.png", &p));
        ASSERT_EQ(colour_map_init(&map, &c.params), 0);
        // The transform carries state from one block to the next. Without a fresh start here, the
        // first row of a case would depend on the last block of the case before.
        state = MdctState{};
        // Rounded up: 300 full blocks and 77 frames make 301 rows.
        const size_t blocks = (samples.size() / 2 + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
        ASSERT_EQ(p.height, blocks);
        ASSERT_EQ(p.width, 1024u);
        int16_t block[2 * BLOCK_FRAMES];
        uint32_t row[COLOUR_COLUMNS];
        for (size_t b = 0; b < blocks; b++) {
            for (size_t i = 0; i < 2 * BLOCK_FRAMES; i++) {
                const size_t at = b * 2 * BLOCK_FRAMES + i;
                // Frames past the end are zeros, as in the program's padded last block; here that
                // is all but 77 frames of block 300.
                block[i] = at < samples.size() ? samples[at] : 0;
            }
            // Must run once for each block and in order, since the state left by block b goes into
            // block b + 1.
            mdct_stereo_frame(&state, block);
            colour_map_row(&map, state.coeffs[0], state.coeffs[1], row);
            ASSERT_EQ(std::memcmp(p.row(static_cast<uint32_t>(b)), row, sizeof row), 0) << "row " << b;
        }
    }
}

// The program's overview is checked against maxima worked out here from its own whole picture,
// which is made with the same --scale db so that the pixels can be compared.
TEST(RenderViews, OverviewRowsAreTheMaximaOfTheWholePicturesRows)
{
    TempDir dir;
    const std::vector<int16_t> samples = signal_with_click(1000 * BLOCK_FRAMES + 5);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_EQ(run(q(RENDER_PROGRAM) + " -q --scale db " + q(dir / "in.wav") + " " + q(dir / "whole.png")), 0);
    Picture whole;
    ASSERT_TRUE(picture_read(dir / "whole.png", &whole));
    const int64_t blocks = whole.height;
    ASSERT_EQ(blocks, 1001);
    for (const bool pipe : {false, true}) {
        // ROWS: one row; a prime; one over a power of two; the exact count; more rows than blocks.
        for (int64_t rows : {1, 7, 100, 129, 500, 1001, 5000}) {
            SCOPED_TRACE(testing::Message() << (pipe ? "a pipe" : "a file") << ", --overview " << rows);
            const std::string options = " -q --scale db --overview " + std::to_string(rows) + " ";
            const std::string command =
                pipe ? "cat " + q(dir / "in.wav") + " | " + q(RENDER_PROGRAM) + options + "- " + q(dir / "ov.png")
                     : q(RENDER_PROGRAM) + options + q(dir / "in.wav") + " " + q(dir / "ov.png");
            ASSERT_EQ(run(command), 0) << command;
            Picture ov;
            ASSERT_TRUE(picture_read(dir / "ov.png", &ov));
            // A file: g = ceil(blocks / ROWS). A pipe (length unknown until the end): the smallest power
            // of two g with ceil(blocks / g) <= ROWS.
            int64_t g = (blocks + rows - 1) / rows;
            // With 1,001 blocks and ROWS 100, a file has g = 11 and 91 rows, while a pipe tries 1,
            // 2, 4 and 8 (126 rows, too many) and stops at 16 with 63 rows. ROWS 500 is the near
            // miss: g = 2 gives 501 rows, so a pipe goes on to 4.
            if (pipe)
                for (g = 1; (blocks + g - 1) / g > rows; g *= 2) {
                }
            // Rounded up, as the last group may be short. With ROWS 5000 g is 1, so the overview
            // has 1,001 rows and is not stretched.
            ASSERT_EQ(ov.height, static_cast<uint32_t>((blocks + g - 1) / g));
            for (uint32_t j = 0; j < ov.height; j++) {
                for (int x = 0; x < 1024; x++) {
                    uint32_t want = 0;
                    // The second bound cuts the last group at the end of the picture: with g = 16,
                    // row 62 covers only blocks 992 to 1,000.
                    for (int64_t b = j * g; b < (j + 1) * g && b < blocks; b++) {
                        const uint32_t v = whole.row(static_cast<uint32_t>(b))[x];
                        // The maximum is taken for each byte of the pixel by itself, so the result
                        // can mix several rows: 0x102030 and 0x300510 give 0x302030. Both sides
                        // keep the byte in its place, so they compare without shifting; the mask
                        // becomes 0 after the fourth byte and ends the loop.
                        for (uint32_t mask = 0xFF; mask != 0; mask <<= 8)
                            want = (want & ~mask) | std::max(want & mask, v & mask);
                    }
                    ASSERT_EQ(ov.row(j)[x], want) << "row " << j << " column " << x;
                }
            }
        }
    }
}

TEST(RenderViews, PagesConcatenateToTheWholePicture)
{
    TempDir dir;
    // Exactly 700 blocks with no padded tail, which the page counts below rely on.
    const std::vector<int16_t> samples = signal_with_click(700 * BLOCK_FRAMES);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_EQ(run(q(RENDER_PROGRAM) + " -q --frequency log " + q(dir / "in.wav") + " " + q(dir / "whole.png")), 0);
    Picture whole;
    ASSERT_TRUE(picture_read(dir / "whole.png", &whole));
    for (const bool pipe : {false, true}) {
        // More rows than the picture has, exactly as many, one fewer (a second page of a single
        // row), an uneven division (256, 256 and 188 rows), and one row a page.
        for (int64_t rows : {1000, 700, 699, 256, 1}) {
            if (rows == 1 && pipe)
                continue;  // 700 one-row pages once is enough
            SCOPED_TRACE(testing::Message() << (pipe ? "a pipe" : "a file") << ", --split " << rows);
            // The name differs for each case because the folder is shared: a page left by an
            // earlier case would otherwise fail the check that nothing follows the last page.
            const std::string out = dir / ("day" + std::to_string(rows) + (pipe ? "p" : "f") + ".png");
            const std::string options = " -q --frequency log --split " + std::to_string(rows) + " ";
            const std::string command =
                pipe ? "cat " + q(dir / "in.wav") + " | " + q(RENDER_PROGRAM) + options + "- " + q(out)
                     : q(RENDER_PROGRAM) + options + q(dir / "in.wav") + " " + q(out);
            ASSERT_EQ(run(command), 0) << command;
            EXPECT_FALSE(exists(out)) << "no picture under OUTPUT's own name";
            const int64_t pages = (700 + rows - 1) / rows;
            uint32_t y = 0;
            // Goes one page beyond the last, to see that no further file was written.
            for (int64_t page = 1; page <= pages + 1; page++) {
                char number[16];
                std::snprintf(number, sizeof number, "-%04lld.png", static_cast<long long>(page));
                // The last four characters of out are its ".png"; the number goes in before them.
                const std::string path = out.substr(0, out.size() - 4) + number;
                if (page == pages + 1) {
                    EXPECT_FALSE(exists(path)) << path;
                    break;
                }
                Picture p;
                ASSERT_TRUE(picture_read(path, &p)) << path;
                // The last page holds what remains: for 256 rows, page 3 has 700 - 512 = 188.
                ASSERT_EQ(p.height, static_cast<uint32_t>(std::min<int64_t>(rows, 700 - (page - 1) * rows)));
                // y is not reset between pages, so it is the row of the whole picture that row r
                // of this page must equal.
                for (uint32_t r = 0; r < p.height; r++, y++)
                    ASSERT_EQ(std::memcmp(p.row(r), whole.row(y), 4096), 0) << "page " << page << " row " << r;
            }
            // The pages together hold the whole picture, with no row missing at the end.
            EXPECT_EQ(y, 700u);
        }
    }
}

// --axes: the picture without it sits inside the frame at (64, 66), pixel for pixel, for every view; the
// frame is as wide as the raster and its margins, and as tall as the rows and the header and footer.
TEST(RenderViews, AxesHoldThePlainPictureAtAFixedOffset)
{
    TempDir dir;
    const std::vector<int16_t> samples = signal_with_click(900 * BLOCK_FRAMES + 3);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    struct Case {
        const char *options;
        bool pipe;
        const char *page;  // the page file to compare, or "" for OUTPUT itself
    };
    // The input has 901 rows, so page 2 of 256 is a full one and page 4 is the short last one with
    // 133 rows.
    const Case cases[] = {
        {"", false, ""},
        {"--scale db", false, ""},
        {"--scale db --range 60 --frequency log", false, ""},
        {"--window", false, ""},
        {"--overview 64 --scale db", false, ""},
        {"--overview 100", true, ""},
        {"--split 256 --scale db", false, "-0002"},
        {"--split 256", true, "-0004"},
        {"--scale db", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << (c.pipe ? " (a pipe)" : ""));
        Picture plain, framed;
        // Both pictures come from the same options and the same input; -a is the only difference.
        for (const bool axes : {false, true}) {
            const std::string out = dir / (axes ? "framed.png" : "plain.png");
            const std::string options = std::string(" -q ") + (axes ? "-a " : "") + c.options + " ";
            const std::string command =
                c.pipe ? "cat " + q(dir / "in.wav") + " | " + q(RENDER_PROGRAM) + options + "- " + q(out)
                       : q(RENDER_PROGRAM) + options + q(dir / "in.wav") + " " + q(out);
            ASSERT_EQ(run(command), 0) << command;
            // With an empty page this is out again; otherwise it is the name of that page's file.
            const std::string file = out.substr(0, out.size() - 4) + c.page + ".png";
            ASSERT_TRUE(picture_read(file, axes ? &framed : &plain)) << file;
        }
        ASSERT_EQ(framed.width, 64u + 1024u + 16u);
        ASSERT_EQ(framed.height, plain.height + 66u + 28u);
        for (uint32_t y = 0; y < plain.height; y++)
            ASSERT_EQ(std::memcmp(framed.row(y + 66) + 64, plain.row(y), 4096), 0) << "row " << y;
        // The frame has text and ticks: in the header, the footer and the time margin, pixels of other
        // colours than the background.
        int header = 0, footer = 0, margin = 0;
        // Each comparison adds 0 or 1, so these are counts of pixels that are not background.
        for (uint32_t x = 0; x < framed.width; x++) {
            for (uint32_t y = 0; y < 66; y++)
                header += framed.row(y)[x] != 0x202020;
            for (uint32_t y = framed.height - 28; y < framed.height; y++)
                footer += framed.row(y)[x] != 0x202020;
        }
        // Only the 64 columns left of the raster, between header and footer; the raster's own
        // pixels would make the count meaningless.
        for (uint32_t y = 66; y < framed.height - 28; y++)
            for (uint32_t x = 0; x < 64; x++)
                margin += framed.row(y)[x] != 0x202020;
        EXPECT_GT(header, 2000);
        EXPECT_GT(footer, 500);
        EXPECT_GT(margin, 100);
    }
}

// Page names: the number before the extension of the file name, never in a folder's name.
TEST(RenderViews, PageNames)
{
    struct Case {
        const char *output;
        int64_t page;
        const char *path;
    };
    // Only a dot inside the file name, and not its first character, starts an extension: the dot
    // of "a.dir" is passed over, and ".png" gets its number at the end. Four digits are a minimum,
    // so page 12345 is written in full.
    const Case cases[] = {
        {"day.png", 1, "day-0001.png"},
        {"day.png", 12345, "day-12345.png"},
        {"out/day.v2.png", 7, "out/day.v2-0007.png"},
        {"a.dir/day", 3, "a.dir/day-0003"},
        {".png", 2, ".png-0002"},
        {"/tmp/x/.hidden.png", 1, "/tmp/x/.hidden-0001.png"},
    };
    for (const Case &c : cases) {
        char path[64];
        ASSERT_TRUE(render_page_path(path, sizeof path, c.output, c.page)) << c.output;
        EXPECT_STREQ(path, c.path);
    }
    // "day-0001.png" needs 13 bytes with its terminator; in 8 the call must report failure.
    char small[8];
    EXPECT_FALSE(render_page_path(small, sizeof small, "day.png", 1));
}

TEST(RenderViews, BadValuesNameTheOptionAndWriteNothing)
{
    TempDir dir;
    // A valid input, so that the option is the only reason to fail.
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, test_signal(5000, 1)));
    struct Case {
        const char *options;
        const char *message;  // part of the message on standard error
    };
    // Several values lie just outside a limit: 200.01 for --range, 60.01 for --top, and
    // 2147483648, one more than a signed 32-bit integer holds. Others are malformed (12x, 1e1, an
    // empty value) or clash with another option.
    const Case cases[] = {
        {"--scale loud", "--scale: 'loud'"},
        {"--scale DB", "--scale: 'DB'"},
        {"--scale db --range 0", "--range: '0'"},
        {"--scale db --range -10", "--range: '-10'"},
        {"--scale db --range 200.01", "--range: '200.01'"},
        {"--scale db --top 60.01", "--top: '60.01'"},
        {"--scale db --top 1e1", "--top: '1e1'"},
        {"--scale db --top=", "--top: ''"},
        {"--top -20", "--top needs --scale db"},
        {"--range 50 --scale linear", "--range needs --scale db"},
        {"--frequency mel", "--frequency: 'mel'"},
        {"--split 0", "--split: '0'"},
        {"--split many", "--split: 'many'"},
        {"--split -5", "--split: '-5'"},
        {"--overview 0", "--overview: '0'"},
        {"--overview 2147483648", "--overview: '2147483648'"},
        {"--overview 12x", "--overview: '12x'"},
        {"--split 10 --overview 10", "--split and --overview exclude each other"},
        {"--window --overview 10", "--overview and --window exclude each other"},
        {"-w --split 10", "--split and --window exclude each other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string err = dir / "err.txt";
        const std::string command =
            q(RENDER_PROGRAM) + " " + c.options + " " + q(dir / "in.wav") + " " + q(dir / "out.png") + " 2>" + q(err);
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        FILE *f = std::fopen(err.c_str(), "r");
        ASSERT_NE(f, nullptr);
        // Zeroed and filled to one byte less than its size, so the text is always terminated for
        // strstr.
        char text[1024] = {};
        (void)std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        EXPECT_NE(std::strstr(text, c.message), nullptr) << text;
        EXPECT_FALSE(exists(dir / "out.png"));
        // For the --split cases a picture would appear under the first page's name instead.
        EXPECT_FALSE(exists(dir / "out-0001.png"));
    }
}

// Over 16,000 rows with neither --split nor --overview: the picture is written, and one line says how
// to get something a viewer opens. 16,001 blocks of silence as FLAC (a few kB).
TEST(RenderViews, TallPictureHint)
{
    TempDir dir;
    // The two inputs stand on either side of the limit: 16,001 rows bring the hint, exactly 16,000
    // do not.
    ASSERT_TRUE(sound_write(dir / "long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                            std::vector<int16_t>(2 * 16001 * BLOCK_FRAMES, 0)));
    ASSERT_TRUE(sound_write(dir / "short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                            std::vector<int16_t>(2 * 16000 * BLOCK_FRAMES, 0)));
    struct Case {
        const char *input;
        const char *options;
        bool hint;
    };
    const Case cases[] = {
        {"long.flac", "", true},
        {"short.flac", "", false},
        {"long.flac", "--overview 2000", false},
        {"long.flac", "--split 16000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.options);
        const std::string err = dir / "err.txt";
        const std::string command =
            q(RENDER_PROGRAM) + " -q " + c.options + " " + q(dir / c.input) + " " + q(dir / "out.png") + " 2>" + q(err);
        ASSERT_EQ(std::system(command.c_str()), 0);
        FILE *f = std::fopen(err.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        if (c.hint) {
            EXPECT_NE(std::strstr(text, "16001 rows"), nullptr) << text;
            EXPECT_NE(std::strstr(text, "--split ROWS"), nullptr) << text;
            EXPECT_NE(std::strstr(text, "--overview ROWS"), nullptr) << text;
            // The first newline is the last byte, so the message is a single, complete line.
            EXPECT_EQ(std::strchr(text, '\n'), text + n - 1) << "one line";
        } else {
            EXPECT_EQ(n, 0u) << text;
        }
    }
}

// The glyphs kept at start draw and measure as FreeType's own loads do: every printable character, and
// text mixing them with others, clipped at the canvas's edges, against the same font with nothing kept.
TEST(RenderViews, KeptGlyphsDrawAsFreeTypeDoes)
{
    static RenderFont kept, loaded;
    RenderError error;
    ASSERT_TRUE(render_font_open(&kept, &error)) << error.reason;
    ASSERT_TRUE(render_font_open(&loaded, &error)) << error.reason;
    // Clearing the flag in this font alone sends its drawing through FreeType's loads, while the
    // other uses its kept glyphs.
    for (RenderGlyph &g : loaded.glyphs)
        g.kept = 0;
    // The extra element stays 0 and ends the string.
    char ascii[RENDER_GLYPH_COUNT + 1] = {};
    for (uint32_t i = 0; i < RENDER_GLYPH_COUNT; i++)
        ascii[i] = static_cast<char>(RENDER_GLYPH_FIRST + i);
    // The second case starts left of and above the canvas, to clip there; the third has two
    // characters outside ASCII, written as UTF-8 bytes.
    const struct {
        const char *text;
        int x, y;
    } cases[] = {{ascii, 3, 2}, {ascii, -40, -5}, {"0:59:59 caf\xc3\xa9 \xc2\xb5s", 10, 20}, {"8,160 dB", 380, 9}};
    constexpr int W = 400, H = 30;
    static uint32_t a[W * H], b[W * H];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The background varies from pixel to pixel (0x202020 to 0x202026), so a glyph blended
        // with the wrong pixel's background can show as a difference.
        for (int i = 0; i < W * H; i++)
            a[i] = b[i] = 0x202020u + static_cast<uint32_t>(i % 7);
        render_text_draw(&kept, a, W, H, c.x, c.y, c.text, 0xE8E8E8);
        render_text_draw(&loaded, b, W, H, c.x, c.y, c.text, 0xE8E8E8);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
        EXPECT_EQ(render_text_width(&kept, c.text), render_text_width(&loaded, c.text));
        // Two untouched canvases would also compare equal, so pixels that differ from the
        // background are counted.
        int drawn = 0;  // every case draws something
        for (int i = 0; i < W * H; i++)
            drawn += a[i] != 0x202020u + static_cast<uint32_t>(i % 7);
        EXPECT_GT(drawn, 40);
    }
    render_font_close(&kept);
    render_font_close(&loaded);
}

}  // namespace
