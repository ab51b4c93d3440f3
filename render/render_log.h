// The renderer's standard error. Libraries (libsndfile's decoders, libmpg123 among them) write their own
// warnings straight to standard error; to keep every line the user sees in the program's form, file
// descriptor 2 is pointed at an unnamed file in memory, and the program's own lines go to the real
// standard error through render_log_out(). render_log_drain moves the libraries' lines there as
// "mdctscope-render: NAME: warning: LINE", at most RENDER_LOG_MAX_LINES of them at a time (then their
// number), before each of the program's messages and at the end.
#pragma once

#include <cstdio>

constexpr int RENDER_LOG_MAX_LINES = 8;

// Starts capturing. Without an unnamed file (an old kernel) the libraries write to standard error as
// they would.
void render_log_start(void);
// The real standard error (stderr until render_log_start succeeded).
FILE *render_log_out(void);
// Descriptor of the real standard error, for isatty.
int render_log_fd(void);
// Whether the libraries wrote anything since the last drain.
bool render_log_pending(void);
// The libraries' lines so far, under name (the input they were reading).
void render_log_drain(const char *name);
