// libmdctscope: the C interface of mdctscope/mdctscope.h on the engine (engine/) and the live view's
// colour row (raster_colour_row).
//
// A library state is the engine's state record. The tables and the path are shared by every state and set
// up once, on first use, whatever thread gets there first (a function-local static is initialised once,
// the other threads waiting for it); after that nothing here writes anything but the caller's state and
// the caller's arrays.
#include "mdctscope/mdctscope.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "dispatch.h"
#include "engine_paths.h"
#include "mdct.h"
#include "colour.h"
#include "tables.h"

#ifndef MDCTSCOPE_VERSION
#error "MDCTSCOPE_VERSION: the project's version, given by the build"
#endif

struct MdctscopeState {
    MdctState engine;
};

static_assert(MDCTSCOPE_BLOCK_FRAMES == MDCT_BLOCK && MDCTSCOPE_CHANNELS == MDCT_CHANNELS, "the engine's sizes");
static_assert(COLOUR_COLUMNS == MDCT_BLOCK, "one colour per coefficient");
static_assert(int{MDCTSCOPE_SCALE_LINEAR} == COLOUR_SCALE_LINEAR && int{MDCTSCOPE_SCALE_DB} == COLOUR_SCALE_DB,
              "the scales");

// build_tables, then the path: once per process.
static void library_start(void)
{
    static const bool started = [] {
        build_tables();
        engine_paths_init();
        return true;
    }();
    (void)started;
}

size_t mdctscope_state_size(void)
{
    return sizeof(MdctscopeState);
}

size_t mdctscope_state_alignment(void)
{
    return alignof(MdctscopeState);
}

MdctscopeState *mdctscope_state_init(void *memory, size_t bytes)
{
    if (memory == nullptr || bytes < sizeof(MdctscopeState) ||
        reinterpret_cast<uintptr_t>(memory) % alignof(MdctscopeState) != 0)
        return nullptr;
    library_start();
    return new (memory) MdctscopeState{};
}

MdctscopeState *mdctscope_state_new(void)
{
    library_start();
    return new (std::nothrow) MdctscopeState{};
}

void mdctscope_state_free(MdctscopeState *state)
{
    delete state;
}

void mdctscope_state_reset(MdctscopeState *state)
{
    state->engine = MdctState{};
}

void mdctscope_transform(MdctscopeState *state, const int16_t *samples, int32_t *coeffs, int32_t *exponents)
{
    mdct_stereo_frame(&state->engine, samples);
    std::memcpy(coeffs, state->engine.coeffs, sizeof state->engine.coeffs);
    if (exponents != nullptr)
        std::memcpy(exponents, state->engine.exponent, sizeof state->engine.exponent);
}

void mdctscope_transform_blocks(MdctscopeState *state, const int16_t *samples, size_t blocks, int32_t *coeffs,
                                int32_t *exponents)
{
    for (size_t b = 0; b < blocks; b++)
        mdctscope_transform(state, samples + b * MDCTSCOPE_BLOCK_SAMPLES, coeffs + b * MDCTSCOPE_BLOCK_COEFFS,
                            exponents == nullptr ? nullptr : exponents + b * MDCTSCOPE_CHANNELS);
}

// A row of 0x00RRGG00 words, as the live raster holds them, as 3 bytes a pixel.
static void colour_bytes(const uint32_t *row, uint8_t *out)
{
    for (int k = 0; k < COLOUR_COLUMNS; k++) {
        out[3 * k] = static_cast<uint8_t>(row[k] >> 16);
        out[3 * k + 1] = static_cast<uint8_t>(row[k] >> 8);
        out[3 * k + 2] = static_cast<uint8_t>(row[k]);
    }
}

void mdctscope_colour_linear(const int32_t *coeffs, size_t blocks, uint8_t *rgb)
{
    uint32_t row[COLOUR_COLUMNS];
    for (size_t b = 0; b < blocks; b++) {
        const int32_t *left = coeffs + b * MDCTSCOPE_BLOCK_COEFFS;
        raster_colour_row(left, left + MDCT_BLOCK, row);
        colour_bytes(row, rgb + b * 3 * COLOUR_COLUMNS);
    }
}

int mdctscope_colour(const int32_t *coeffs, size_t blocks, int scale, int32_t top, int32_t range, uint8_t *rgb)
{
    const ColourParams params = {scale, COLOUR_FREQUENCY_LINEAR, top, range};
    ColourMap map;
    const int status = colour_map_init(&map, &params);
    if (status != 0)
        return status;
    uint32_t row[COLOUR_COLUMNS];
    for (size_t b = 0; b < blocks; b++) {
        const int32_t *left = coeffs + b * MDCTSCOPE_BLOCK_COEFFS;
        colour_map_row(&map, left, left + MDCT_BLOCK, row);
        colour_bytes(row, rgb + b * 3 * COLOUR_COLUMNS);
    }
    return 0;
}

const char *mdctscope_version(void)
{
    return MDCTSCOPE_VERSION;
}

const char *mdctscope_path(void)
{
    library_start();
    return engine_path_name(engine_path_current());
}
