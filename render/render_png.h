// The renderer's picture: an 8-bit RGB PNG (no alpha) of RENDER_PNG_WIDTH columns, written row by row to
// an open file. The container (signature, IHDR, IDAT, IEND, each chunk's CRC by zlib's crc32) is written
// here; the image data is compressed by png_deflate (fixed chunks of rows, in parallel, one zlib stream).
//
// Rows are gathered into chunks of RENDER_PNG_CHUNK_ROWS rows; a full chunk goes to the compression
// threads, and a writing thread writes the compressed chunks in order, each as one IDAT chunk, while the
// caller produces the next rows. At most the threads' number + 2 chunks are in flight, so memory does not
// grow with the picture. The chunk boundaries never depend on the number of threads: the file is byte for
// byte the same for every `jobs`.
//
// No row filter (filter type 0 on every row): measured on ten minutes of noise and of tones, no filter
// gave both the smallest and the fastest files of the filter choices (the "up" filter: 1.1 to 1.5 x the
// size). The pixels are the same whatever the choice.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int RENDER_PNG_WIDTH = 1024;                          // the default width: the raster alone
constexpr uint32_t RENDER_PNG_MAX_WIDTH = 4096;                 // wider pictures (a frame around the raster) up to this
constexpr int RENDER_PNG_ROW_BYTES = 1 + 3 * RENDER_PNG_WIDTH;  // the filter type byte, then R, G, B
// Rows per chunk: a chunk's history starts empty, which costs little over 64 rows (197 kB); 25,840 rows of
// ten minutes make 404 chunks, work for many threads.
constexpr int RENDER_PNG_CHUNK_ROWS = 64;
constexpr int RENDER_PNG_JOBS_AUTO = 0;  // the processors this process may use
constexpr int RENDER_PNG_MAX_JOBS = 64;

struct RenderPngShared;  // the chunks, the threads and their lock (render_png.cpp)

struct RenderPng {
    FILE *file;
    uint32_t width;
    uint32_t height;
    uint32_t rows_written;
    int threads;            // compression threads (and one writing thread); 0: the caller does it all
    RenderPngShared *pool;  // allocated by render_png_begin, freed by render_png_end
};

// Starts a picture of `height` rows (at least 1) on file. jobs: the number of compression threads, 1 to
// RENDER_PNG_MAX_JOBS (more are taken as that many), or RENDER_PNG_JOBS_AUTO. All memory and threads
// are taken here. width: columns, 1 ... RENDER_PNG_MAX_WIDTH. false: a message in reason
// (render_png_end is still to be called).
bool render_png_begin(RenderPng *png, FILE *file, uint32_t height, char *reason, int reason_bytes,
                      int jobs = RENDER_PNG_JOBS_AUTO, uint32_t width = RENDER_PNG_WIDTH);
// The next row, top first: `width` pixels 0x00RRGGBB. When it returns after the last row the
// whole PNG has been handed to the file (the caller flushes and closes it).
bool render_png_row(RenderPng *png, const uint32_t *pixels, char *reason, int reason_bytes);
// Stops the threads and frees the memory; after a failure or before the last row too.
void render_png_end(RenderPng *png);
// The processors this process may use (its affinity mask), at least 1, at most RENDER_PNG_MAX_JOBS.
int render_png_default_jobs(void);
