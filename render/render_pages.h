// Pages: the whole picture as consecutive PNG files of at most ROWS rows each, numbered before the
// extension (OUTPUT day.png gives day-0001.png, day-0002.png, ...), whose rows in order are the whole
// picture's rows. Each page is its own output file (a temporary name, renamed when the page is complete);
// a failure removes the pages this run has already finished, so that no partial set is left behind.
//
// The number of rows must be known at begin (the spool sink goes first for inputs of unknown length).
// Each page's rows go to the sink that make_page returns for its file (the PNG, or the PNG in a frame).
#pragma once

#include <cstddef>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "render_output.h"
#include "render_sink.h"

constexpr size_t RENDER_PAGE_PATH_BYTES = 4096;

// The sink for one page: its file, its name for messages, the number of its first row in the whole
// picture, its rows.
typedef RenderSink (*RenderPageMaker)(void *context, FILE *file, const char *name, int64_t first_row, int64_t rows);

struct RenderPagesSink {
    const char *output_path;   // OUTPUT, from which the pages are named
    const struct stat *input;  // the input's, which no page may replace; null: none
    int64_t page_rows;         // ROWS, at least 1
    RenderPageMaker make_page;
    void *context;
    int64_t rows;       // of the whole picture
    int64_t received;   // rows so far
    int64_t page;       // the page being written, from 1; 0 before the first
    int64_t committed;  // pages finished and renamed
    bool open;          // a page is being written
    RenderOutput out;
    RenderSink page_sink;
    char path[RENDER_PAGE_PATH_BYTES];  // the current page's name
};

// Page `page` (from 1) of output: "-NNNN" (at least four digits) before the extension of the file name,
// or at the end when the name has none. false when it does not fit in `bytes`.
bool render_page_path(char *to, size_t bytes, const char *output, int64_t page);

RenderSink render_sink_pages(RenderPagesSink *sink, const char *output_path, const struct stat *input,
                             int64_t page_rows, RenderPageMaker make_page, void *context);
