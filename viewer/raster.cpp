// Spectrogram raster: bitmap set-up, the one-row scroll, the top row and the paint. The colour mapping
// itself is raster_colour_row (raster_colour.cpp).
#include "raster.h"

#include <cstring>

#include "viewer_engine.h"

void raster_create(SpectrogramRaster *raster, HWND window)
{
    // Positive height: the rows are stored bottom-up. One colour-table entry, all zero, unused at 32 bits.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = RASTER_WIDTH;
    info.bmiHeader.biHeight = RASTER_HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = nullptr;
    raster->window_dc = GetDC(window);
    raster->bitmap = CreateDIBSection(raster->window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    raster->pixels = static_cast<uint32_t *>(bits);
    raster->memory_dc = CreateCompatibleDC(raster->window_dc);
    SelectObject(raster->memory_dc, raster->bitmap);
}

void raster_scroll(SpectrogramRaster *raster)
{
    // 511 x 4,096 = 2,093,056 bytes from byte 4,096 to byte 0; the ranges overlap.
    std::memmove(raster->pixels, raster->pixels + RASTER_WIDTH, (RASTER_HEIGHT - 1) * RASTER_ROW_BYTES);
}

void raster_write_row(SpectrogramRaster *raster)
{
    uint32_t *top = raster->pixels + (RASTER_HEIGHT - 1) * RASTER_WIDTH;
    if (raster->map != nullptr)
        colour_map_row(raster->map, mdct_coeffs[0], mdct_coeffs[1], top);
    else
        raster_colour_row(mdct_coeffs[0], mdct_coeffs[1], top);
}

void raster_paint(SpectrogramRaster *raster, HWND window)
{
    // The whole raster every time; the platform clips it to the client area.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    BitBlt(dc, 0, 0, RASTER_WIDTH, RASTER_HEIGHT, raster->memory_dc, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
}
