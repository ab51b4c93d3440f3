// PNG writing for the renderer: libspng's progressive encoder, one row at a time.
#include "render_png.h"

#include <cerrno>
#include <cstring>

static bool png_failed(int error, FILE *file, char *reason, int reason_bytes)
{
    // A failed write (a full disk, a file size limit) is reported by the system's reason.
    if (error == SPNG_IO_ERROR && file != nullptr && std::ferror(file) && errno != 0)
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write: %s", std::strerror(errno));
    else
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: %s", spng_strerror(error));
    return false;
}

bool render_png_begin(RenderPng *png, FILE *file, uint32_t height, char *reason, int reason_bytes)
{
    png->height = height;
    png->rows_written = 0;
    png->file = file;
    png->ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (png->ctx == nullptr) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: out of memory");
        return false;
    }
    spng_ihdr ihdr = {};
    ihdr.width = RENDER_PNG_WIDTH;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_png_file(png->ctx, file);
    if (error == 0)
        error = spng_set_ihdr(png->ctx, &ihdr);
    if (error == 0)
        error = spng_set_option(png->ctx, SPNG_IMG_COMPRESSION_LEVEL, RENDER_PNG_LEVEL);
    if (error == 0)
        error = spng_set_option(png->ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (error == 0)
        error = spng_encode_image(png->ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (error != 0)
        return png_failed(error, file, reason, reason_bytes);
    return true;
}

bool render_png_row(RenderPng *png, const uint32_t *pixels, char *reason, int reason_bytes)
{
    for (int x = 0; x < RENDER_PNG_WIDTH; x++) {
        png->rgb[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
        png->rgb[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
        png->rgb[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
    }
    errno = 0;
    const int error = spng_encode_row(png->ctx, png->rgb, sizeof png->rgb);
    png->rows_written++;
    // The last row finishes the image and reports the end of it.
    if (error == 0 || (error == SPNG_EOI && png->rows_written == png->height))
        return true;
    return png_failed(error, png->file, reason, reason_bytes);
}

void render_png_end(RenderPng *png)
{
    spng_ctx_free(png->ctx);
    png->ctx = nullptr;
}
