// The engine's interface for JavaScript: the browser page's WebAssembly module is the engine, the colour
// mappings and these few functions, exported by name. JavaScript writes one block of 1,024 interleaved stereo
// frames (left first, 16-bit) into web_block, calls a step and reads the results from the module's memory
// at the addresses these functions return. Nothing here allocates; every buffer is static.
//
// Two pictures (web_reset starts either from the program-start state):
//   the live view: a 1,024 x 512 picture, newest row on top, as the native window draws it;
//   the file view: one row per block, first block on top, as mdctscope-render draws it.
// Rows are coloured through a ColourMap (colour.h): the live view's linear mapping until web_colour
// chooses the decibel scale or the log frequency axis.
// Pixels are canvas bytes (ImageData): red, green, blue, alpha per pixel, top row first.
#include <cstdint>
#include <cstring>

#include "colour.h"
#include "dispatch.h"
#include "mdct.h"
#include "tables.h"

#define WEB_EXPORT(name) extern "C" __attribute__((export_name(name)))

constexpr int WEB_BLOCK_SAMPLES = MDCT_CHANNELS * MDCT_BLOCK;  // interleaved int16 values per block
constexpr int WEB_WIDTH = COLOUR_COLUMNS;                      // pixels per row
constexpr int WEB_LIVE_HEIGHT = 512;                           // rows of the live picture
constexpr int WEB_ROW_BYTES = WEB_WIDTH * 4;                   // RGBA

static MdctState web_state;  // the one stream of this instance (each instance has its own memory)
static int16_t web_block[WEB_BLOCK_SAMPLES];
static ColourMap web_map;                                          // how rows are coloured
static bool web_map_made = false;                                  // web_map holds a mapping
static uint32_t web_colour_row[WEB_WIDTH];                         // 0x00RRGG00, as colour_map_row gives
static uint8_t web_row[WEB_ROW_BYTES];                             // the last row as canvas bytes
static uint8_t web_live_picture[WEB_LIVE_HEIGHT * WEB_ROW_BYTES];  // the live view, top row first

// The colour row as canvas bytes: red from bits 16...23, green from bits 8...15, blue 0, opaque.
static void web_row_bytes(uint8_t *out)
{
    for (int k = 0; k < WEB_WIDTH; k++) {
        const uint32_t p = web_colour_row[k];
        out[4 * k] = (uint8_t)(p >> 16);
        out[4 * k + 1] = (uint8_t)(p >> 8);
        out[4 * k + 2] = (uint8_t)p;
        out[4 * k + 3] = 255;
    }
}

// The colour mapping of the rows from now on: scale COLOUR_SCALE_*, frequency COLOUR_FREQUENCY_*, and for
// the decibel scale its top and range in hundredths of a dB. Returns colour_map_init's result: 0, or
// 1 ... 4 for a value out of range, which leaves the mapping as it was.
WEB_EXPORT("web_colour") int32_t web_colour(int32_t scale, int32_t frequency, int32_t top, int32_t range)
{
    static ColourMap next;
    const ColourParams params = {scale, frequency, top, range};
    const int result = colour_map_init(&next, &params);
    if (result == 0) {
        web_map = next;
        web_map_made = true;
    }
    return result;
}

// The engine at program start (tables built, every array zero) and a black live picture. The colour
// mapping stays as it is (linear before the first web_colour).
WEB_EXPORT("web_reset") void web_reset(void)
{
    build_tables();
    engine_paths_init();
    if (!web_map_made) {
        web_colour(COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT);
    }
    std::memset(&web_state, 0, sizeof web_state);
    std::memset(web_live_picture, 0, sizeof web_live_picture);
    for (int k = 0; k < WEB_WIDTH; k++) {
        web_live_picture[4 * k + 3] = 255;
    }
    for (int i = 1; i < WEB_LIVE_HEIGHT; i++) {
        std::memcpy(&web_live_picture[i * WEB_ROW_BYTES], web_live_picture, WEB_ROW_BYTES);
    }
}

// Where JavaScript writes the next block: WEB_BLOCK_SAMPLES int16 values, left then right per frame.
WEB_EXPORT("web_block") int16_t *web_block_address(void)
{
    return web_block;
}

// One block through the engine and the colour mapping; the row's canvas bytes at web_row.
WEB_EXPORT("web_step") void web_step(void)
{
    mdct_stereo_frame(&web_state, web_block);
    colour_map_row(&web_map, web_state.coeffs[0], web_state.coeffs[1], web_colour_row);
    web_row_bytes(web_row);
}

// web_step, then the live picture moves down one row and the new row becomes its top row.
WEB_EXPORT("web_live_step") void web_live_step(void)
{
    web_step();
    std::memmove(&web_live_picture[WEB_ROW_BYTES], web_live_picture, (WEB_LIVE_HEIGHT - 1) * WEB_ROW_BYTES);
    std::memcpy(web_live_picture, web_row, WEB_ROW_BYTES);
}

WEB_EXPORT("web_row") uint8_t *web_row_address(void)
{
    return web_row;
}

WEB_EXPORT("web_live_picture") uint8_t *web_live_picture_address(void)
{
    return web_live_picture;
}

// The last block's coefficients: channel 0 (left) then channel 1, MDCT_BLOCK int32 values each.
WEB_EXPORT("web_coeffs") int32_t *web_coeffs_address(void)
{
    return &web_state.coeffs[0][0];
}

// The last block's block exponents, one int32 per channel.
WEB_EXPORT("web_exponents") int32_t *web_exponents_address(void)
{
    return web_state.exponent;
}
