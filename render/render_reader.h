// The renderer's decoding as a stage of its own: a thread that reads the blocks of a RenderInput
// (render_input.h: libsndfile, libsoxr, the conversion to 16 bits) ahead of the engine, into a small ring
// of blocks, so that the decoding of the next blocks overlaps the engine, the colour row and the sinks of
// this one. The blocks come out in the order they were read, each with what render_input_block returned;
// a failure comes out in its place, after every block before it, with its message.
//
// Everything is taken at start: the ring is static (RENDER_READER_BLOCKS blocks; one reader at a time),
// the thread is made in render_reader_start. Without a thread (threaded false) each block is read when it
// is asked for, as render_input_block itself does.
//
// The libraries write their warnings to standard error while they decode (render_log.h); their lines
// are drained by the consumer, so render_reader_hold keeps the reader out of the libraries meanwhile.
// The thread blocks every signal: the handlers (render_output.h) run on the program's other threads.
// While the reader runs, the input belongs to it: read its counts only after render_reader_stop.
#pragma once

#include <cstdint>

#include "render_error.h"
#include "render_input.h"

constexpr int RENDER_READER_BLOCKS = 256;  // 1 MiB of blocks; the reader, when the ring is full, is woken
                                           // once half of it is free again

struct RenderReaderShared;  // the ring, the thread and its lock (render_reader.cpp)

struct RenderReader {
    RenderInput *input;
    RenderReaderShared *shared;  // null without a thread
    bool holding;                // the consumer holds the block it was last given (threaded only)
    uint64_t taken;              // blocks the consumer is done with
    uint64_t given;              // of those, given back to the reader
    uint64_t seen;               // blocks the consumer knows to be published
};

// Starts reading at most `blocks` blocks (-1: to the end of the input) from input, on a thread when
// threaded. false: the thread could not be made (error names the input; nothing is left running, and
// render_reader_stop is still to be called).
bool render_reader_start(RenderReader *reader, RenderInput *input, int64_t blocks, bool threaded, RenderError *error);
// The next block: *samples points at its RENDER_BLOCK_SAMPLES samples, valid until the next call. Returns
// the frames from the input (1 ... 1,024), 0 after the last block, -1 on a failure (error names the
// input), as render_input_block does.
int render_reader_block(RenderReader *reader, const int16_t **samples, RenderError *error);
// Keeps the reader out of the libraries until render_reader_release (while their messages are drained).
void render_reader_hold(RenderReader *reader);
void render_reader_release(RenderReader *reader);
// Stops the reader after the block it is reading and waits for it. Called once for every start.
void render_reader_stop(RenderReader *reader);
// For a consumer that has failed and will end the program: asks the reader to stop as render_reader_stop
// does, but waits only if it has already left. A reader inside a read that nothing answers (a stalled
// pipe) would keep a failed program waiting for its producer. Returns whether the reader may still be
// running: then the input still belongs to it (it is not to be closed), and the program ends with _exit.
bool render_reader_abandon(RenderReader *reader);
