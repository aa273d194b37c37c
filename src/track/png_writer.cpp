/*
 * Encodes an image as PNG bytes in memory with libpng: encode_png_8bit checks the image and builds
 * row pointers into its pixels, then write_png streams header, rows and end into the vector
 * through write_to_vector. A libpng error jumps back to write_png's setjmp, which returns false.
 */
#include "track/png_writer.h"

#include <png.h>

namespace {

// libpng reports errors by longjmp; write_png keeps only plain locals, so no destructor is
// skipped.

void write_to_vector(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void flush_nothing(png_structp) {}
void ignore_warning(png_structp, png_const_charp) {}
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

int colour_type(int channels) {
    // Any other channel count means RGBA; only 1, 3 and 4 get past the checks.
    return channels == 1 ? PNG_COLOR_TYPE_GRAY
                         : (channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
}

bool write_png(png_structp png, png_infop info, const PixelImage* image,
               std::vector<uint8_t>* out, std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8,
                 colour_type(image->channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows->data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool encode_png_8bit(const PixelImage& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide ||
        (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error,
                                              ignore_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    size_t row_bytes = size_t(image.width) * size_t(image.channels);
    std::vector<png_bytep> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.pixels.data() + size_t(y) * row_bytes);
    bool ok = info && write_png(png, info, &image, &out, &rows);
    // When creating info failed, only the write struct is destroyed; on failure any partial output
    // is then cleared.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) out.clear();
    return ok;
}
