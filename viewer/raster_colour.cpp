// The colour mapping of the spectrogram, shared by the live raster and the file renderer: linear in
// magnitude, level = floor(|c| / 32), at most 255, for each channel; red = left, green = right, blue 0.
//
// Magnitudes are taken in unsigned arithmetic, so even -2^31 maps safely (to 255). This file needs no
// platform: the renderer links it without the rest of the viewer.
#include "raster.h"

static uint32_t raster_level(int32_t c)
{
    uint32_t magnitude = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    uint32_t level = magnitude / RASTER_LEVEL_DIVISOR;
    return level < RASTER_LEVEL_MAX ? level : RASTER_LEVEL_MAX;
}

// The row never overlaps the coefficients; saying so (restrict) lets the compiler vectorise the loop.
void raster_colour_row(const int32_t *__restrict left, const int32_t *__restrict right, uint32_t *__restrict row)
{
    for (int k = 0; k < RASTER_WIDTH; k++)
        row[k] = raster_level(left[k]) << 16 | raster_level(right[k]) << 8;
}
