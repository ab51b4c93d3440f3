// Scripted platform: the DIB section, memory drawing contexts and BitBlt into the client surface.
//
// One 32-bit BI_RGB DIB section of at most 1,024 x 512 pixels, filled with config.dib_first_pixel when
// made. BitBlt with SRCCOPY from a memory context holding it into the window's or the paint context
// copies into the surface (top-down, client_width x client_height, clipped), if config.copy_blits.
#include "scripted_state.h"

namespace {

// The DIB's rows are packed dib_width pixels apart, while the surface keeps a fixed stride of
// SCRIPTED_SURFACE_MAX_WIDTH whatever the client width, so indices for one do not fit the other.
uint32_t dib_memory[SCRIPTED_SURFACE_MAX_WIDTH * SCRIPTED_SURFACE_MAX_HEIGHT];
uint32_t surface[SCRIPTED_SURFACE_MAX_WIDTH * SCRIPTED_SURFACE_MAX_HEIGHT];

HDC__ memory_dc_objects[SCRIPTED_MEMORY_DC_CAPACITY];
HBITMAP__ dib_object;
HBITMAP__ stock_bitmap_object;  // what a new memory context holds before SelectObject

bool is_window_dc(HDC dc)
{
    return dc == &scripted_window_dc_object || dc == &scripted_paint_dc_object;
}

// Compares addresses with the records handed out so far, so an unknown or null handle is rejected
// before SelectObject or BitBlt reads its selected field.
bool is_memory_dc(HDC dc)
{
    for (int i = 0; i < scripted.gdi.memory_dc_count; i++)
        if (dc == &memory_dc_objects[i])
            return true;
    return false;
}

// Dereferences pbmi, so the caller must have ruled out null. A negative biHeight means a top-down
// bitmap and its magnitude is what counts: -489 is checked as 489 rows.
bool dib_description_supported(const BITMAPINFO *pbmi, UINT usage, HANDLE hSection)
{
    const BITMAPINFOHEADER &h = pbmi->bmiHeader;
    LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    return usage == DIB_RGB_COLORS && hSection == nullptr && h.biSize >= sizeof(BITMAPINFOHEADER) &&
           h.biBitCount == 32 && h.biCompression == BI_RGB && h.biPlanes == 1 && h.biWidth > 0 &&
           h.biWidth <= SCRIPTED_SURFACE_MAX_WIDTH && height > 0 && height <= SCRIPTED_SURFACE_MAX_HEIGHT;
}

// Clips pixel by pixel against both the client area and the DIB, so negative origins and oversized
// extents are allowed. Surface pixels without a source pixel keep their old value.
void blit(int x, int y, int cx, int cy, int x1, int y1)
{
    const ScriptedGdi &g = scripted.gdi;
    int width = scripted.config.client_width;
    int height = scripted.config.client_height;
    for (int row = 0; row < cy; row++) {
        int dy = y + row;
        int sy = y1 + row;
        if (dy < 0 || dy >= height || sy < 0 || sy >= g.dib_height)
            continue;
        // sy counts from the top of the picture, but a bottom-up DIB stores its bottom row first.
        // With 489 rows, sy 0 reads memory row 488.
        int memory_row = g.dib_bottom_up ? g.dib_height - 1 - sy : sy;
        for (int col = 0; col < cx; col++) {
            int dx = x + col;
            int sx = x1 + col;
            if (dx < 0 || dx >= width || sx < 0 || sx >= g.dib_width)
                continue;
            surface[dy * SCRIPTED_SURFACE_MAX_WIDTH + dx] = dib_memory[memory_row * g.dib_width + sx];
        }
    }
}

}  // namespace

// Reads surface_first_pixel from scripted.config, so the configuration has to be in place before
// this runs.
void scripted_gdi_reset(void)
{
    for (uint32_t &p : surface)
        p = scripted.config.surface_first_pixel;
    for (HDC__ &dc : memory_dc_objects)
        dc.selected = nullptr;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_CreateDIBSection, hdc, pbmi, usage, ppvBits, hSection, offset);
    call->bits_before = ppvBits != nullptr ? reinterpret_cast<intptr_t>(*ppvBits) : 0;
    ScriptedGdi &g = scripted.gdi;
    // Recorded before the checks, so scripted_dib_info also shows a description that was refused.
    if (pbmi != nullptr)
        g.dib_info = *pbmi;
    HBITMAP result = nullptr;
    // dib_created stays set until the state is reset, so a second request fails. The null tests
    // come before dib_description_supported because it reads through pbmi.
    if (!scripted_failing(SCRIPTED_CreateDIBSection) && !g.dib_created && pbmi != nullptr && ppvBits != nullptr &&
        dib_description_supported(pbmi, usage, hSection)) {
        g.dib_created = true;
        g.dib_width = pbmi->bmiHeader.biWidth;
        g.dib_height = pbmi->bmiHeader.biHeight < 0 ? -pbmi->bmiHeader.biHeight : pbmi->bmiHeader.biHeight;
        g.dib_bottom_up = pbmi->bmiHeader.biHeight > 0;
        for (int i = 0; i < g.dib_width * g.dib_height; i++)
            dib_memory[i] = scripted.config.dib_first_pixel;
        *ppvBits = dib_memory;
        result = &dib_object;
    }
    // A failed call overwrites the caller's pointer with null, so a stale address cannot pass for
    // pixel memory.
    if (result == nullptr && ppvBits != nullptr)
        *ppvBits = nullptr;
    return scripted_log_result(call, result, result == nullptr);
}

HDC CreateCompatibleDC(HDC hdc)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_CreateCompatibleDC, hdc);
    HDC result = nullptr;
    ScriptedGdi &g = scripted.gdi;
    // Contexts are given out in order and memory_dc_count only grows here, so the capacity limits
    // the contexts made per run.
    if (!scripted_failing(SCRIPTED_CreateCompatibleDC) && g.memory_dc_count < SCRIPTED_MEMORY_DC_CAPACITY) {
        result = &memory_dc_objects[g.memory_dc_count++];
        result->selected = &stock_bitmap_object;
    }
    return scripted_log_result(call, result, result == nullptr);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_SelectObject, hdc, h);
    HGDIOBJ previous = nullptr;
    // The DIB is the one object that can be selected. Anything else, the stock bitmap included,
    // gives null and leaves the selection as it was.
    if (is_memory_dc(hdc) && h != nullptr && h == static_cast<HGDIOBJ>(scripted_dib())) {
        previous = hdc->selected;
        hdc->selected = static_cast<HBITMAP>(h);
    }
    return scripted_log_result(call, previous, false);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    ScriptedCall *call = scripted_log_call(SCRIPTED_BitBlt, hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
    BOOL result = FALSE;
    // The null test on scripted_dib matters because a handed-out context is not proof that a DIB
    // exists.
    if (is_window_dc(hdc) && scripted.window.exists && is_memory_dc(hdcSrc) && hdcSrc->selected == scripted_dib() &&
        scripted_dib() != nullptr && rop == SRCCOPY) {
        if (scripted.config.copy_blits)
            blit(x, y, cx, cy, x1, y1);
        result = TRUE;
    }
    scripted_log_result(call, result, result == FALSE);
    // Runs after the result is stored, so the callback finds this call complete in the log and its
    // pixels already on the surface.
    if (result && scripted.config.on_blit != nullptr)
        scripted.config.on_blit(scripted.config.blit_context);
    return result;
}

// ---- the test's side ----

HBITMAP scripted_dib(void)
{
    return scripted.gdi.dib_created ? &dib_object : nullptr;
}
const BITMAPINFO *scripted_dib_info(void)
{
    return &scripted.gdi.dib_info;
}
const uint32_t *scripted_dib_pixels(void)
{
    return scripted.gdi.dib_created ? dib_memory : nullptr;
}
int scripted_surface_width(void)
{
    return scripted.config.client_width;
}
int scripted_surface_height(void)
{
    return scripted.config.client_height;
}
const uint32_t *scripted_surface_row(int y)
{
    return surface + y * SCRIPTED_SURFACE_MAX_WIDTH;
}
