// The renderer's output file: written under a temporary name beside OUTPUT, flushed to the disk and
// renamed onto OUTPUT only when complete, so that a failure or a signal leaves no OUTPUT behind and an
// existing one as it was. Scratch files (the spool of rows) live beside it, unlinked from the start.
// One output is open at a time: the signal handlers reach it through the module's own state.
#pragma once

#include <cstdio>

#include "render_error.h"

struct RenderOutput {
    const char *path;  // OUTPUT as given: the name in messages
    FILE *file;        // the file being written; null once committed or discarded
};

// Creates the temporary file beside path; out->file is then open for writing. false: error names path.
bool render_output_open(RenderOutput *out, const char *path, RenderError *error);
// An unlinked scratch file in OUTPUT's folder, open for reading and writing; null: error names OUTPUT.
FILE *render_output_scratch(RenderOutput *out, RenderError *error);
// Flushes and syncs the file, closes it and renames it onto OUTPUT. On failure the file is removed.
bool render_output_commit(RenderOutput *out, RenderError *error);
// Closes and removes the unfinished file (nothing happens after a commit).
void render_output_discard(RenderOutput *out);
