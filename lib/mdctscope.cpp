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
#include "raster.h"
#include "tables.h"

#ifndef MDCTSCOPE_VERSION
#error "MDCTSCOPE_VERSION: the project's version, given by the build"
#endif

struct MdctscopeState {
    MdctState engine;
};

static_assert(MDCTSCOPE_BLOCK_FRAMES == MDCT_BLOCK && MDCTSCOPE_CHANNELS == MDCT_CHANNELS, "the engine's sizes");
static_assert(RASTER_WIDTH == MDCT_BLOCK, "one colour per coefficient");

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

void mdctscope_colour_linear(const int32_t *coeffs, size_t blocks, uint8_t *rgb)
{
    uint32_t row[RASTER_WIDTH];  // 0x00RRGG00 words, as the live raster holds them
    for (size_t b = 0; b < blocks; b++) {
        const int32_t *left = coeffs + b * MDCTSCOPE_BLOCK_COEFFS;
        raster_colour_row(left, left + MDCT_BLOCK, row);
        uint8_t *out = rgb + b * 3 * RASTER_WIDTH;
        for (int k = 0; k < RASTER_WIDTH; k++) {
            out[3 * k] = static_cast<uint8_t>(row[k] >> 16);
            out[3 * k + 1] = static_cast<uint8_t>(row[k] >> 8);
            out[3 * k + 2] = static_cast<uint8_t>(row[k]);
        }
    }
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
