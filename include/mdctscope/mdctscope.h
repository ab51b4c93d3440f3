/* libmdctscope: mdctscope's exact fixed-point MDCT for other programs, in C.
 *
 * One block of 1,024 interleaved stereo frames of 16-bit samples (left first, 2,048 values) becomes 1,024
 * int32 coefficients per channel: the MDCT of the previous and the current block under a sine window,
 * phase n + 1/2 - 512, unit gain, in steps of the 16-bit input (each sample taken as s + 1/4). Coefficient
 * k stands for (k + 1/2) * 44100 / 2048 Hz; every magnitude is below 2^26. The arithmetic is integer only
 * and defined to the last bit: the same samples give the same coefficients on every processor and path.
 *
 * A state is one stream: it carries the previous block from one call to the next, so the blocks of a
 * stream go through it in order. A fresh state stands for silence before the first block (that half of
 * the first window is 0). Different states are independent and may be used on different threads at
 * once; one state is used by one thread at a time. The transform allocates nothing.
 */
#ifndef MDCTSCOPE_MDCTSCOPE_H
#define MDCTSCOPE_MDCTSCOPE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || !defined(__GNUC__)
#define MDCTSCOPE_API
#else
#define MDCTSCOPE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MDCTSCOPE_CHANNELS = 2,         /* 0 left, 1 right */
    MDCTSCOPE_BLOCK_FRAMES = 1024,  /* frames per block, coefficients per channel */
    MDCTSCOPE_BLOCK_SAMPLES = 2048, /* int16 values per block: left, right, left, ... */
    MDCTSCOPE_BLOCK_COEFFS = 2048   /* int32 values per block: 1,024 left, then 1,024 right */
};

/* One stream's working state; its contents are the library's own. */
typedef struct MdctscopeState MdctscopeState;

/* Bytes and alignment of a state in the caller's own memory (mdctscope_state_init). */
MDCTSCOPE_API size_t mdctscope_state_size(void);
MDCTSCOPE_API size_t mdctscope_state_alignment(void);

/* A fresh state in memory of at least mdctscope_state_size() bytes, aligned to
 * mdctscope_state_alignment(). NULL when memory is NULL, too small or not aligned. Nothing to free. */
MDCTSCOPE_API MdctscopeState *mdctscope_state_init(void *memory, size_t bytes);

/* A fresh state on the heap; NULL when there is no memory. Freed by mdctscope_state_free (NULL: nothing). */
MDCTSCOPE_API MdctscopeState *mdctscope_state_new(void);
MDCTSCOPE_API void mdctscope_state_free(MdctscopeState *state);

/* Back to a fresh state: the next block starts a new stream. */
MDCTSCOPE_API void mdctscope_state_reset(MdctscopeState *state);

/* The next block of the stream. samples: MDCTSCOPE_BLOCK_SAMPLES values. coeffs: MDCTSCOPE_BLOCK_COEFFS
 * values, left channel's 1,024 first. exponents: NULL, or 2 values, each channel's block exponent e; the
 * coefficients are the transform's block-floating-point result shifted right (floor) by -(e + 2), a count
 * of at least 4 (22 for digital silence, 4 to 7 for full-scale tones). */
MDCTSCOPE_API void mdctscope_transform(MdctscopeState *state, const int16_t *samples, int32_t *coeffs,
                                       int32_t *exponents);

/* The next `blocks` blocks of the stream at once: samples holds blocks * MDCTSCOPE_BLOCK_SAMPLES values,
 * coeffs receives blocks * MDCTSCOPE_BLOCK_COEFFS, exponents (or NULL) blocks * 2. The same results as
 * that many mdctscope_transform calls. */
MDCTSCOPE_API void mdctscope_transform_blocks(MdctscopeState *state, const int16_t *samples, size_t blocks,
                                              int32_t *coeffs, int32_t *exponents);

/* The live view's colours, linear in magnitude: for each of `blocks` blocks of coefficients (as the
 * transform leaves them) 1,024 RGB pixels, 3 bytes each: red = min(|left[k]| / 32, 255), green the same of
 * right[k], blue 0. */
MDCTSCOPE_API void mdctscope_colour_linear(const int32_t *coeffs, size_t blocks, uint8_t *rgb);

enum {
    MDCTSCOPE_SCALE_LINEAR = 0, /* level = min(|c| / 32, 255), as mdctscope_colour_linear */
    MDCTSCOPE_SCALE_DB = 1      /* level linear in dB, from top - range (level 0) up to top (level 255) */
};

/* The colours of the viewer's and the renderer's --scale: as mdctscope_colour_linear, each level from
 * the scale. top and range (MDCTSCOPE_SCALE_DB only) are hundredths of a dB: top -20000 ... 6000 relative
 * to 0 dBFS, the largest magnitude a full-scale sine gives (21,369,443); range 1 ... 20000. Returns 0, or
 * 1 for an unknown scale, 3 for top or 4 for range outside its bounds (nothing written then). */
MDCTSCOPE_API int mdctscope_colour(const int32_t *coeffs, size_t blocks, int scale, int32_t top, int32_t range,
                                   uint8_t *rgb);

/* The library's version, "MAJOR.MINOR.PATCH". */
MDCTSCOPE_API const char *mdctscope_version(void);

/* The code this processor runs the transform on: "scalar", "avx2", ... (the results are the same). */
MDCTSCOPE_API const char *mdctscope_path(void);

#ifdef __cplusplus
}
#endif

#endif
