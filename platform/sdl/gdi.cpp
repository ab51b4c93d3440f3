// Drawing contexts and bitmaps (gdi32) on SDL window surfaces.
//
// A DIB section is plain pixel memory (32-bit 0x00RRGGBB words, zero when made) that the program writes
// directly. BitBlt with SRCCOPY from a memory context into a window copies the rows that fall inside the
// client area straight into the window's SDL surface and presents just that rectangle: no texture, no
// scaling. A bottom-up bitmap's last memory row is the picture's top row.
#include <cstring>

#include "sdl_platform.h"

constexpr int GDI_BITMAP_POOL = 4;
constexpr int GDI_MEMORY_DC_POOL = 4;

static HBITMAP__ bitmap_pool[GDI_BITMAP_POOL];
static HDC__ memory_dc_pool[GDI_MEMORY_DC_POOL];
static uint32_t stock_pixel;
static HBITMAP__ stock_bitmap = {&stock_pixel, 1, 1, false};  // what a new memory context holds

static HBITMAP__ *bitmap_of(HGDIOBJ h)
{
    for (HBITMAP__ &b : bitmap_pool)
        if (&b == h && b.pixels != nullptr)
            return &b;
    return h == &stock_bitmap ? &stock_bitmap : nullptr;
}

static HDC__ *memory_dc_of(HDC hdc)
{
    for (HDC__ &dc : memory_dc_pool)
        if (&dc == hdc && dc.bitmap != nullptr)
            return &dc;
    return nullptr;
}

// A window or paint context whose window is still there.
static HWND__ *window_of_dc(HDC hdc)
{
    if (hdc == nullptr || memory_dc_of(hdc) != nullptr || hdc->window == nullptr)
        return nullptr;
    return hdc == &hdc->window->window_dc && !hdc->window->destroyed ? hdc->window : nullptr;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset)
{
    (void)hdc, (void)offset;
    if (ppvBits != nullptr)
        *ppvBits = nullptr;
    if (pbmi == nullptr || ppvBits == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr)
        return nullptr;
    const BITMAPINFOHEADER *h = &pbmi->bmiHeader;
    if (h->biBitCount != 32 || h->biCompression != BI_RGB || h->biPlanes != 1 || h->biWidth <= 0 || h->biHeight == 0 ||
        h->biWidth > 16384 || h->biHeight > 16384 || h->biHeight < -16384)
        return nullptr;
    for (HBITMAP__ &b : bitmap_pool) {
        if (b.pixels != nullptr)
            continue;
        const int rows = h->biHeight > 0 ? h->biHeight : -h->biHeight;
        b.pixels = (uint32_t *)SDL_calloc((size_t)h->biWidth * (size_t)rows, 4);
        if (b.pixels == nullptr)
            return nullptr;
        b.width = h->biWidth;
        b.height = rows;
        b.bottom_up = h->biHeight > 0;
        *ppvBits = b.pixels;
        return &b;
    }
    return nullptr;
}

HDC CreateCompatibleDC(HDC hdc)
{
    (void)hdc;
    for (HDC__ &dc : memory_dc_pool) {
        if (dc.bitmap == nullptr) {
            dc = HDC__{nullptr, &stock_bitmap};
            return &dc;
        }
    }
    return nullptr;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    HDC__ *dc = memory_dc_of(hdc);
    HBITMAP__ *b = bitmap_of(h);
    if (dc == nullptr || b == nullptr)
        return nullptr;
    HBITMAP__ *previous = dc->bitmap;
    dc->bitmap = b;
    return previous;
}

static int clip_max(int a, int b, int c)
{
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

static int clip_min(int a, int b, int c)
{
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}

// Only the form the viewer uses: SRCCOPY from a memory context into a window.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    HWND__ *w = window_of_dc(hdc);
    HDC__ *src = memory_dc_of(hdcSrc);
    SDL_Surface *s = w != nullptr && w->visible ? SDL_GetWindowSurface(w->window) : nullptr;
    if (s == nullptr || src == nullptr || rop != SRCCOPY)
        return FALSE;
    const HBITMAP__ *b = src->bitmap;
    // destination columns [left, right) and rows [top, bottom): inside the request, the client area and
    // the source bitmap
    const int left = clip_max(x, 0, x - x1), right = clip_min(x + cx, s->w, x - x1 + b->width);
    const int top = clip_max(y, 0, y - y1), bottom = clip_min(y + cy, s->h, y - y1 + b->height);
    if (left >= right || top >= bottom)
        return TRUE;
    const bool same_layout =
        s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
    const int bytes_per_pixel = s->format->BytesPerPixel;
    for (int row = top; row < bottom; row++) {
        const int picture_row = y1 + row - y;
        const int memory_row = b->bottom_up ? b->height - 1 - picture_row : picture_row;
        const uint32_t *from = b->pixels + (size_t)memory_row * b->width + (x1 + left - x);
        uint8_t *to = (uint8_t *)s->pixels + (size_t)row * s->pitch + (size_t)left * bytes_per_pixel;
        if (same_layout)
            memcpy(to, from, (size_t)(right - left) * 4);
        else
            SDL_ConvertPixels(right - left, 1, SDL_PIXELFORMAT_RGB888, from, b->width * 4, s->format->format, to,
                              s->pitch);
    }
    const SDL_Rect rect = {left, top, right - left, bottom - top};
    return SDL_UpdateWindowSurfaceRects(w->window, &rect, 1) == 0;
}
