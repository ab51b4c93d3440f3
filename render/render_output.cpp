// The renderer's output file (render_output.h): OUTPUT.tmpXXXXXX beside OUTPUT, with the permissions a
// new file would get, renamed onto OUTPUT at the end. SIGINT, SIGTERM and SIGHUP remove it before they
// end the program; a file size limit makes a write fail (EFBIG) instead of ending the program.
#include "render_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PATH_BYTES = 4096;

char temp_path[PATH_BYTES];   // the file being written; empty once renamed or removed
char output_buffer[1 << 20];  // stdio buffer of the output file

void on_signal(int signal_number)
{
    if (temp_path[0] != '\0')
        unlink(temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_temp(void)
{
    if (temp_path[0] != '\0')
        unlink(temp_path);
    temp_path[0] = '\0';
}

}  // namespace

bool render_output_open(RenderOutput *out, const char *path, RenderError *error)
{
    out->path = path;
    out->file = nullptr;
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    if (std::snprintf(temp_path, sizeof temp_path, "%s.tmpXXXXXX", path) >= static_cast<int>(sizeof temp_path)) {
        temp_path[0] = '\0';
        return render_fail(error, path, "%s", std::strerror(ENAMETOOLONG));
    }
    const int fd = mkstemp(temp_path);
    if (fd < 0) {
        temp_path[0] = '\0';
        return render_fail(error, path, "%s", std::strerror(errno));
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        const int saved = errno;
        close(fd);
        remove_temp();
        return render_fail(error, path, "%s", std::strerror(saved));
    }
    setvbuf(out->file, output_buffer, _IOFBF, sizeof output_buffer);
    return true;
}

FILE *render_output_scratch(RenderOutput *out, RenderError *error)
{
    char path[PATH_BYTES];
    if (std::snprintf(path, sizeof path, "%s.rowsXXXXXX", out->path) >= static_cast<int>(sizeof path)) {
        render_fail(error, out->path, "%s", std::strerror(ENAMETOOLONG));
        return nullptr;
    }
    const int fd = mkstemp(path);
    if (fd < 0) {
        render_fail(error, out->path, "%s", std::strerror(errno));
        return nullptr;
    }
    unlink(path);
    FILE *file = fdopen(fd, "w+b");
    if (file == nullptr) {
        render_fail(error, out->path, "%s", std::strerror(errno));
        close(fd);
    }
    return file;
}

bool render_output_commit(RenderOutput *out, RenderError *error)
{
    bool ok = std::fflush(out->file) == 0 && fsync(fileno(out->file)) == 0;
    int saved = errno;
    if (std::fclose(out->file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    out->file = nullptr;
    if (!ok) {
        remove_temp();
        return render_fail(error, out->path, "cannot write: %s", std::strerror(saved));
    }
    if (rename(temp_path, out->path) != 0) {
        saved = errno;
        remove_temp();
        return render_fail(error, out->path, "%s", std::strerror(saved));
    }
    temp_path[0] = '\0';
    return true;
}

void render_output_discard(RenderOutput *out)
{
    if (out->file != nullptr)
        std::fclose(out->file);
    out->file = nullptr;
    remove_temp();
}
