// The renderer's input as it opens itself: a path, or "-" for standard input, opened with libsndfile,
// its length judged, and its block stream (render_input.h) started. Every failure names the input
// ("(standard input)" for "-") and says why in words of its own or libsndfile's.
//
// The length, judged the same way for every container of a regular file (not MPEG, whose length is an
// estimate): the header's announcement is what libsndfile reads from it with a file length that cannot
// limit it (the file opened twice more with lengths 2^50 and 2^51 bytes beyond its own: equal answers
// are the header's; different ones mean that the header names no length and libsndfile counts the
// file's bytes); W64, whose length libsndfile always counts from the file, by its data chunk; CAF, which
// libsndfile refuses when its last chunk, the data, runs past the end, by that chunk (and the file is
// then read with that chunk's size taken as what the file holds). Then:
//   - no announcement, 0 frames, libsndfile's "unknown", or a data size that streaming writers leave
//     (0x7F000000, 0x7FFFF000, 0x80000000, 0xFFFFFFFF bytes): the file is read to its end;
//   - the file holds less (libsndfile's own count with the true length is smaller, or the announced
//     last frame cannot be read): truncated, read to its end, and the warning says how much was drawn;
//   - otherwise exactly the announced frames.
// From a pipe or socket every input is read to its end (a WAV header with one of those placeholder data
// sizes, its data starting within the first 32 KiB, is read as one that names no length: found by a look
// at the input's first bytes that leaves them in it, and judged only once it has come whole); formats
// that libsndfile reads wrong there (RF64, CAF) or that could be chained (Ogg) are refused. A regular Ogg file with more than one logical stream is refused, since libsndfile would read
// its first only.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include "render_error.h"
#include "render_input.h"

// A regular file as libsndfile sees it through its virtual I/O: read with pread (the descriptor's offset
// is not used), from byte `offset` of the file on (the ID3v2 tags at its start skipped: libmpg123 would
// hold a tag of any size in memory), `length` bytes long, and 8 bytes at patch_at read as patch
// instead (a truncated CAF file's data size, read as what the file holds).
struct RenderSourceView {
    int fd;
    int64_t offset;
    int64_t length;
    int64_t at;
    int64_t patch_at;  // -1: none
    unsigned char patch[8];
};

// A pipe or socket whose WAV header carries a streaming writer's placeholder data size, as libsndfile
// reads it through its virtual I/O (which it takes for a file it can seek in, 2^50 bytes long): the
// stream's first RENDER_STREAM_HEAD_BYTES bytes are kept in head, so that the header parser's seeks back
// find them (the header takes at most the first half, the data's first bytes the rest), with the RIFF
// size read as 8 and the data size as 0 (libsndfile's reading of a WAV file that was not closed: the data
// run to the end of the file), and later bytes come from the input as they are asked for. Any other
// position (the parser's seek past the data) reads as the end.
constexpr int RENDER_STREAM_HEAD_BYTES = 65536;
struct RenderSourceStream {
    int fd;
    int64_t at;       // libsndfile's position
    int64_t read_to;  // bytes read from the input; the first RENDER_STREAM_HEAD_BYTES of them are in head
    int read_errno;   // the errno of a read that failed (the stream ends there); 0: none
    unsigned char head[RENDER_STREAM_HEAD_BYTES];
};

struct RenderSource {
    const char *name;           // the path as given, or "(standard input)"
    int fd;                     // the open input; standard input is not closed
    struct stat st;             // of fd: the output must not be the same file
    SNDFILE *file;              // libsndfile's handle; null until open
    RenderSourceView view;      // a regular file's bytes as libsndfile reads them
    RenderSourceStream stream;  // a streaming writer's WAV from a pipe or socket as libsndfile reads it
    int64_t announced;          // frames the header announces at the file's rate; -1: none
    bool truncated;             // the file holds fewer frames than announced
    RenderInput input;          // the block stream over it
};

// Opens path ("-": standard input) and its block stream. false: error names the input; nothing is left open.
bool render_source_open(RenderSource *source, const char *path, RenderError *error);
// The same on an open descriptor, shown as name in messages (not closed by render_source_close when it is
// standard input).
bool render_source_open_fd(RenderSource *source, int fd, const char *name, RenderError *error);
// Closes what render_source_open opened.
void render_source_close(RenderSource *source);
