// The pieces of the renderer's zlib stream, by ISA-L's igzip (isal_deflate, level 1, sync flush).
#include "png_deflate.h"

#include <isa-l/igzip_lib.h>

#include <cstdlib>

// A piece's first byte, stored: the block header's byte, LEN, NLEN and the byte.
constexpr int FIRST_BYTE_BLOCK_BYTES = 6;

struct PngDeflate {
    isal_zstream stream;
    uint8_t level_buffer[ISAL_DEF_LVL1_DEFAULT];  // level 1's hash table and token buffer
};

PngDeflate *png_deflate_new(void)
{
    return static_cast<PngDeflate *>(std::malloc(sizeof(PngDeflate)));
}

size_t png_deflate_state_bytes(void)
{
    return sizeof(PngDeflate);
}

PngDeflate *png_deflate_place(void *memory)
{
    return static_cast<PngDeflate *>(memory);
}

void png_deflate_free(PngDeflate *d)
{
    std::free(d);
}

size_t png_deflate_bound(size_t input_bytes)
{
    // Stored blocks cost 5 bytes per 65,535; a compressed block is never kept when stored is smaller,
    // but its header (up to ISAL_DEF_MAX_HDR_SIZE) and the sync flush's empty stored block may be
    // written before that is known. An eighth more is far beyond either.
    return FIRST_BYTE_BLOCK_BYTES + input_bytes + input_bytes / 8 + 4 * ISAL_DEF_MAX_HDR_SIZE + 64;
}

int64_t png_deflate_piece(PngDeflate *d, const uint8_t *input, size_t input_bytes, uint8_t *out, size_t out_bytes)
{
    if (input_bytes > (size_t{1} << 31) || out_bytes > UINT32_MAX || out_bytes < FIRST_BYTE_BLOCK_BYTES)
        return -1;
    if (input_bytes == 0)
        return 0;
    // The first byte as a stored block of its own (BFINAL 0, BTYPE 00, the rest of the byte padding,
    // LEN 1 and NLEN, little-endian), which ends on a byte boundary where igzip's blocks start.
    out[0] = 0x00;
    out[1] = 0x01;
    out[2] = 0x00;
    out[3] = 0xFE;
    out[4] = 0xFF;
    out[5] = input[0];
    if (input_bytes == 1)
        return FIRST_BYTE_BLOCK_BYTES;
    isal_zstream *s = &d->stream;
    // A new stream for every piece, whose history is the piece's own first byte: so it never starts
    // without history, where igzip 2.30's level 1 (its first-literal step) hashes a register that still
    // holds the stream's own address into the hash table, and the matches found, so the bytes, would
    // depend on where the state lies. The stored block above puts that byte just before the stream in the
    // decoded data, so a match reaching it is right; nothing reaches further, into another piece.
    isal_deflate_init(s);
    s->level = 1;
    s->level_buf = d->level_buffer;
    s->level_buf_size = sizeof d->level_buffer;
    s->gzip_flag = IGZIP_DEFLATE;
    s->flush = SYNC_FLUSH;
    s->end_of_stream = 0;
    if (isal_deflate_set_dict(s, const_cast<uint8_t *>(input), 1) != COMP_OK)
        return -1;
    s->next_in = const_cast<uint8_t *>(input + 1);
    s->avail_in = static_cast<uint32_t>(input_bytes - 1);
    s->next_out = out + FIRST_BYTE_BLOCK_BYTES;
    s->avail_out = static_cast<uint32_t>(out_bytes - FIRST_BYTE_BLOCK_BYTES);
    if (isal_deflate(s) != COMP_OK)
        return -1;
    // All input taken and the flush's aligning block written, else out was too small.
    if (s->avail_in != 0 || s->internal_state.state != ZSTATE_NEW_HDR)
        return -1;
    return FIRST_BYTE_BLOCK_BYTES + static_cast<int64_t>(s->total_out);
}

uint32_t png_deflate_adler32(uint32_t adler, const uint8_t *input, size_t input_bytes)
{
    return isal_adler32(adler, input, input_bytes);
}

void png_deflate_end(uint32_t adler, uint8_t out[PNG_DEFLATE_END_BYTES])
{
    // BFINAL = 1, BTYPE = 01 (fixed codes), then the 7-bit end-of-block code 0000000, bits from the least
    // significant up: 0x03 0x00.
    out[0] = 0x03;
    out[1] = 0x00;
    out[2] = static_cast<uint8_t>(adler >> 24);
    out[3] = static_cast<uint8_t>(adler >> 16);
    out[4] = static_cast<uint8_t>(adler >> 8);
    out[5] = static_cast<uint8_t>(adler);
}
