// mdctscope-render against the live path: every row of a 16-bit stereo 44.1 kHz file equals the engine's
// row for the same block (WAV, FLAC and standard input alike), the --window picture equals the raster of
// the whole viewer run on the scripted platform over the same blocks, and the stated conversion rules
// (mono, more channels, 24 and 32-bit, float, other rates) give the rows of the converted samples.
#include "render_test_support.h"

#include "program_state.h"
#include "render_png.h"
#include "scripted_platform.h"
#include "viewer.h"

namespace {

std::string shell_quote(const std::string &s)
{
    return "'" + s + "'";
}

void expect_rows(const Picture &p, const std::vector<uint32_t> &rows, const char *what)
{
    const size_t blocks = rows.size() / RASTER_WIDTH;
    ASSERT_EQ(p.width, 1024u) << what;
    ASSERT_EQ(p.height, blocks) << what;
    EXPECT_EQ(p.bit_depth, 8) << what;
    EXPECT_EQ(p.color_type, SPNG_COLOR_TYPE_TRUECOLOR) << what;  // RGB, no alpha
    for (size_t b = 0; b < blocks; b++)
        ASSERT_EQ(std::memcmp(p.row(static_cast<uint32_t>(b)), rows.data() + b * RASTER_WIDTH, 4 * RASTER_WIDTH), 0)
            << what << ": row " << b << " of " << blocks;
}

// The whole file, every row, the padded last block included; the same samples as FLAC and through
// standard input (a redirected file and a pipe) give the same picture. (libsndfile 1.2 reads FLAC from a
// redirected standard input, not from a pipe.)
TEST(Render, EveryRowIsTheLivePathsRow)
{
    TempDir dir;
    const size_t frames = 600 * BLOCK_FRAMES + 300;
    const std::vector<int16_t> samples = test_signal(frames, 20261223);
    const std::vector<uint32_t> rows = live_rows(samples);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_TRUE(sound_write(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples));

    struct Case {
        const char *name;
        std::string command;
    };
    const std::string program = shell_quote(RENDER_PROGRAM);
    const Case cases[] = {
        {"WAV", program + " -q " + shell_quote(dir / "in.wav") + " " + shell_quote(dir / "wav.png")},
        {"FLAC", program + " -q " + shell_quote(dir / "in.flac") + " " + shell_quote(dir / "flac.png")},
        {"standard input, a file",
         program + " -q - " + shell_quote(dir / "stdin.png") + " < " + shell_quote(dir / "in.wav")},
        {"standard input, a pipe",
         "cat " + shell_quote(dir / "in.wav") + " | " + program + " -q - " + shell_quote(dir / "pipe.png")},
    };
    const char *outputs[] = {"wav.png", "flac.png", "stdin.png", "pipe.png"};
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(std::system(cases[i].command.c_str()), 0) << cases[i].command;
        Picture p;
        ASSERT_TRUE(picture_read(dir / outputs[i], &p));
        expect_rows(p, rows, cases[i].name);
    }
}

std::vector<char> file_bytes(const std::string &path)
{
    std::vector<char> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// The number of compression threads changes nothing: -j 1, -j 3 and the default (one, some and all
// processors) give the same bytes, for a file and for a pipe (through the spool), the live path's rows,
// over several chunks of rows with a short last one; --window gives the same bytes for each too.
TEST(Render, EveryJobCountGivesTheSameFile)
{
    TempDir dir;
    const size_t frames = (5 * RENDER_PNG_CHUNK_ROWS + 17) * BLOCK_FRAMES + 300;
    const std::vector<int16_t> samples = test_signal(frames, 20261224);
    const std::vector<uint32_t> rows = live_rows(samples);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    const std::string program = shell_quote(RENDER_PROGRAM);
    const std::string wav = shell_quote(dir / "in.wav");
    struct Case {
        const char *name;
        std::string before, after;  // the command is before + the -j option + after + OUTPUT
    };
    const Case inputs[] = {
        {"a file", program + " -q ", wav + " "},
        {"a pipe", "cat " + wav + " | " + program + " -q ", "- "},
        {"--window", program + " -q --window ", wav + " "},
    };
    for (const Case &input : inputs) {
        SCOPED_TRACE(input.name);
        std::vector<char> first;
        for (const char *jobs : {"-j 1 ", "-j 3 ", ""}) {
            SCOPED_TRACE(jobs);
            const std::string out = dir / "out.png";
            const std::string command = input.before + jobs + input.after + shell_quote(out);
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const std::vector<char> bytes = file_bytes(out);
            ASSERT_FALSE(bytes.empty());
            if (!first.empty()) {
                EXPECT_TRUE(bytes == first) << "not the bytes of -j 1";
                continue;
            }
            first = bytes;
            Picture p;
            ASSERT_TRUE(picture_read(out, &p));
            if (std::string(input.name) != "--window")
                expect_rows(p, rows, input.name);
            else
                EXPECT_EQ(p.height, static_cast<uint32_t>(RASTER_HEIGHT));
        }
    }
}

// The same bytes on processors of other generations: ISA-L and the engine pick their code at run time
// (AVX-512 or AVX2 here), and qemu's x86-64 emulator runs the same program as a Nehalem (SSE4.2: ISA-L's
// SSE code, the engine's scalar path) and as a Haswell (AVX2).
TEST(Render, OtherProcessorsGiveTheSameFile)
{
    if (RENDER_SANITIZED)
        GTEST_SKIP() << "a sanitizer's run-time does not run under qemu-x86_64";
    if (std::system("command -v qemu-x86_64 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no qemu-x86_64 (Debian: qemu-user)";
    TempDir dir;
    const std::vector<int16_t> samples = test_signal((2 * RENDER_PNG_CHUNK_ROWS + 9) * BLOCK_FRAMES, 20261225);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_EQ(run_render({"-q", dir / "in.wav", dir / "native.png"}), 0);
    const std::vector<char> native = file_bytes(dir / "native.png");
    ASSERT_FALSE(native.empty());
    for (const char *cpu : {"Nehalem", "Haswell-v4"}) {
        SCOPED_TRACE(cpu);
        const std::string out = dir / (std::string(cpu) + ".png");
        const std::string command = std::string("qemu-x86_64 -cpu ") + cpu + " " + shell_quote(RENDER_PROGRAM) +
                                    " -q " + shell_quote(dir / "in.wav") + " " + shell_quote(out) + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(file_bytes(out) == native) << "not the bytes of the native run";
    }
}

// The scripted device hands out the file's frames, then silence, as SDL's disk driver does.
void fill_from_samples(void *context, int64_t, int64_t first_frame, uint8_t *data, uint32_t byte_count)
{
    const std::vector<int16_t> &s = *static_cast<const std::vector<int16_t> *>(context);
    for (uint32_t i = 0; i < byte_count / 2; i++) {
        const size_t at = static_cast<size_t>(first_frame) * 2 + i;
        const uint16_t v = static_cast<uint16_t>(at < s.size() ? s[at] : 0);
        data[2 * i] = static_cast<uint8_t>(v & 0xFF);
        data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// --window against the whole viewer on the scripted platform: the viewer takes the file's blocks one per
// timer message and a key ends it after the last one (23 ms timer, a block every 23.2 ms: the last block
// is taken within 23 ms of its end, the next one is not yet there). Its raster, newest row on top, is
// the picture; rows it never wrote are black (a new DIB here is all zero).
TEST(Render, WindowIsTheScriptedViewersRaster)
{
    struct Case {
        const char *name;
        size_t frames;
    };
    const Case cases[] = {
        {"100 blocks: the rows below them black", 100 * BLOCK_FRAMES},
        {"700 blocks and a partial one: the window full", 700 * BLOCK_FRAMES + 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<int16_t> samples = test_signal(c.frames, 7);
        ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
        ASSERT_EQ(run_render({"-q", "--window", dir / "in.wav", dir / "window.png"}), 0);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "window.png", &p));
        ASSERT_EQ(p.width, 1024u);
        ASSERT_EQ(p.height, 512u);

        const int64_t blocks = static_cast<int64_t>((c.frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES);
        ScriptedConfig config = scripted_default_config();
        config.fill = fill_from_samples;
        config.fill_context = &samples;
        config.dib_first_pixel = 0;
        scripted_reset(&config);
        viewer_reset_program_state();
        scripted_key_down(scripted_block_end(blocks - 1) + scripted_ms(23.1), 'A');
        testing::internal::CaptureStdout();
        EXPECT_EQ(viewer_main(), VIEWER_EXIT_OK);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(scripted_device_stats().blocks_handed_back, blocks) << "the viewer took other blocks";
        for (uint32_t y = 0; y < 512; y++)
            ASSERT_EQ(
                std::memcmp(p.row(y), scripted_dib_pixels() + (RASTER_HEIGHT - 1 - y) * RASTER_WIDTH, 4 * RASTER_WIDTH),
                0)
                << "row " << y << " from the top";
        // Not vacuous: the newest row holds the last block, the black rows are where no block was.
        const std::vector<uint32_t> rows = live_rows(samples);
        EXPECT_EQ(std::memcmp(p.row(0), rows.data() + (blocks - 1) * RASTER_WIDTH, 4 * RASTER_WIDTH), 0);
        if (blocks < 512) {
            for (uint32_t x = 0; x < 1024; x++)
                ASSERT_EQ(p.row(511)[x], 0u);
        }
    }
}

// round-half-even(v / 2^shift), clamped to 16 bits: the stated rule for integer samples, in integers.
int16_t half_even(int64_t v, int shift)
{
    const int64_t unit = int64_t{1} << shift;
    int64_t q = v >> shift;          // floor
    const int64_t r = v - q * unit;  // 0 ... unit - 1
    if (2 * r > unit || (2 * r == unit && (q & 1) != 0))
        q++;
    return static_cast<int16_t>(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

// Each conversion rule: the file's samples, and the stereo 16-bit samples the rule makes of them; the
// picture must be the live path's picture of the latter, exactly.
TEST(Render, ConversionRules)
{
    const size_t frames = 20 * BLOCK_FRAMES + 100;
    const std::vector<int16_t> base = test_signal(frames, 99);
    Xorshift jitter_state = xorshift_seed(12345);
    auto jitter = [&jitter_state]() { return static_cast<uint32_t>(xorshift_next(&jitter_state) >> 32); };

    struct Case {
        const char *name;
        std::string file;
        bool ok;
        std::vector<int16_t> expected;
    };
    TempDir dir;
    std::vector<Case> cases;

    {  // mono: the one channel on both sides
        std::vector<int16_t> mono(frames), expected(2 * frames);
        for (size_t i = 0; i < frames; i++)
            mono[i] = expected[2 * i] = expected[2 * i + 1] = base[2 * i];
        cases.push_back({"mono", dir / "mono.wav",
                         sound_write(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, mono), expected});
    }
    {  // three channels: the first two
        std::vector<int16_t> three(3 * frames), expected(2 * frames);
        for (size_t i = 0; i < frames; i++) {
            three[3 * i] = expected[2 * i] = base[2 * i];
            three[3 * i + 1] = expected[2 * i + 1] = base[2 * i + 1];
            three[3 * i + 2] = static_cast<int16_t>(jitter());
        }
        cases.push_back({"three channels", dir / "three.wav",
                         sound_write(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, three), expected});
    }
    // 24 and 32-bit: the sample over 2^8 or 2^16, ties to even; the extremes and ties first.
    for (int bits : {24, 32}) {
        const int shift = bits - 16;
        const int64_t top = (int64_t{1} << (bits - 1)) - 1;
        const int64_t specials[] = {128 << (shift - 8),
                                    384 << (shift - 8),
                                    -(128 << (shift - 8)),
                                    640 << (shift - 8),
                                    -(384 << (shift - 8)),
                                    top,
                                    -top - 1,
                                    1,
                                    -1};
        std::vector<int> data(2 * frames);  // sf_writef_int: the 32-bit value, the low bits dropped for 24
        std::vector<int16_t> expected(2 * frames);
        for (size_t i = 0; i < 2 * frames; i++) {
            const int64_t v =
                i < std::size(specials) ? specials[i] : base[i] * (int64_t{1} << shift) + (jitter() & (top >> 15));
            data[i] = static_cast<int>(v * (int64_t{1} << (32 - bits)));
            expected[i] = half_even(v, shift);
        }
        const std::string name = dir / (std::to_string(bits) + ".wav");
        const int format = SF_FORMAT_WAV | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32);
        cases.push_back({bits == 24 ? "24-bit" : "32-bit", name, sound_write(name, format, 2, 44100, data), expected});
    }
    {  // float: x * 32768 to nearest, ties to even, clamped; NaN 0. Values k / 65536 are exact in float.
        const double specials[] = {0.5 / 32768, 1.5 / 32768, 2.5 / 32768, -0.5 / 32768,    -1.5 / 32768, 1.0,
                                   1.5,         -1.0,        -2.0,        32767.5 / 32768, std::nan("")};
        const int16_t special_expected[] = {0, 2, 2, 0, -2, 32767, 32767, -32768, -32768, 32767, 0};
        std::vector<double> data(2 * frames);
        std::vector<int16_t> expected(2 * frames);
        for (size_t i = 0; i < 2 * frames; i++) {
            if (i < std::size(specials)) {
                data[i] = specials[i];
                expected[i] = special_expected[i];
            } else {
                const int64_t k = base[i] * int64_t{2} + (jitter() & 1);  // x = k / 65536
                data[i] = static_cast<double>(k) / 65536.0;
                expected[i] = half_even(k, 1);
            }
        }
        cases.push_back({"float", dir / "float.wav",
                         sound_write(dir / "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, data), expected});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.ok) << "cannot write the file";
        ASSERT_EQ(run_render({"-q", c.file, dir / "out.png"}), 0);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "out.png", &p));
        expect_rows(p, live_rows(c.expected), c.name);
    }
}

// Other rates go through the resampler: not bit-exact, but the length is ceil(frames * 44100 / rate)
// frames, and tones at the frequencies of MDCT indices 93 (left) and 342 (right) land in those columns.
// The tones are quiet (8 steps: below the colour limit), so that their columns do not saturate.
TEST(Render, ResampledTonesLandInTheirColumns)
{
    for (int rate : {48000, 22050, 96000}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        TempDir dir;
        const size_t frames = static_cast<size_t>(rate) * 3;
        std::vector<int16_t> s(2 * frames);
        for (size_t i = 0; i < frames; i++) {
            const double t = static_cast<double>(i) / rate;
            s[2 * i] = static_cast<int16_t>(std::lrint(8 * std::sin(2 * M_PI * 93.5 * 44100.0 / 2048.0 * t)));
            s[2 * i + 1] = static_cast<int16_t>(std::lrint(8 * std::sin(2 * M_PI * 342.5 * 44100.0 / 2048.0 * t)));
        }
        ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, s));
        ASSERT_EQ(run_render({"-q", dir / "in.wav", dir / "out.png"}), 0);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "out.png", &p));
        const uint64_t out_frames = (frames * 44100 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate);
        ASSERT_EQ(p.height, (out_frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES);
        std::vector<long> red(1024), green(1024);
        for (uint32_t y = 4; y + 4 < p.height; y++)
            for (uint32_t k = 0; k < 1024; k++) {
                red[k] += p.row(y)[k] >> 16 & 0xFF;
                green[k] += p.row(y)[k] >> 8 & 0xFF;
            }
        const auto brightest = [](const std::vector<long> &v) {
            return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
        };
        EXPECT_EQ(brightest(red), 93);
        EXPECT_EQ(brightest(green), 342);
        // Away from the tones the resampler leaves next to nothing.
        EXPECT_LT(red[600], red[93] / 100);
        EXPECT_LT(green[600], green[342] / 100);
    }
}

// Lossy formats libsndfile writes itself (MP3 through LAME, Ogg Vorbis, Opus at 48 kHz): rendered whole
// (the picture has as many rows as libsndfile decodes frames; an MP3 file's announced length is only an
// estimate), the tones in their columns.
TEST(Render, LossyFormatsRenderWhole)
{
    struct Case {
        const char *name;
        const char *file;
        int format;
        int rate;
    };
    const Case cases[] = {
        {"MP3", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
        {"Ogg Vorbis", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"Opus", "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Written as doubles: libsndfile 1.2.0's MP3 writer turns 16-bit input into noise.
        const size_t frames = static_cast<size_t>(c.rate) * 4;
        std::vector<double> s(2 * frames);
        for (size_t i = 0; i < frames; i++) {
            const double t = static_cast<double>(i) / c.rate;
            s[2 * i] = 0.01 * std::sin(2 * M_PI * 93.5 * 44100.0 / 2048.0 * t);
            s[2 * i + 1] = 0.01 * std::sin(2 * M_PI * 342.5 * 44100.0 / 2048.0 * t);
        }
        const std::string in = dir / c.file;
        ASSERT_TRUE(sound_write(in, c.format, 2, c.rate, s));
        // What libsndfile decodes of it.
        SF_INFO info = {};
        SNDFILE *f = sf_open(in.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<short> chunk(2 * 4096);
        int64_t decoded = 0;
        for (sf_count_t n; (n = sf_readf_short(f, chunk.data(), 4096)) > 0;)
            decoded += n;
        sf_close(f);
        ASSERT_EQ(run_render({"-q", in, dir / "out.png"}), 0);
        Picture p;
        ASSERT_TRUE(picture_read(dir / "out.png", &p));
        const int64_t out_frames = (decoded * 44100 + c.rate - 1) / c.rate;
        EXPECT_EQ(p.height, static_cast<uint32_t>((out_frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES));
        // Summed over the rows away from the ends: bright at the tones' columns, dark far from them.
        std::vector<long> red(1024), green(1024);
        for (uint32_t y = 8; y + 8 < p.height; y++)
            for (uint32_t k = 0; k < 1024; k++) {
                red[k] += p.row(y)[k] >> 16 & 0xFF;
                green[k] += p.row(y)[k] >> 8 & 0xFF;
            }
        const long rows = static_cast<long>(p.height) - 16;
        EXPECT_GT(red[93], 200 * rows) << "left tone";
        EXPECT_GT(green[342], 200 * rows) << "right tone";
        for (int k : {20, 200, 342, 600, 1000})  // not column 0: the input bias alone gives it level 5
            EXPECT_LT(red[k], 5 * rows) << "red at " << k;
        for (int k : {20, 93, 250, 450, 600, 1000})
            EXPECT_LT(green[k], 5 * rows) << "green at " << k;
    }
}

}  // namespace
