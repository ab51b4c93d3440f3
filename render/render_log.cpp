// The renderer's standard error (render_log.h).
#include "render_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "render_error.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

FILE *out;            // the real standard error
int out_fd = 2;       // its descriptor
int capture_fd = -1;  // the unnamed file that descriptor 2 writes to
char captured[16384];

}  // namespace

// The real standard error is copied before dup2 replaces descriptor 2, and the module's state is
// set after both succeeded, so on failure render_log_out still returns stderr.
void render_log_start(void)
{
    const int fd = memfd_create("mdctscope-render-library-messages", MFD_CLOEXEC);
    const int saved = fd >= 0 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    FILE *file = saved >= 0 ? fdopen(saved, "w") : nullptr;
    if (file == nullptr || dup2(fd, 2) != 2) {
        // fclose closes saved as well, so it is closed directly only when fdopen gave no stream.
        if (file != nullptr)
            std::fclose(file);
        else if (saved >= 0)
            close(saved);
        if (fd >= 0)
            close(fd);
        return;
    }
    // Descriptor 2 keeps the memory file open.
    close(fd);
    capture_fd = 2;
    out = file;
    out_fd = saved;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' reports to the real standard error too.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(saved)));
#endif
}

FILE *render_log_out(void)
{
    return out != nullptr ? out : stderr;
}

int render_log_fd(void)
{
    return out_fd;
}

bool render_log_pending(void)
{
    std::fflush(stderr);
    // The offset of descriptor 2 moves with each write, so it equals the bytes captured since the
    // last drain.
    return capture_fd >= 0 && lseek(capture_fd, 0, SEEK_CUR) > 0;
}

void render_log_drain(const char *name)
{
    if (capture_fd < 0)
        return;
    std::fflush(stderr);
    const off_t size = lseek(capture_fd, 0, SEEK_CUR);
    if (size <= 0)
        return;
    // pread leaves that offset alone; one byte stays free for the terminator.
    const ssize_t n = pread(capture_fd, captured, sizeof captured - 1, 0);
    captured[n > 0 ? n : 0] = '\0';
    int shown = 0, more = 0;
    for (char *line = captured; *line != '\0';) {
        char *end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        if (*line != '\0') {
            const char *text = line;
            if (strncasecmp(text, "warning: ", 9) == 0)
                text += 9;
            if (shown < RENDER_LOG_MAX_LINES) {
                render_message(render_log_out(), name, true, text);
                shown++;
            } else {
                more++;
            }
        }
        // A last line without a newline has been handled by now.
        if (end == nullptr)
            break;
        line = end + 1;
    }
    // A capture of 16,384 bytes or more does not fit the buffer: its tail is dropped and this line
    // gives the full size.
    if (more > 0 || size >= static_cast<off_t>(sizeof captured)) {
        char text[96];
        std::snprintf(text, sizeof text, "more messages from the libraries (%lld bytes in all)",
                      static_cast<long long>(size));
        render_message(render_log_out(), name, true, text);
    }
    // Without the rewind, the next write would land at the old offset, behind zero bytes that end
    // the text at once.
    if (ftruncate(capture_fd, 0) == 0)
        lseek(capture_fd, 0, SEEK_SET);
}
