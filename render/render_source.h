// The renderer's input as it opens itself: a path, or "-" for standard input, opened with libsndfile
// and checked by the block reader (render_input.h). Every failure names the input ("(standard input)"
// for "-") and says why in words of its own or libsndfile's.
#pragma once

#include <sndfile.h>

#include "render_error.h"
#include "render_input.h"

struct RenderSource {
    const char *name;   // the path as given, or "(standard input)"
    int fd;             // the open input; standard input is not closed
    SNDFILE *file;      // libsndfile's handle; null until open
    RenderInput input;  // the block stream over it
};

// Opens path ("-": standard input) and its block stream. false: error names the input; nothing is left open.
bool render_source_open(RenderSource *source, const char *path, RenderError *error);
// Closes what render_source_open opened.
void render_source_close(RenderSource *source);
