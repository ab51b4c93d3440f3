// libFuzzer target over the renderer's input path: the bytes are a sound file, put in an unnamed file in
// memory (a regular file, as one on disk is) and opened as the renderer opens its input: the container
// checks, the judgement of its length against its header, then the block reader to the end, with
// whatever conversion the header asks for (channels, bit depth, rate); the last byte chooses a range's
// start (0 to 3 blocks skipped) and, when odd, the file's last channel on the left.
//
// Checks, besides the sanitizers': every block reports 1 ... 1,024 frames and is silent after them; after
// the end the reader stays at the end; a failure comes with a reason and a name; an input of known length
// delivers exactly the frames the reader announced; a truncated one never more than its header announced.
// The engine has its own target: it is not run here.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_source.h"

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_render_input: %s\n", what);
        std::abort();
    }
}

RenderSource source;
RenderError failure;
int16_t block[RENDER_BLOCK_SAMPLES];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    check(fd >= 0, "no memory file");
    check(write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0, "memory file");
    failure = {};
    if (render_source_open_fd(&source, fd, "fuzz input", &failure)) {
        const int choice = size > 0 ? data[size - 1] : 0;
        if ((choice & 1) != 0)
            check(render_input_channels(&source.input, source.input.channels, 1, &failure), "a channel refused");
        const int64_t skip = (choice >> 1 & 3) * RENDER_BLOCK_FRAMES;
        int64_t expected = render_input_expected_frames(&source.input);
        const bool skipped = render_input_skip(&source.input, skip, &failure);
        check(skipped || failure.reason[0] != '\0', "a failed skip without a reason");
        if (expected >= 0)
            expected = expected > skip ? expected - skip : 0;
        int64_t frames = 0;
        int status = skipped ? 0 : -1;
        while (skipped && (status = render_input_block(&source.input, block, &failure)) > 0) {
            check(status <= RENDER_BLOCK_FRAMES, "more than a block of frames");
            for (int i = 2 * status; i < RENDER_BLOCK_SAMPLES; i++)
                check(block[i] == 0, "padding that is not silence");
            frames += status;
            check(expected < 0 || frames <= expected, "more frames than announced");
        }
        if (status == 0) {
            check(expected < 0 || frames == expected, "other frames than announced, without a failure");
            check(render_input_block(&source.input, block, &failure) == 0, "a block after the end");
            check(!source.truncated || source.announced > 0, "truncated without an announced length");
        } else {
            check(status == -1 && failure.reason[0] != '\0' && failure.name != nullptr, "a failure without a reason");
        }
        render_source_close(&source);
    } else {
        check(failure.reason[0] != '\0' && failure.name != nullptr, "a refusal without a reason");
    }
    close(fd);
    return 0;
}
