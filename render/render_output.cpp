// The renderer's output file (render_output.h). The unnamed file gets a short hidden name
// (FOLDER/.mdctscope-XXXXXX) only for the instant between linkat and rename, with every signal blocked,
// so that any legal OUTPUT name works and no handler can see half of it; SIGKILL in that instant is the
// one way to leave that name behind. File systems without O_TMPFILE get the hidden name at the start.
#include "render_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t PATH_BYTES = 4096;
const char HIDDEN_NAME[] = "/.mdctscope-XXXXXX";
const int ENDING_SIGNALS[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};

struct Signature {
    RenderKind kind;
    const char *extension;
    const char *bytes;
    size_t length;
    const char *what;  // for "it is not a PNG file"
};
const Signature SIGNATURES[] = {
    {RENDER_KIND_PNG, ".png", "\x89PNG\r\n\x1a\n", 8, "a PNG file"},
    {RENDER_KIND_NPY, ".npy", "\x93NUMPY", 6, "a NumPy file"},
};

char folder[PATH_BYTES];     // OUTPUT's folder
char temp_path[PATH_BYTES];  // a named temporary file to remove on a signal, while temp_named
volatile sig_atomic_t temp_named;
mode_t output_mode;           // of the file replaced, or what a new file would get
char output_buffer[1 << 20];  // stdio buffer of the output file

void on_signal(int signal_number)
{
    if (temp_named)
        unlink(temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Signals blocked around a step that must not be cut in half by a handler.
struct Blocked {
    sigset_t old;
};
void block_signals(Blocked *b)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &b->old);
}
void unblock_signals(Blocked *b)
{
    sigprocmask(SIG_SETMASK, &b->old, nullptr);
}

void remove_temp(void)
{
    Blocked b;
    block_signals(&b);
    if (temp_named)
        unlink(temp_path);
    temp_named = 0;
    unblock_signals(&b);
}

const Signature *signature_of(RenderKind kind)
{
    for (const Signature &s : SIGNATURES)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

// A new file in folder, open for reading and writing: unnamed where the file system allows, otherwise
// under a hidden name that is kept in temp_path (named: true) or unlinked at once (named: false). -1: errno.
int create_in_folder(bool named)
{
    // An unnamed file that is to be named later needs /proc/self/fd for linkat (or a privilege).
    if (!named || access("/proc/self/fd", X_OK) == 0) {
        const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    char path[PATH_BYTES];
    if (std::snprintf(path, sizeof path, "%s%s", folder, HIDDEN_NAME) >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    Blocked b;
    block_signals(&b);
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0 && named) {
        std::memcpy(temp_path, path, sizeof path);
        temp_named = 1;
    } else if (fd >= 0) {
        unlink(path);
    }
    const int saved = errno;
    unblock_signals(&b);
    errno = saved;
    return fd;
}

// Whether an existing regular file starts with the signature of kind (false with errno when unreadable).
bool has_signature(const char *path, const Signature *s, int *read_error)
{
    *read_error = 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *read_error = errno;
        return false;
    }
    char head[16];
    const ssize_t n = pread(fd, head, s->length, 0);
    if (n < 0)
        *read_error = errno;
    close(fd);
    return n == static_cast<ssize_t>(s->length) && std::memcmp(head, s->bytes, s->length) == 0;
}

// Gives the unnamed file fd the hidden name temp_path (signals are blocked by the caller).
bool link_unnamed(int fd)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned tag = static_cast<unsigned>(now.tv_nsec ^ (getpid() << 8) ^ attempt * 7919) & 0xFFFFFFu;
        if (std::snprintf(temp_path, sizeof temp_path, "%s/.mdctscope-%06x", folder, tag) >=
            static_cast<int>(sizeof temp_path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (linkat(AT_FDCWD, proc_path, AT_FDCWD, temp_path, AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && linkat(fd, "", AT_FDCWD, temp_path, AT_EMPTY_PATH) == 0)) {
            temp_named = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

RenderKind render_output_kind(const char *path)
{
    const size_t n = std::strlen(path);
    for (const Signature &s : SIGNATURES) {
        const size_t e = std::strlen(s.extension);
        if (n > e && path[n - e - 1] != '/' && strcasecmp(path + n - e, s.extension) == 0)
            return s.kind;
    }
    return RENDER_KIND_NONE;
}

void render_output_signals(void)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int s : ENDING_SIGNALS)
        std::signal(s, on_signal);
}

bool render_output_place(RenderOutput *out, const char *path, RenderError *error)
{
    out->path = path;
    out->kind = render_output_kind(path);
    out->file = nullptr;
    const char *slash = std::strrchr(path, '/');
    const size_t folder_length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
    if (folder_length + sizeof HIDDEN_NAME >= sizeof folder)
        return render_fail(error, path, "%s", std::strerror(ENAMETOOLONG));
    if (slash == nullptr)
        std::strcpy(folder, ".");
    else if (folder_length == 0)
        std::strcpy(folder, "/");
    else
        std::memcpy(folder, path, folder_length), folder[folder_length] = '\0';
    return true;
}

bool render_output_open(RenderOutput *out, const char *path, const struct stat *input, RenderError *error)
{
    if (!render_output_place(out, path, error))
        return false;
    const Signature *signature = signature_of(out->kind);
    if (signature == nullptr)
        return render_fail(error, path, "not a name of a kind of file that is written");

    const mode_t mask = umask(0);
    umask(mask);
    output_mode = 0666 & ~mask;
    struct stat st, link;
    if (stat(path, &st) == 0) {
        if (input != nullptr && st.st_dev == input->st_dev && st.st_ino == input->st_ino)
            return render_fail(error, path, "not replacing it: it is the input");
        if (S_ISDIR(st.st_mode))
            return render_fail(error, path, "%s", std::strerror(EISDIR));
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            return render_fail(error, path, "not replacing it: it is a symbolic link");
        if (!S_ISREG(st.st_mode))
            return render_fail(error, path, "not replacing it: it is not a regular file");
        int read_error = 0;
        if (!has_signature(path, signature, &read_error)) {
            if (read_error != 0)
                return render_fail(error, path, "not replacing it: it cannot be read to check that it is %s (%s)",
                                   signature->what, std::strerror(read_error));
            return render_fail(error, path, "not replacing it: it is not %s", signature->what);
        }
        output_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return render_fail(error, path, "%s", std::strerror(errno));
    }

    const int fd = create_in_folder(true);
    if (fd < 0)
        return render_fail(error, path, "%s", std::strerror(errno));
    fchmod(fd, output_mode);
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
    const int fd = create_in_folder(false);
    if (fd < 0) {
        render_fail(error, out->path, "%s", std::strerror(errno));
        return nullptr;
    }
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
    Blocked b;
    block_signals(&b);
    if (ok && !temp_named && !link_unnamed(fileno(out->file))) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp_path, out->path) != 0) {
        ok = false;
        saved = errno;
    }
    if (ok)
        temp_named = 0;
    unblock_signals(&b);
    std::fclose(out->file);  // synced above: closing cannot lose the data
    out->file = nullptr;
    if (!ok) {
        remove_temp();
        return render_fail(error, out->path, "cannot write: %s", std::strerror(saved));
    }
    const int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);  // the new name on the disk too
        close(folder_fd);
    }
    return true;
}

void render_output_discard(RenderOutput *out)
{
    if (out->file != nullptr)
        std::fclose(out->file);
    out->file = nullptr;
    remove_temp();
}
