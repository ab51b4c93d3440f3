// libFuzzer target over the renderer's input path: the bytes are a sound file, opened by libsndfile
// through its virtual I/O (a file in memory, seekable, as a file on disk is) and read to its end by the
// renderer's block reader, with whatever conversion the header asks for (channels, bit depth, rate).
//
// Checks, besides the sanitizers': every block reports 1 ... 1,024 frames and is silent after them; after
// the end the reader stays at the end; a failure comes with a reason; a file of known length delivers
// exactly the frames the reader announced. The engine has its own target: it is not run here.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_input.h"

namespace {

struct MemoryFile {
    const uint8_t *data;
    sf_count_t size;
    sf_count_t at;
};

sf_count_t memory_length(void *user)
{
    return static_cast<MemoryFile *>(user)->size;
}

sf_count_t memory_seek(sf_count_t offset, int whence, void *user)
{
    MemoryFile *m = static_cast<MemoryFile *>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size;
    if (offset < -base || offset > m->size - base)
        return -1;
    m->at = base + offset;
    return m->at;
}

sf_count_t memory_read(void *to, sf_count_t count, void *user)
{
    MemoryFile *m = static_cast<MemoryFile *>(user);
    const sf_count_t n = count < m->size - m->at ? count : m->size - m->at;
    if (n <= 0)
        return 0;
    std::memcpy(to, m->data + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

sf_count_t memory_write(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memory_tell(void *user)
{
    return static_cast<MemoryFile *>(user)->at;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_render_input: %s\n", what);
        std::abort();
    }
}

RenderInput input;
RenderError failure;
int16_t block[RENDER_BLOCK_SAMPLES];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SF_VIRTUAL_IO io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};
    MemoryFile file = {data, static_cast<sf_count_t>(size), 0};
    SF_INFO info = {};
    SNDFILE *sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (sound == nullptr)
        return 0;
    if (render_input_open(&input, sound, &info, "fuzz input", &failure)) {
        const int64_t expected = render_input_expected_frames(&input);
        int64_t frames = 0;
        int status;
        while ((status = render_input_block(&input, block, &failure)) > 0) {
            check(status <= RENDER_BLOCK_FRAMES, "more than a block of frames");
            for (int i = 2 * status; i < RENDER_BLOCK_SAMPLES; i++)
                check(block[i] == 0, "padding that is not silence");
            frames += status;
            check(expected < 0 || frames <= expected, "more frames than announced");
        }
        if (status == 0) {
            check(expected < 0 || frames == expected, "fewer frames than announced, without a failure");
            check(render_input_block(&input, block, &failure) == 0, "a block after the end");
        } else {
            check(status == -1 && failure.reason[0] != '\0', "a failure without a reason");
        }
        render_input_close(&input);
    } else {
        check(failure.reason[0] != '\0', "a refusal without a reason");
    }
    sf_close(sound);
    return 0;
}
