// The renderer's output file. OUTPUT's name says its kind (RenderKind); nothing is ever destroyed:
// OUTPUT that is the input (the same file, also through links or standard input) is refused, and an
// existing OUTPUT that is not a regular file, or not a file of its kind (by its signature), is never
// replaced. The file is written unnamed in OUTPUT's folder (Linux O_TMPFILE) or, where the file system
// has no unnamed files, under a short hidden name there; it is flushed to the disk, given a name and
// renamed onto OUTPUT only when complete, keeping the mode of the file it replaces. A failure or a
// signal leaves no file behind (a named one is removed by the handler of every catchable signal that
// ends the program; an unnamed one vanishes with the program, even on SIGKILL) and an existing OUTPUT as
// it was. Scratch files (the spool of rows) are unnamed, or unlinked at once, in the same folder.
// One output is open at a time: the signal handlers reach it through the module's own state.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "render_error.h"

enum RenderKind {
    RENDER_KIND_NONE,  // a name of no known kind
    RENDER_KIND_PNG,   // *.png
    RENDER_KIND_NPY,   // *.npy: the coefficients
};

struct RenderOutput {
    const char *path;  // OUTPUT as given: the name in messages
    RenderKind kind;
    FILE *file;  // the file being written; null once committed or discarded
};

// The kind a name asks for by its extension (case-insensitive).
RenderKind render_output_kind(const char *path);
// Ignores SIGPIPE and SIGXFSZ (writes fail with EPIPE or EFBIG instead) and sets handlers that remove a
// named temporary file on every catchable signal that ends the program. Call once at start.
void render_output_signals(void);
// Checks OUTPUT against input (the input's stat; null for none) and creates the unnamed file; out->file
// is then open for writing. false: error names OUTPUT.
bool render_output_open(RenderOutput *out, const char *path, const struct stat *input, RenderError *error);
// Takes OUTPUT's name and folder for scratch files without creating OUTPUT (--split writes pages of
// their own instead). false: error names OUTPUT.
bool render_output_place(RenderOutput *out, const char *path, RenderError *error);
// An unnamed scratch file in OUTPUT's folder, open for reading and writing; null: error names OUTPUT.
FILE *render_output_scratch(RenderOutput *out, RenderError *error);
// Flushes and syncs the file, closes it and renames it onto OUTPUT. On failure nothing is left.
bool render_output_commit(RenderOutput *out, RenderError *error);
// Closes and removes the unfinished file (nothing happens after a commit).
void render_output_discard(RenderOutput *out);
