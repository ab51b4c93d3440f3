// The renderer's block reader: any sound that libsndfile opens becomes consecutive stereo blocks of 1,024
// frames of 16-bit samples at 44,100 Hz, the live view's capture format, the last one padded with silence.
//
// Conversion, in this order:
//   - 16-bit PCM at 44,100 Hz is read as it is (sf_readf_short): no arithmetic at all, so its rows are the
//     live view's rows for the same samples.
//   - Anything else is read as double in libsndfile's normalised scale (integer formats exactly: a 24-bit
//     value v is v / 2^23) and becomes 16-bit after any resampling by s = x * 32,768 rounded to nearest,
//     ties to even, clamped to -32,768 ... 32,767; NaN gives 0 (render_sample_from_double).
//   - Channels: one channel goes to both; of more than two, the first two are taken, unless others are
//     chosen (render_input_channels).
//   - Another rate: libsoxr, quality SOXR_HQ (20-bit precision, 91 % passband, linear phase), in double.
//     The resampled stream has ceil(frames * 44,100 / rate) frames: what libsoxr gives, cut or padded with
//     silence to that length.
// Buffers are static: one reader is open at a time. libsndfile and libsoxr allocate when opened only.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstddef>
#include <cstdint>

#include "render_error.h"

constexpr int RENDER_RATE = 44100;
constexpr int RENDER_BLOCK_FRAMES = 1024;
constexpr int RENDER_BLOCK_SAMPLES = 2 * RENDER_BLOCK_FRAMES;
constexpr int RENDER_RATE_MIN = 1000;  // rates outside this range are refused as damaged headers
constexpr int RENDER_RATE_MAX = 768000;

struct RenderInput {
    SNDFILE *file;       // owned by the caller
    const char *name;    // the input's name in messages
    int channels;        // of the file, 1 ... 1,024 (libsndfile's limit)
    int rate;            // of the file, RENDER_RATE_MIN ... RENDER_RATE_MAX
    bool shorts;         // 16-bit PCM at 44,100 Hz: read as it is
    bool length_known;   // the caller gave the number of frames: fewer is a failure
    int64_t announced;   // frames the file gives at its own rate, when known
    int64_t frames_in;   // frames read from the file so far
    int64_t frames_out;  // frames delivered at 44,100 Hz so far
    int64_t target_out;  // frames to deliver in all at 44,100 Hz; -1 while not known
    bool input_done;     // the file has given its last frame
    bool seekable;       // libsndfile can seek in it
    int left, right;     // the file's channels (0-based) that become left and right
    bool flushed;        // libsoxr has given its last frame
    soxr_t resampler;    // null at 44,100 Hz
    int64_t pending_at;  // resampled frames not yet delivered: pending_at ... pending_end of the buffer
    int64_t pending_end;
    const int *read_errno;  // where the reads beneath libsndfile leave the errno of a failure; null: none
};

// 16-bit value of a normalised sample: round-half-even(x * 32768), clamped to -32768 ... 32767; NaN 0.
int16_t render_sample_from_double(double x);

// Takes an open file (info as sf_open filled it) that gives `frames` frames at its own rate (-1: unknown,
// read to the end) and checks it: a channel count of at least 1, a rate within RENDER_RATE_MIN ...
// RENDER_RATE_MAX, at least one frame when the length is known. name: the input in messages. false:
// error names the input.
bool render_input_open(RenderInput *in, SNDFILE *file, const SF_INFO *info, int64_t frames, const char *name,
                       RenderError *error);

// Frames at 44,100 Hz that the input will deliver, or -1 when unknown (a stream read to its end).
int64_t render_input_expected_frames(const RenderInput *in);

// The next block: 2,048 samples, left and right for each of 1,024 frames. Returns the frames that came
// from the input (1 ... 1,024; the rest of the block is silence), 0 after the last block, -1 on a read
// error or when a file of known length ends early (error names the input).
int render_input_block(RenderInput *in, int16_t *samples, RenderError *error);

// Chooses the file's channels (1-based) for left and right; false (naming the input) when it has fewer.
bool render_input_channels(RenderInput *in, int left, int right, RenderError *error);

// Before the first block: skips `frames` frames of the 44,100 Hz stream, by seeking where libsndfile can
// in a file read at its own rate, by reading and dropping them otherwise (a resampled stream is made
// from its start, so that what follows is exactly what the whole stream has there). Stops early at the
// end of the input (the next block is then 0). false: a read error.
bool render_input_skip(RenderInput *in, int64_t frames, RenderError *error);

// libsndfile's message (sf_strerror) without its "Error : " and its full stop, into to.
void render_sndfile_message(const char *message, char *to, size_t bytes);

// Releases the resampler. The caller closes the file.
void render_input_close(RenderInput *in);
