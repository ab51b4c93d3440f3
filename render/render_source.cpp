// The renderer's input (render_source.h): the file opened, its kind and length judged, libsndfile's
// messages turned into one line.
#include "render_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The extra file length of the first header reading; also the length a stream is shown with (beyond any).
constexpr sf_count_t FAR_LENGTH = sf_count_t{1} << 50;
const unsigned long long STREAMED_SIZES[] = {0x7F000000ull, 0x7FFFF000ull, 0x80000000ull, 0xFFFFFFFFull};

// The longest WAV header read from a stream through the head: the rest of the head holds the data's first
// bytes, which libsndfile looks at (for another codec's mark) before it reads them again.
constexpr int64_t HEADER_BYTES_MAX = RENDER_STREAM_HEAD_BYTES / 2;

double probe_frame[1024];  // one frame of the most channels libsndfile reads

sf_count_t view_length(void *user)
{
    return static_cast<RenderSourceView *>(user)->length;
}

sf_count_t view_seek(sf_count_t offset, int whence, void *user)
{
    RenderSourceView *v = static_cast<RenderSourceView *>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->at : v->length;
    if (offset < -base || offset > v->length - base)
        return -1;
    v->at = base + offset;
    return v->at;
}

sf_count_t view_read(void *to, sf_count_t count, void *user)
{
    RenderSourceView *v = static_cast<RenderSourceView *>(user);
    const ssize_t n = pread(v->fd, to, static_cast<size_t>(count), v->offset + v->at);
    if (n <= 0)
        return 0;
    // The patched bytes that fall into what was read.
    for (int64_t i = 0; v->patch_at >= 0 && i < 8; i++) {
        const int64_t at = v->patch_at + i - v->at;
        if (at >= 0 && at < n)
            static_cast<unsigned char *>(to)[at] = v->patch[i];
    }
    v->at += n;
    return n;
}

sf_count_t view_write(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t view_tell(void *user)
{
    return static_cast<RenderSourceView *>(user)->at;
}

// Bytes of the view (unpatched) at `at`, for the container checks of our own.
ssize_t view_pread(const RenderSourceView *v, void *to, size_t count, int64_t at)
{
    return pread(v->fd, to, count, v->offset + at);
}

// The bytes of the ID3v2 tags at the start of a file (each: "ID3", version, flags, a 28-bit size
// without its 10-byte header, 10 more with a footer); 0 for none.
int64_t id3v2_length(int fd, int64_t size)
{
    int64_t at = 0;
    unsigned char h[10];
    while (at + 10 <= size && pread(fd, h, sizeof h, at) == 10 && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF &&
           h[4] != 0xFF && (h[6] | h[7] | h[8] | h[9]) < 0x80) {
        const int64_t body = int64_t{h[6]} << 21 | int64_t{h[7]} << 14 | int64_t{h[8]} << 7 | h[9];
        at += 10 + body + ((h[5] & 0x10) != 0 ? 10 : 0);
    }
    return at < size ? at : 0;
}

SNDFILE *view_open(RenderSourceView *view, SF_INFO *info)
{
    SF_VIRTUAL_IO io = {view_length, view_seek, view_read, view_write, view_tell};
    view->at = 0;
    return sf_open_virtual(&io, SFM_READ, info, view);
}

// libsndfile's frame count of the file as if it were `length` bytes long; -1 when it does not open so.
sf_count_t frames_at_length(const RenderSourceView *source_view, sf_count_t length)
{
    RenderSourceView view = *source_view;
    view.length = length;
    SF_INFO info = {};
    SNDFILE *file = view_open(&view, &info);
    if (file == nullptr)
        return -1;
    sf_close(file);
    return info.frames;
}

// Whether the announced last frame can be read (files libsndfile can seek in; others: true).
bool last_frame_readable(const RenderSourceView *source_view, sf_count_t frames)
{
    RenderSourceView view = *source_view;
    SF_INFO info = {};
    SNDFILE *file = view_open(&view, &info);
    if (file == nullptr)
        return false;
    bool ok = true;
    if (info.seekable && info.channels >= 1 && info.channels <= 1024)
        ok = sf_seek(file, frames - 1, SEEK_SET) == frames - 1 && sf_readf_double(file, probe_frame, 1) == 1;
    sf_close(file);
    return ok;
}

// Bytes a frame takes in the file for the plain sample formats; 0 for coded ones.
int frame_bytes(const SF_INFO *info)
{
    switch (info->format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return info->channels;
    case SF_FORMAT_PCM_16:
        return 2 * info->channels;
    case SF_FORMAT_PCM_24:
        return 3 * info->channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4 * info->channels;
    case SF_FORMAT_DOUBLE:
        return 8 * info->channels;
    default:
        return 0;
    }
}

uint64_t little_endian(const unsigned char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

uint64_t big_endian(const unsigned char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

// A CAF file whose data chunk runs past the end of the file: the data bytes it announces (its edit count
// excluded), and the view patched to read its size as what the file holds. 0: none such.
int64_t caf_truncated_data(RenderSourceView *view)
{
    unsigned char chunk[12];
    if (view_pread(view, chunk, 8, 0) != 8 || std::memcmp(chunk, "caff", 4) != 0)
        return 0;
    for (int64_t at = 8; at + 12 <= view->length;) {
        if (view_pread(view, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk))
            return 0;
        const uint64_t size = big_endian(chunk + 4, 8);
        if (size > static_cast<uint64_t>(INT64_MAX / 2))
            return 0;  // -1 ("to the end") or absurd: libsndfile judges it
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (size < 4 || at + 12 + static_cast<int64_t>(size) <= view->length)
                return 0;
            view->patch_at = at + 4;
            const uint64_t held = static_cast<uint64_t>(view->length - at - 12);
            for (int i = 0; i < 8; i++)
                view->patch[i] = static_cast<unsigned char>(held >> (56 - 8 * i));
            return static_cast<int64_t>(size) - 4;
        }
        at += 12 + static_cast<int64_t>(size);
    }
    return 0;
}

// The frames a W64 file's data chunk announces; -1 when it has none or the samples are coded.
int64_t w64_announced(const RenderSourceView *view, const SF_INFO *info)
{
    const int bytes = frame_bytes(info);
    unsigned char chunk[24];
    for (int64_t at = 40; bytes > 0 && at + 24 <= view->length;) {
        if (view_pread(view, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk))
            return -1;
        const uint64_t length = little_endian(chunk + 16, 8);  // the 24-byte chunk header included
        if (length < 24 || length > static_cast<uint64_t>(INT64_MAX / 2))
            return -1;
        if (std::memcmp(chunk, "data", 4) == 0)
            return static_cast<int64_t>((length - 24) / static_cast<uint64_t>(bytes));
        at += static_cast<int64_t>((length + 7) & ~uint64_t{7});
    }
    return -1;
}

// Whether an Ogg file holds more than one logical stream: a second first page (BOS) of another serial
// number, at the start (multiplexed) or after the first stream (chained). Pages are walked by their
// headers; bytes that are not a page end the walk (libsndfile judges them).
bool ogg_several_streams(const RenderSourceView *view)
{
    unsigned char header[27 + 255];
    bool first = true;
    uint32_t serial = 0;
    for (int64_t at = 0; at + 27 <= view->length;) {
        const ssize_t got = view_pread(view, header, sizeof header, at);
        if (got < 27 || std::memcmp(header, "OggS", 4) != 0)
            return false;
        const int segments = header[26];
        if (got < 27 + segments)
            return false;
        const uint32_t page_serial = static_cast<uint32_t>(little_endian(header + 14, 4));
        if ((header[5] & 0x02) != 0) {
            if (!first && page_serial != serial)
                return true;
            if (first)
                serial = page_serial;
            first = false;
        }
        int64_t length = 27 + segments;
        for (int i = 0; i < segments; i++)
            length += header[27 + i];
        at += length;
    }
    return false;
}

// The bytes of a WAV header up to and including its data chunk's size, when that size is a streaming
// writer's placeholder (*size_at: where the size is in them); 0: not such a header, or one whose data
// does not start within HEADER_BYTES_MAX bytes; -1: the `held` bytes agree with such a header so far,
// and more are needed to tell.
int64_t wav_placeholder_header(const unsigned char *head, int64_t held, int64_t *size_at)
{
    static const char riff_wave[] = "RIFF....WAVE";  // the size between is not looked at
    for (int64_t i = 0; i < 12 && i < held; i++)
        if ((i < 4 || i >= 8) && head[i] != static_cast<unsigned char>(riff_wave[i]))
            return 0;
    if (held < 12)
        return -1;
    for (int64_t at = 12; at + 8 <= HEADER_BYTES_MAX;) {
        if (at + 8 > held)
            return -1;
        const uint64_t size = little_endian(head + at + 4, 4);
        if (std::memcmp(head + at, "data", 4) == 0) {
            for (unsigned long long streamed : STREAMED_SIZES)
                if (size == streamed) {
                    *size_at = at + 4;
                    return at + 8;
                }
            return 0;
        }
        at += 8 + static_cast<int64_t>(size + (size & 1));
    }
    return 0;
}

// Whether a read, peek or tee of fd that returned n is to be done again: it was interrupted, or fd (whose
// descriptor does not block) had nothing yet, and has been waited for until it has bytes or its end.
bool try_again(ssize_t n, int fd)
{
    const int error = n < 0 ? errno : 0;
    if (error == EAGAIN) {
        pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    return error == EINTR || error == EAGAIN;
}

// Up to `count` of the first bytes of a pipe (copied through the pipe `copy`) or of a socket, into `to`,
// left in it for whoever reads it next; waits while it holds none. 0: it ended with none; -1: it cannot be
// looked at so.
ssize_t peek(int fd, bool socket, const int copy[2], unsigned char *to, size_t count)
{
    for (;;) {
        const ssize_t n = socket ? recv(fd, to, count, MSG_PEEK) : tee(fd, copy[1], count, 0);
        if (try_again(n, fd))
            continue;
        if (n <= 0 || socket)
            return n;
        ssize_t held = 0;
        while (held < n) {
            const ssize_t got = read(copy[0], to + held, static_cast<size_t>(n - held));
            if (try_again(got, copy[0]))
                continue;
            if (got <= 0)
                return -1;
            held += got;
        }
        return held;
    }
}

// Whether nothing more can arrive on a pipe or socket (its writer is gone): what it holds is all of it.
bool writer_gone(int fd)
{
    pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// For a pipe or a socket: the length of its WAV header up to the data (as wav_placeholder_header) when
// its data size is a streaming writer's placeholder, judged from its first bytes, which stay in it; 0
// for other inputs and other headers. A header that has arrived only in part is looked at again every
// 10 ms until it can be judged or its writer is gone, however long that takes (libsndfile would wait
// for it as long). The copy pipe is given the input pipe's capacity, so that tee can copy as many of
// its buffers as it holds.
int64_t stream_placeholder_header(int fd, mode_t mode, unsigned char *head, int64_t *size_at)
{
    const bool socket = S_ISSOCK(mode);
    int copy[2] = {-1, -1};
    if (!socket && (!S_ISFIFO(mode) || pipe(copy) != 0))
        return 0;
    if (!socket) {
        const int capacity = fcntl(fd, F_GETPIPE_SZ);
        if (capacity > 0)
            fcntl(copy[1], F_SETPIPE_SZ, capacity);
    }
    int64_t found = 0;
    for (;;) {
        const bool gone = writer_gone(fd);  // before the look, which then sees all there will be
        const ssize_t held = peek(fd, socket, copy, head, RENDER_STREAM_HEAD_BYTES);
        found = held > 0 ? wav_placeholder_header(head, held, size_at) : 0;
        if (found >= 0 || gone)
            break;
        usleep(10000);
    }
    if (!socket) {
        close(copy[0]);
        close(copy[1]);
    }
    return found > 0 ? found : 0;
}

sf_count_t stream_length(void *)
{
    return FAR_LENGTH;
}

sf_count_t stream_seek(sf_count_t offset, int whence, void *user)
{
    RenderSourceStream *s = static_cast<RenderSourceStream *>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : FAR_LENGTH;
    if (offset < -base || offset > FAR_LENGTH - base)
        return -1;
    s->at = base + offset;
    return s->at;
}

// The bytes at libsndfile's position: from the head while they are in it, then from the input, read
// on from where it was read to (into the head while it has room); any other position (the header
// parser's seek past the data) reads as the end. A failed read also ends the stream there.
sf_count_t stream_read(void *to, sf_count_t count, void *user)
{
    RenderSourceStream *s = static_cast<RenderSourceStream *>(user);
    unsigned char *out = static_cast<unsigned char *>(to);
    sf_count_t got = 0;
    while (got < count) {
        const int64_t in_head = s->read_to < RENDER_STREAM_HEAD_BYTES ? s->read_to : RENDER_STREAM_HEAD_BYTES;
        int64_t n = 0;
        if (s->at < in_head) {
            n = count - got < in_head - s->at ? count - got : in_head - s->at;
            std::memcpy(out + got, s->head + s->at, static_cast<size_t>(n));
        } else if (s->at == s->read_to) {
            const bool into_head = s->at < RENDER_STREAM_HEAD_BYTES;
            const int64_t want = into_head && RENDER_STREAM_HEAD_BYTES - s->at < count - got
                                     ? RENDER_STREAM_HEAD_BYTES - s->at
                                     : count - got;
            unsigned char *into = into_head ? s->head + s->at : out + got;
            n = read(s->fd, into, static_cast<size_t>(want));
            if (try_again(n, s->fd))
                continue;
            if (n < 0)
                s->read_errno = errno;
            if (n <= 0)
                break;
            if (into_head)
                std::memcpy(out + got, into, static_cast<size_t>(n));
            s->read_to += n;
        } else {
            break;
        }
        got += n;
        s->at += n;
    }
    return got;
}

sf_count_t stream_tell(void *user)
{
    return static_cast<RenderSourceStream *>(user)->at;
}

// Opens a pipe or socket that stream_placeholder_header found `header` bytes of: they are read into
// the head, checked to be that header again, and the sizes patched.
SNDFILE *stream_open(RenderSourceStream *stream, int fd, int64_t header, int64_t size_at, SF_INFO *info)
{
    stream->fd = fd;
    stream->at = 0;
    stream->read_to = 0;
    stream->read_errno = 0;
    unsigned char *bytes = stream->head;
    while (stream->read_to < header) {
        const ssize_t n = read(fd, bytes + stream->read_to, static_cast<size_t>(header - stream->read_to));
        if (try_again(n, fd))
            continue;
        if (n <= 0)
            return nullptr;
        stream->read_to += n;
    }
    int64_t again_at = 0;
    if (wav_placeholder_header(bytes, header, &again_at) != header || again_at != size_at)
        return nullptr;
    std::memcpy(bytes + 4, "\x08\0\0\0", 4);
    std::memset(bytes + size_at, 0, 4);
    SF_VIRTUAL_IO io = {stream_length, stream_seek, stream_read, view_write, stream_tell};
    return sf_open_virtual(&io, SFM_READ, info, stream);
}

// The frames to read (-1: to the end), with source->announced and source->truncated, for a regular file.
int64_t judge_length(RenderSource *source, const SF_INFO *info, int64_t caf_data_bytes)
{
    const int type = info->format & SF_FORMAT_TYPEMASK;
    const int64_t size = source->view.length;
    if (type == SF_FORMAT_MPEG)
        return -1;
    const int bytes = frame_bytes(info);
    if (caf_data_bytes > 0) {
        source->announced = bytes > 0 ? caf_data_bytes / bytes : -1;
        source->truncated = true;
        return -1;
    }
    int64_t announced = -1;
    const sf_count_t near = frames_at_length(&source->view, size + FAR_LENGTH);
    const sf_count_t far = frames_at_length(&source->view, size + 2 * FAR_LENGTH);
    if (type == SF_FORMAT_W64)
        announced = w64_announced(&source->view, info);
    else if (near >= 0 && near == far)
        announced = near;
    if (announced <= 0 || announced == SF_COUNT_MAX)
        return -1;
    for (unsigned long long streamed : STREAMED_SIZES)
        if (bytes > 0 && static_cast<unsigned long long>(announced) == streamed / static_cast<unsigned>(bytes))
            return -1;
    source->announced = announced;
    if (info->frames < announced || !last_frame_readable(&source->view, announced)) {
        source->truncated = true;
        return -1;
    }
    return announced;
}

}  // namespace

bool render_source_open(RenderSource *source, const char *path, RenderError *error)
{
    const bool from_stdin = std::strcmp(path, "-") == 0;
    const char *name = from_stdin ? "(standard input)" : path;
    const int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY);
    if (fd < 0) {
        source->fd = -1;
        source->file = nullptr;
        return render_fail(error, name, "%s", std::strerror(errno));
    }
    return render_source_open_fd(source, fd, name, error);
}

bool render_source_open_fd(RenderSource *source, int fd, const char *name, RenderError *error)
{
    source->name = name;
    source->fd = fd;
    source->file = nullptr;
    source->announced = -1;
    source->truncated = false;
    std::memset(&source->input, 0, sizeof source->input);
    if (fstat(fd, &source->st) != 0) {
        const int saved = errno;
        render_source_close(source);
        return render_fail(error, name, "%s", std::strerror(saved));
    }
    if (S_ISDIR(source->st.st_mode)) {
        render_source_close(source);
        return render_fail(error, name, "%s", std::strerror(EISDIR));
    }
    const bool regular = S_ISREG(source->st.st_mode);
    SF_INFO info = {};
    const int64_t skipped = regular ? id3v2_length(fd, source->st.st_size) : 0;
    source->view = {fd, skipped, static_cast<int64_t>(source->st.st_size) - skipped, 0, -1, {}};
    const int64_t caf_data_bytes = regular ? caf_truncated_data(&source->view) : 0;
    int64_t size_at = 0;
    const int64_t header =
        regular ? 0 : stream_placeholder_header(fd, source->st.st_mode, source->stream.head, &size_at);
    source->file = regular      ? view_open(&source->view, &info)
                   : header > 0 ? stream_open(&source->stream, fd, header, size_at, &info)
                                : sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    info.seekable = regular ? info.seekable : 0;  // a stream is read and dropped up to --start
    if (source->file == nullptr) {
        char message[RENDER_REASON_BYTES - 96];
        render_sndfile_message(sf_strerror(nullptr), message, sizeof message);
        render_source_close(source);
        if (!regular)
            return render_fail(error, name,
                               "not a sound file that can be read (%s; read as a stream: its file name may work)",
                               message);
        return render_fail(error, name, "not a sound file that can be read (%s)", message);
    }
    const int type = info.format & SF_FORMAT_TYPEMASK;
    const char *pipe_refused = type == SF_FORMAT_RF64  ? "RF64"
                               : type == SF_FORMAT_CAF ? "CAF"
                               : type == SF_FORMAT_OGG ? "Ogg"
                                                       : nullptr;
    if (!regular && pipe_refused != nullptr) {
        render_source_close(source);
        return render_fail(error, name, "%s is not read from a pipe (%s); give its file name or redirect it (< FILE)",
                           pipe_refused,
                           type == SF_FORMAT_OGG ? "a chained file would be cut to its first stream"
                                                 : "libsndfile reads it wrong there");
    }
    if (regular && type == SF_FORMAT_OGG && ogg_several_streams(&source->view)) {
        render_source_close(source);
        return render_fail(error, name,
                           "holds several logical streams (a chained or multiplexed Ogg file): only its first "
                           "would be read");
    }
    const int64_t frames = regular ? judge_length(source, &info, caf_data_bytes) : -1;
    if (!render_input_open(&source->input, source->file, &info, frames, name, error)) {
        render_source_close(source);
        return false;
    }
    source->input.read_errno = header > 0 ? &source->stream.read_errno : nullptr;
    return true;
}

void render_source_close(RenderSource *source)
{
    if (source->file != nullptr) {
        render_input_close(&source->input);
        sf_close(source->file);
    }
    source->file = nullptr;
    if (source->fd > STDIN_FILENO)
        close(source->fd);
    source->fd = -1;
}
