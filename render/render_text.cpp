// The frame's text (render_text.h) through FreeType: one face, 8-bit coverage blended per channel.
#include "render_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

FT_Face face_of(const RenderFont *font)
{
    return static_cast<FT_Face>(font->face);
}

// The next code point of UTF-8 text (invalid bytes stand for themselves), advancing *p.
uint32_t next_code(const char **p)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*p);
    uint32_t c = s[0];
    int n = 1;
    if (c >= 0xC0 && c < 0xE0 && (s[1] & 0xC0) == 0x80) {
        c = (c & 0x1F) << 6 | (s[1] & 0x3F);
        n = 2;
    } else if (c >= 0xE0 && c < 0xF0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        c = (c & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        n = 3;
    }
    *p += n;
    return c;
}

uint32_t blend(uint32_t under, uint32_t over, uint32_t alpha)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = under >> shift & 0xFF;
        const uint32_t b = over >> shift & 0xFF;
        out |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

bool render_font_open(RenderFont *font, RenderError *error)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    font->library = nullptr;
    font->face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return render_fail(error, RENDER_FONT_PATH, "cannot start FreeType");
    font->library = library;
    if (FT_New_Face(library, RENDER_FONT_PATH, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, RENDER_FONT_PIXELS) != 0) {
        render_font_close(font);
        return render_fail(error, RENDER_FONT_PATH,
                           "cannot load the font that --axes draws with (Debian: fonts-dejavu-core)");
    }
    font->face = face;
    font->ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    font->line = static_cast<int>((face->size->metrics.height + 63) >> 6);
    return true;
}

void render_font_close(RenderFont *font)
{
    if (font->face != nullptr)
        FT_Done_Face(face_of(font));
    if (font->library != nullptr)
        FT_Done_FreeType(static_cast<FT_Library>(font->library));
    font->face = nullptr;
    font->library = nullptr;
}

int render_text_width(const RenderFont *font, const char *text)
{
    FT_Face face = face_of(font);
    long advance = 0;
    for (const char *p = text; *p != '\0';) {
        if (FT_Load_Char(face, next_code(&p), FT_LOAD_DEFAULT) == 0)
            advance += face->glyph->advance.x;
    }
    return static_cast<int>((advance + 63) >> 6);
}

void render_text_draw(const RenderFont *font, uint32_t *canvas, int width, int height, int x, int y, const char *text,
                      uint32_t colour)
{
    FT_Face face = face_of(font);
    long pen = static_cast<long>(x) << 6;
    const int baseline = y + font->ascent;
    for (const char *p = text; *p != '\0';) {
        if (FT_Load_Char(face, next_code(&p), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap &bitmap = g->bitmap;
        const int left = static_cast<int>(pen >> 6) + g->bitmap_left;
        const int top = baseline - g->bitmap_top;
        for (int r = 0; r < static_cast<int>(bitmap.rows); r++) {
            const int cy = top + r;
            if (cy < 0 || cy >= height)
                continue;
            for (int c = 0; c < static_cast<int>(bitmap.width); c++) {
                const int cx = left + c;
                const uint32_t alpha = bitmap.buffer[r * bitmap.pitch + c];
                if (cx >= 0 && cx < width && alpha != 0)
                    canvas[cy * width + cx] = blend(canvas[cy * width + cx], colour, alpha);
            }
        }
        pen += g->advance.x;
    }
}
