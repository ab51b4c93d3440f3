// The frame's text (render_text.h) through FreeType: one face, 8-bit coverage blended per channel.
#include "render_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Turns UTF-8 text into pixels blended onto a canvas. Opening a font sets the face's pixel size
// and then copies the printable ASCII glyphs into the font; measuring and drawing both walk the
// text one code point at a time, use the kept copy where there is one and otherwise load the glyph
// through FreeType again. Advances add up in 1/64 pixels and become whole pixels as late as
// possible. Measuring and drawing need a font that render_font_open has filled.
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
    // The tests run left to right, so a string cut off inside a sequence stops at its terminator,
    // which is no continuation byte, and nothing behind it is read. Bytes C3 A9 give 3 << 6 | 0x29
    // = 0xE9; lead bytes from 0xF0 on are taken singly.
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
        // Adding 127 rounds to the nearest value: 100 under 200 at alpha 128 gives (12700 + 25600
        // + 127) / 255 = 150. Alpha 0 returns under and 255 returns over exactly.
        out |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    }
    return out;
}

// The kept glyph of code point c, or null.
const RenderGlyph *kept_glyph(const RenderFont *font, uint32_t c)
{
    if (c < RENDER_GLYPH_FIRST || c >= RENDER_GLYPH_FIRST + RENDER_GLYPH_COUNT)
        return nullptr;
    const RenderGlyph *g = &font->glyphs[c - RENDER_GLYPH_FIRST];
    return g->kept ? g : nullptr;
}

// Loads the printable ASCII glyphs the two ways the drawing functions load them.
void keep_glyphs(RenderFont *font)
{
    FT_Face face = face_of(font);
    for (uint32_t i = 0; i < RENDER_GLYPH_COUNT; i++) {
        RenderGlyph *g = &font->glyphs[i];
        *g = {};
        const uint32_t c = RENDER_GLYPH_FIRST + i;
        g->measured = FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0;
        if (g->measured)
            g->width_advance = face->glyph->advance.x;
        // This second load overwrites the face's glyph slot, so the plain advance has to be taken
        // before it.
        g->rendered = FT_Load_Char(face, c, FT_LOAD_RENDER) == 0;
        if (!g->rendered) {
            // Kept without a bitmap, so that drawing skips the character at once instead of trying
            // the failing load each time.
            g->kept = 1;
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        const int width = static_cast<int>(bitmap.width);
        const int rows = static_cast<int>(bitmap.rows);
        // A bitmap too large for coverage leaves kept at 0, which sends both measuring and drawing
        // to FreeType for this character.
        if (width * rows > RENDER_GLYPH_BYTES)
            continue;
        g->left = slot->bitmap_left;
        g->top = slot->bitmap_top;
        g->width = width;
        g->rows = rows;
        g->draw_advance = slot->advance.x;
        // Rows are packed without FreeType's padding, which is why drawing passes the glyph's
        // width as the pitch.
        for (int r = 0; r < rows; r++)
            for (int col = 0; col < width; col++)
                g->coverage[r * width + col] = bitmap.buffer[r * bitmap.pitch + col];
        g->kept = 1;
    }
}

// Blends one glyph's coverage (rows x width, `pitch` bytes a row) with its top-left pixel at (left, top).
void blend_glyph(uint32_t *canvas, int width, int height, int left, int top, const unsigned char *coverage,
                 int glyph_width, int glyph_rows, int pitch, uint32_t colour)
{
    for (int r = 0; r < glyph_rows; r++) {
        // Clipping is done per pixel, so a glyph that straddles an edge still shows its inner
        // part, and negative positions are allowed.
        const int cy = top + r;
        if (cy < 0 || cy >= height)
            continue;
        for (int c = 0; c < glyph_width; c++) {
            const int cx = left + c;
            const uint32_t alpha = coverage[r * pitch + c];
            if (cx >= 0 && cx < width && alpha != 0)
                canvas[cy * width + cx] = blend(canvas[cy * width + cx], colour, alpha);
        }
    }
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
    // Stored before the face is loaded, so that render_font_close can release the library if the
    // next step fails.
    font->library = library;
    if (FT_New_Face(library, RENDER_FONT_PATH, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, RENDER_FONT_PIXELS) != 0) {
        // font->face is still null here even if only setting the size failed; ending the library
        // also frees a face opened from it.
        render_font_close(font);
        return render_fail(error, RENDER_FONT_PATH,
                           "cannot load the font that --axes draws with (Debian: fonts-dejavu-core)");
    }
    font->face = face;
    // FreeType's metrics are in 1/64 pixels and are rounded up: 715 becomes (715 + 63) >> 6 = 12.
    font->ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    font->line = static_cast<int>((face->size->metrics.height + 63) >> 6);
    keep_glyphs(font);
    return true;
}

void render_font_close(RenderFont *font)
{
    // The face goes first, since ending the library would destroy it too. The pointers are nulled
    // afterwards, so a second call does nothing.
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
        const uint32_t c = next_code(&p);
        if (const RenderGlyph *g = kept_glyph(font, c))
            advance += g->measured ? g->width_advance : 0;
        else if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
            advance += face->glyph->advance.x;
    }
    // Rounded up once for the whole text: three advances of 450 make 1350, or 22 pixels, where
    // rounding each would give 24.
    return static_cast<int>((advance + 63) >> 6);
}

void render_text_draw(const RenderFont *font, uint32_t *canvas, int width, int height, int x, int y, const char *text,
                      uint32_t colour)
{
    FT_Face face = face_of(font);
    // The pen keeps its fraction from glyph to glyph; only the position handed to blend_glyph is
    // cut to a whole pixel.
    long pen = static_cast<long>(x) << 6;
    const int baseline = y + font->ascent;
    for (const char *p = text; *p != '\0';) {
        const uint32_t c = next_code(&p);
        if (const RenderGlyph *g = kept_glyph(font, c)) {
            if (!g->rendered)
                continue;
            blend_glyph(canvas, width, height, static_cast<int>(pen >> 6) + g->left, baseline - g->top, g->coverage,
                        g->width, g->rows, g->width, colour);
            pen += g->draw_advance;
            continue;
        }
        // Although font is const, this load replaces the content of the face's single glyph slot,
        // so the bitmap must be blended before the next load.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap &bitmap = g->bitmap;
        blend_glyph(canvas, width, height, static_cast<int>(pen >> 6) + g->bitmap_left, baseline - g->bitmap_top,
                    bitmap.buffer, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), bitmap.pitch, colour);
        pen += g->advance.x;
    }
}
