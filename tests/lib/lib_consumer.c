/* A program outside the tree, built against the installed libmdctscope (through pkg-config or
 * find_package): the engine tests' regression stream through the library gives their frozen hash.
 *
 * lib_consumer STREAM: STREAM is write_stream's file. The blocks go through one state in one call
 * (mdctscope_transform_blocks) and through a second state, in the caller's memory, block by block; both
 * must give the frozen 64-bit FNV-1a hash of every exponent and coefficient and the frozen spot values.
 * Prints PASS and exits 0, or names the difference and exits 1. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mdctscope/mdctscope.h>

#define BLOCKS 360

/* The engine tests' frozen MDCT_STREAM_HASH and some of their spot values: block, channel, index, value. */
static const uint64_t STREAM_HASH = 0x6d2b8f9e52cfd16bull;
static const int32_t SPOTS[][4] = {
    {5, 1, 0, -23726386}, {28, 0, 0, 180}, {97, 1, 810, 4945971}, {120, 0, 1, -23412822}, {350, 0, 50, -785085},
};

static int16_t samples[BLOCKS * MDCTSCOPE_BLOCK_SAMPLES];
static int32_t coeffs[BLOCKS * MDCTSCOPE_BLOCK_COEFFS];
static int32_t exponents[BLOCKS * MDCTSCOPE_CHANNELS];

static uint64_t fnv1a_add(uint64_t h, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int b = 0; b < 4; b++) {
        h ^= (u >> (8 * b)) & 0xFF;
        h *= 1099511628211ull;
    }
    return h;
}

/* The hash in the engine tests' order: per block and channel, the exponent, then the 1,024 coefficients. */
static uint64_t stream_hash(void)
{
    uint64_t h = 14695981039346656037ull;
    for (int b = 0; b < BLOCKS; b++)
        for (int ch = 0; ch < MDCTSCOPE_CHANNELS; ch++) {
            h = fnv1a_add(h, exponents[b * MDCTSCOPE_CHANNELS + ch]);
            for (int k = 0; k < MDCTSCOPE_BLOCK_FRAMES; k++)
                h = fnv1a_add(h, coeffs[b * MDCTSCOPE_BLOCK_COEFFS + ch * MDCTSCOPE_BLOCK_FRAMES + k]);
        }
    return h;
}

static int check(const char *how)
{
    const uint64_t h = stream_hash();
    if (h != STREAM_HASH) {
        fprintf(stderr, "%s: hash 0x%016" PRIx64 ", frozen 0x%016" PRIx64 "\n", how, h, STREAM_HASH);
        return 0;
    }
    for (size_t i = 0; i < sizeof SPOTS / sizeof SPOTS[0]; i++) {
        const int32_t got = coeffs[SPOTS[i][0] * MDCTSCOPE_BLOCK_COEFFS + SPOTS[i][1] * MDCTSCOPE_BLOCK_FRAMES + SPOTS[i][2]];
        if (got != SPOTS[i][3]) {
            fprintf(stderr, "%s: block %d channel %d index %d is %d, frozen %d\n", how, SPOTS[i][0], SPOTS[i][1],
                    SPOTS[i][2], got, SPOTS[i][3]);
            return 0;
        }
    }
    printf("%s: hash 0x%016" PRIx64 " as frozen\n", how, h);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: lib_consumer STREAM\n");
        return 1;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == NULL || fread(samples, sizeof samples, 1, f) != 1) {
        perror(argv[1]);
        return 1;
    }
    fclose(f);
    printf("libmdctscope %s, %s path\n", mdctscope_version(), mdctscope_path());

    MdctscopeState *state = mdctscope_state_new();
    if (state == NULL)
        return 1;
    mdctscope_transform_blocks(state, samples, BLOCKS, coeffs, exponents);
    mdctscope_state_free(state);
    int ok = check("one call");

    /* The caller's memory: a buffer with room to align the state within it. */
    const size_t align = mdctscope_state_alignment();
    unsigned char *memory = malloc(mdctscope_state_size() + align);
    if (memory == NULL)
        return 1;
    unsigned char *at = memory + (align - (uintptr_t)memory % align) % align;
    state = mdctscope_state_init(at, mdctscope_state_size());
    memset(coeffs, 0, sizeof coeffs);
    for (int b = 0; b < BLOCKS; b++)
        mdctscope_transform(state, samples + b * MDCTSCOPE_BLOCK_SAMPLES, coeffs + b * MDCTSCOPE_BLOCK_COEFFS,
                            exponents + b * MDCTSCOPE_CHANNELS);
    ok = check("block by block, caller's memory") && ok;
    free(memory);
    puts(ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
