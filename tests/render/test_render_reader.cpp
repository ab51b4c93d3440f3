// The reading thread (render_reader.h) against the plain block reader: for each file, the blocks read
// ahead on the thread are the blocks render_input_block gives one by one, in the same order, with the same
// frames, the same end, the same failure in the same place (a FLAC file cut inside a frame) and the
// same counts in the input afterwards, whether the consumer keeps up (the thread waits on an empty ring)
// or pauses (the thread waits on a full one); a limit is kept; a consumer that stops early with the ring
// full stops the thread. Then the program: every range, view and output kind reads through the thread
// to the same files, messages and status as with one thread (which reads without one). Under
// ThreadSanitizer too (label tsan).
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render_reader.h"
#include "render_source.h"
#include "render_test_support.h"

namespace {

struct Reading {
    std::vector<int> frames;  // each call's answer, the last one 0 or -1
    std::vector<int16_t> samples;
    std::string failure;
    int64_t frames_in, frames_out;
    bool input_done;
};

// The blocks of path through the reader, at most `calls` calls (-1: until it gives 0 or -1). As the
// program does, the libraries are held every 32 blocks; a pausing consumer sleeps after its first block
// and after its 300th, long enough for the thread to fill the ring.
Reading read_all(const std::string &path, bool threaded, int64_t limit, int calls, bool pausing = false)
{
    Reading r = {};
    RenderSource source;
    RenderError error = {};
    EXPECT_TRUE(render_source_open(&source, path.c_str(), &error)) << error.reason;
    RenderReader reader = {};
    EXPECT_TRUE(render_reader_start(&reader, &source.input, limit, threaded, &error));
    for (int call = 0; calls < 0 || call < calls; call++) {
        const int16_t *samples = nullptr;
        const int frames = render_reader_block(&reader, &samples, &error);
        r.frames.push_back(frames);
        if (frames <= 0)
            break;
        r.samples.insert(r.samples.end(), samples, samples + RENDER_BLOCK_SAMPLES);
        if (pausing && (call == 0 || call == 300))
            usleep(50000);
        if (call % 32 == 31) {
            render_reader_hold(&reader);
            render_reader_release(&reader);
        }
    }
    render_reader_stop(&reader);
    r.failure = !r.frames.empty() && r.frames.back() < 0 ? error.reason : "";
    if (calls < 0) {  // (after an early stop the thread has read further than the consumer)
        r.frames_in = source.input.frames_in;
        r.frames_out = source.input.frames_out;
        r.input_done = source.input.input_done;
    }
    render_source_close(&source);
    return r;
}

// path cut to its first half and 1,001 bytes.
void cut_file(const std::string &path, const std::string &cut)
{
    ASSERT_EQ(
        std::system(("head -c $(( $(stat -c %s '" + path + "') / 2 + 1001 )) '" + path + "' > '" + cut + "'").c_str()),
        0);
}

// Every file of folder by name, with its bytes.
std::map<std::string, std::vector<char>> folder_files(const std::string &folder)
{
    std::map<std::string, std::vector<char>> files;
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return files;
    for (dirent *e; (e = readdir(d)) != nullptr;) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::vector<char> &bytes = files[name];
        FILE *f = std::fopen((folder + "/" + name).c_str(), "rb");
        if (f == nullptr)
            continue;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    closedir(d);
    return files;
}

std::string file_text(const std::string &path)
{
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

}  // namespace

TEST(RenderReader, GivesTheBlocksOfThePlainReader)
{
    TempDir dir;
    const size_t frames = (2 * RENDER_READER_BLOCKS + 37) * size_t{BLOCK_FRAMES} + 300;  // the ring wraps
    const std::vector<int16_t> samples = test_signal(frames, 21);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_TRUE(sound_write(dir / "in48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, samples));
    ASSERT_TRUE(sound_write(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples));
    // The FLAC file cut in its middle: libsndfile's decoder fails there.
    cut_file(dir / "in.flac", dir / "cut.flac");
    const struct {
        const char *what;
        std::string path;
        int64_t limit;
        bool fails;
    } cases[] = {
        {"16-bit WAV, to its end", dir / "in.wav", -1, false},
        {"16-bit WAV, 5 blocks", dir / "in.wav", 5, false},
        {"16-bit WAV, 600 blocks", dir / "in.wav", 600, false},
        {"48 kHz WAV, resampled", dir / "in48.wav", -1, false},
        {"FLAC", dir / "in.flac", -1, false},
        {"FLAC cut inside a frame", dir / "cut.flac", -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With a limit the program asks for that many blocks; the reader then says 0.
        const Reading plain = read_all(c.path, false, c.limit, static_cast<int>(c.limit));
        ASSERT_GE(plain.frames.size(), 2u);
        EXPECT_EQ(plain.frames.back() < 0, c.fails) << plain.failure;
        std::vector<int> expected = plain.frames;
        if (c.limit > 0 && expected.back() > 0)
            expected.push_back(0);
        for (const bool pausing : {false, true}) {
            SCOPED_TRACE(pausing ? "a consumer that pauses" : "a consumer that keeps up");
            const Reading ahead =
                read_all(c.path, true, c.limit, c.limit < 0 ? -1 : static_cast<int>(c.limit) + 1, pausing);
            EXPECT_EQ(ahead.frames, expected);
            EXPECT_TRUE(ahead.samples == plain.samples);
            EXPECT_EQ(ahead.failure, plain.failure);
            if (c.limit < 0) {
                EXPECT_EQ(ahead.frames_in, plain.frames_in);
                EXPECT_EQ(ahead.frames_out, plain.frames_out);
                EXPECT_EQ(ahead.input_done, plain.input_done);
            }
        }
    }
}

// Three blocks taken, then a stop while the thread waits on a full ring (or is still filling it): the
// thread never read more than the ring holds beyond what was taken.
TEST(RenderReader, StopsWhenTheConsumerStopsEarly)
{
    TempDir dir;
    const std::vector<int16_t> samples = test_signal((2 * RENDER_READER_BLOCKS + 10) * size_t{BLOCK_FRAMES}, 5);
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    for (int pause_us : {0, 20000}) {
        RenderSource source;
        RenderError error = {};
        ASSERT_TRUE(render_source_open(&source, (dir / "in.wav").c_str(), &error));
        RenderReader reader = {};
        ASSERT_TRUE(render_reader_start(&reader, &source.input, -1, true, &error));
        for (int i = 0; i < 3; i++) {
            const int16_t *block = nullptr;
            ASSERT_EQ(render_reader_block(&reader, &block, &error), BLOCK_FRAMES);
            EXPECT_EQ(0, std::memcmp(block, samples.data() + size_t{RENDER_BLOCK_SAMPLES} * i,
                                     sizeof(int16_t) * RENDER_BLOCK_SAMPLES));
        }
        usleep(pause_us);  // (long enough for the ring to fill)
        render_reader_stop(&reader);
        EXPECT_LE(source.input.frames_out, int64_t{RENDER_READER_BLOCKS + 3} * BLOCK_FRAMES);
        render_source_close(&source);
    }
}

// The program with the reading thread (the default and -j 3) against the program without it (-j 1): the
// same files (every page), the same messages and the same status for ranges from a file and from a pipe
// (skipped by reading), a start past the end of a pipe, other channels, pages, an overview, a frame, the
// coefficients, and a file that fails in its middle.
TEST(RenderReader, ProgramGivesTheSameFilesAsWithoutIt)
{
    TempDir dir;
    const size_t frames = (2 * RENDER_READER_BLOCKS + 90) * size_t{BLOCK_FRAMES} + 500;
    const std::vector<int16_t> stereo = test_signal(frames, 1224);
    std::vector<int16_t> three(3 * frames);
    for (size_t i = 0; i < frames; i++) {
        three[3 * i] = stereo[2 * i];
        three[3 * i + 1] = static_cast<int16_t>(stereo[2 * i] / 3);
        three[3 * i + 2] = stereo[2 * i + 1];
    }
    ASSERT_TRUE(sound_write(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, stereo));
    ASSERT_TRUE(sound_write(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, three));
    ASSERT_TRUE(sound_write(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, stereo));
    cut_file(dir / "in.flac", dir / "cut.flac");
    const std::string program = "'" RENDER_PROGRAM "' -q ";
    const std::string wav = "'" + dir / "in.wav" + "'";
    const std::string pipe = "cat " + wav + " | ";
    const struct {
        const char *what;
        std::string before, after;  // the command: before + the -j option + after + OUTPUT
        const char *output;
        bool fails;
    } cases[] = {
        {"a range of a file", program, "-S 2.5 -d 4 " + wav, "out.png", false},
        {"a range of a pipe", pipe + program, "-S 0:01.3 -d 3 -", "out.png", false},
        {"to the end of a pipe from 5 s", pipe + program, "-S 5 -", "out.png", false},
        {"a start past the end of a pipe", pipe + program, "-S 99 -", "out.png", true},
        {"channels 3 and 1", program, "--channels 3,1 '" + dir / "three.wav" + "'", "out.png", false},
        {"pages of a file", program, "--split 150 " + wav, "out.png", false},
        {"pages of a pipe, framed", pipe + program, "--axes --split 200 -", "out.png", false},
        {"an overview of a pipe", pipe + program, "--overview 77 -", "out.png", false},
        {"a window, framed", program, "--axes --window -d 9 " + wav, "out.png", false},
        {"the coefficients of a range", program, "-S 0.5 -d 8 " + wav, "out.npy", false},
        {"FLAC cut inside a frame", program, "'" + dir / "cut.flac" + "'", "out.png", true},
    };
    const std::string out = dir / "out";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::vector<char>> first;
        std::string first_messages;
        for (const char *jobs : {"-j 1 ", "-j 3 ", ""}) {
            SCOPED_TRACE(jobs);
            ASSERT_EQ(std::system(("rm -rf '" + out + "' && mkdir '" + out + "'").c_str()), 0);
            const std::string command =
                c.before + jobs + c.after + " '" + out + "/" + c.output + "' 2>'" + dir / "messages" + "'";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << command;
            EXPECT_EQ(WEXITSTATUS(status), c.fails ? 1 : 0) << command;
            const std::map<std::string, std::vector<char>> files = folder_files(out);
            const std::string messages = file_text(dir / "messages");
            if (std::strcmp(jobs, "-j 1 ") == 0) {
                EXPECT_EQ(files.empty(), c.fails) << files.size() << " files";
                EXPECT_EQ(messages.empty(), !c.fails) << messages;
                first = files;
                first_messages = messages;
                continue;
            }
            EXPECT_TRUE(files == first) << files.size() << " files against " << first.size();
            EXPECT_EQ(messages, first_messages);
        }
    }
}
