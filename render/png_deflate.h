// The zlib stream of the renderer's PNG, made of pieces that are compressed on their own: a piece's first
// byte as a stored block (6 bytes), then the rest by ISA-L's igzip at level 1 with that byte as its only
// history, raw deflate blocks ended by a sync flush so that the next piece starts on a byte boundary and
// none is final. No match reaches before the piece's first byte. (igzip 2.30 starting a stream with no
// history at all gives bytes that depend on the address of its state: see png_deflate_piece.)
// Level 1 on ten minutes of the renderer's rows (noise, music), in 64-row pieces: about 0.25 x zlib
// level 1's time, files 0.91 and 0.94 x zlib's; level 0 takes 0.92 x level 1's time for files 1.12 and
// 1.16 x as large, level 2 1.03 to 1.1 x the time for the same size, level 3 1.5 x the time for larger
// files. Any number of pieces in any order of compression joins into one valid stream:
//   PNG_DEFLATE_HEADER, piece 0, piece 1, ..., piece n-1, png_deflate_end(adler32 of all the input)
// with the adler32 of each piece's input combined by adler32_combine (zlib). A piece's bytes depend only
// on its input, not on the state's earlier pieces or its place in memory, so the stream is the same
// whatever the threads that compressed it and wherever their states lie.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PNG_DEFLATE_HEADER_BYTES = 2;
constexpr int PNG_DEFLATE_END_BYTES = 6;
// The zlib header: deflate with a 32 KiB window (0x78), the "fastest" level hint, no dictionary; the
// two bytes as a big-endian number are a multiple of 31, as the format's check asks.
constexpr uint8_t PNG_DEFLATE_HEADER[PNG_DEFLATE_HEADER_BYTES] = {0x78, 0x01};

struct PngDeflate;  // one compressor's state (about 360 kB): one per thread

PngDeflate *png_deflate_new(void);
void png_deflate_free(PngDeflate *d);
// The bytes of one compressor's state, for a caller that gives it its memory.
size_t png_deflate_state_bytes(void);
// A compressor's state in memory the caller owns: png_deflate_state_bytes() bytes, aligned to 16.
PngDeflate *png_deflate_place(void *memory);
// The most bytes one piece of input_bytes can take (incompressible input becomes stored blocks).
size_t png_deflate_bound(size_t input_bytes);
// Compresses input (at most 2^31 bytes) into out as one piece; the number of bytes written (none for no
// input), or -1 when out (at least png_deflate_bound(input_bytes)) was too small or the compressor failed.
int64_t png_deflate_piece(PngDeflate *d, const uint8_t *input, size_t input_bytes, uint8_t *out, size_t out_bytes);
// The adler32 of input continued from adler (1 for the start of the stream).
uint32_t png_deflate_adler32(uint32_t adler, const uint8_t *input, size_t input_bytes);
// The stream's end: an empty final block (fixed codes, only the end-of-block code) and the adler32 of the
// whole input, big-endian.
void png_deflate_end(uint32_t adler, uint8_t out[PNG_DEFLATE_END_BYTES]);
