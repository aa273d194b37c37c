/*
 * Decodes PNG bytes held in memory into 8-bit colour or 16-bit grey pictures, and encodes pictures
 * into a byte vector, all through libpng. Each public function creates the libpng structures and
 * runs one helper that sets the longjmp target and makes the libpng calls. It then destroys the
 * structures whether or not the helper succeeded, and clears its outputs when the helper returned
 * false. Input comes through MemoryReader, which refuses reads past the buffer's end, and output
 * is appended to the caller's vector. Errors jump back through jump_on_error, and warnings are
 * dropped.
 */
#include "image/png_codec.h"

#include <png.h>

#include <cstring>

namespace {

// Text chunks and their total are bounded, so a file cannot make the reader hoard memory.
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;
constexpr size_t kMaxTextBytes = 64 * 1024;

// libpng reports errors by longjmp. The functions that call it keep only plain locals and write
// into objects owned by their callers, so no destructor is ever skipped.

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    // Counts the bytes already handed to libpng; it never exceeds size, because a longer read is
    // refused.
    size_t position;
};

void read_from_memory(png_structp png, png_bytep into, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The test is written as a subtraction so position + count cannot overflow. png_error does not
    // return; it jumps out through jump_on_error.
    if (count > reader->size - reader->position) png_error(png, "truncated");
    memcpy(into, reader->data + reader->position, count);
    reader->position += count;
}

// Every block libpng writes is appended, so the vector ends up holding the whole file in order.
void write_to_vector(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Nothing is buffered outside the vector, so there is nothing to flush.
void flush_nothing(png_structp) {}
void ignore_warning(png_structp, png_const_charp) {}

// libpng needs its error handler not to return. Jumping with 1 makes the helper's setjmp return
// non-zero, so the helper returns false.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// PNG stores 16-bit samples most significant byte first. This test decides whether png_set_swap is
// needed so that samples in memory are in the host's uint16_t order.
bool host_is_little_endian() {
    uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

struct PngReadState {
    GreyImage16* out;
    // Holds one pointer per output row, each aimed into out->samples.
    std::vector<png_bytep> rows;
    bool wide = false;  // 16-bit samples after the transforms
};

// Sets limits and transforms so every PNG type ends as one grey channel of 8 or 16 bits. Palettes
// become RGB, low-depth grey becomes 8 bits, alpha is removed, colour turns to grey with libpng's
// default weights, and 16-bit samples are put in host order. If the result is still not one
// channel, or a row is longer than two bytes a sample, it returns false before any rows are read.
bool read_png(png_structp png, png_infop info, MemoryReader* reader, PngReadState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, read_from_memory);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);

    int colour = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    // Palette images carry the colour bit too, so they also become grey here.
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    if (depth == 16 && host_is_little_endian()) png_set_swap(png);
    png_read_update_info(png, info);

    GreyImage16& out = *state->out;
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    state->wide = png_get_bit_depth(png, info) == 16;
    if (png_get_channels(png, info) != 1) return false;
    // Decoded into the sample array; 8-bit rows are packed into its front half and widened below.
    out.samples.assign(size_t(out.width) * size_t(out.height), 0);
    size_t row_bytes = png_get_rowbytes(png, info);
    // Each row pointer gets width samples of two bytes each, so a longer row would run into the
    // next one.
    if (row_bytes > size_t(out.width) * 2) return false;
    state->rows.resize(size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        state->rows[size_t(y)] =
            reinterpret_cast<png_bytep>(out.samples.data() + size_t(y) * size_t(out.width));
    png_read_image(png, state->rows.data());
    return true;
}

}  // namespace

namespace {

struct PngColourState {
    Image* out;
    std::string* text;
    std::vector<png_bytep> rows;
};

// Appends each chunk's text, not its key, followed by a newline; a missing text counts as empty.
// The first chunk that would take the total past kMaxTextBytes ends collection, so it and every
// later chunk are left out.
void collect_text(png_structp png, png_infop info, std::string& text) {
    png_textp chunks = nullptr;
    int count = png_get_text(png, info, &chunks, nullptr);
    for (int i = 0; i < count; ++i) {
        const char* t = chunks[i].text;
        size_t length = t ? strlen(t) : 0;
        if (text.size() + length + 1 > kMaxTextBytes) return;
        text.append(t ? t : "", length);
        text += '\n';
    }
}

// Only 3 or 4 one-byte channels are accepted after the transforms. libpng's row size must also
// equal width * channels before the buffer is sized, so each row pointer gets exactly one row.
// Text is gathered from info before the pixels and from end_info after png_read_end.
bool read_png_colour(png_structp png, png_infop info, png_infop end_info, MemoryReader* reader,
                     PngColourState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, read_from_memory);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);

    int colour = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    collect_text(png, info, *state->text);

    Image& out = *state->out;
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.channels = int(png_get_channels(png, info));
    if (out.channels != 3 && out.channels != 4) return false;
    size_t row_bytes = size_t(out.width) * size_t(out.channels);
    if (png_get_rowbytes(png, info) != row_bytes) return false;
    out.pixels.assign(row_bytes * size_t(out.height), 0);
    state->rows.resize(size_t(out.height));
    for (int y = 0; y < out.height; ++y) state->rows[size_t(y)] = out.pixels.data() + size_t(y) * row_bytes;
    png_read_image(png, state->rows.data());
    png_read_end(png, end_info);
    collect_text(png, end_info, *state->text);
    return true;
}

}  // namespace

bool decode_png(const uint8_t* data, size_t size, Image& out, std::string& text,
                std::string& error) {
    // Outputs are cleared first, so a refused file never leaves an earlier picture or text behind.
    out = Image{};
    text.clear();
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "Not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error,
                                             ignore_warning);
    if (!png) {
        error = "Can't start the PNG reader";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    MemoryReader reader{data, size, 0};
    PngColourState state{&out, &text, {}};
    // The && skips read_png_colour when either info structure could not be made, and that case is
    // reported as damaged data.
    bool ok = info && end_info && read_png_colour(png, info, end_info, &reader, &state);
    png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr);
    // The helper may have filled part of the outputs before failing, so they are cleared again.
    if (!ok) {
        out = Image{};
        text.clear();
        error = "Damaged PNG data";
    }
    return ok;
}

// Reports failure only through its return value and an emptied out; no message is given.
bool decode_png_grey16(const uint8_t* data, size_t size, GreyImage16& out) {
    out = GreyImage16{};
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error,
                                             ignore_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{data, size, 0};
    PngReadState state{&out, {}, false};
    bool ok = info && read_png(png, info, &reader, &state);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        out = GreyImage16{};
        return false;
    }
    if (!state.wide) {
        // Each row's bytes sit at the start of the row's own samples; widen from the back.
        for (int y = 0; y < out.height; ++y) {
            uint16_t* row = out.samples.data() + size_t(y) * size_t(out.width);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
            // Working from the back, slot x covers bytes 2x and 2x+1, which never include an
            // unread byte below x. At x = 0 the byte is read before it is overwritten. For
            // example, 200 becomes 51400 and 255 becomes 65535.
            for (int x = out.width - 1; x >= 0; --x) row[x] = uint16_t(bytes[x] * 257);
        }
    }
    return true;
}

namespace {

// What a PNG is written from: its header fields and one pointer per row, top to bottom.
struct PngLayout {
    int width;
    int height;
    int bit_depth;
    int colour_type;
    std::vector<png_bytep> rows;
};

// Writes a non-interlaced image with default compression and filtering: the header, then all rows,
// then an end with no extra chunks. On little-endian hosts, 16-bit samples are swapped so they are
// written most significant byte first.
bool write_png(png_structp png, png_infop info, PngLayout* layout, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(layout->width), png_uint_32(layout->height),
                 layout->bit_depth, layout->colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (layout->bit_depth == 16 && host_is_little_endian()) png_set_swap(png);
    png_write_image(png, layout->rows.data());
    png_write_end(png, nullptr);
    return true;
}

// Nothing that varies between runs (no time stamp) is written, so the same pixels always give
// the same bytes.
bool encode_png(PngLayout& layout, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error,
                                              ignore_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    bool ok = info && write_png(png, info, &layout, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // A failed write can leave part of a file in out, so out is cleared and no half-written PNG is
    // returned.
    if (!ok) out.clear();
    return ok;
}

}  // namespace

// Refuses empty or oversized images and any sample count other than width * height, then aims one
// row pointer at every width samples.
bool encode_png_grey16(const GreyImage16& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide ||
        image.samples.size() != size_t(image.width) * size_t(image.height))
        return false;
    PngLayout layout{image.width, image.height, 16, PNG_COLOR_TYPE_GRAY, {}};
    layout.rows.resize(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        layout.rows[size_t(y)] = reinterpret_cast<png_bytep>(
            const_cast<uint16_t*>(image.samples.data() + size_t(y) * size_t(image.width)));
    return encode_png(layout, out);
}

// The channel count picks the colour type: 1 is grey, 3 is RGB and 4 is RGB with alpha. Any other
// count is refused, as are sides outside 1..kMaxImageSide.
bool encode_png_8bit(const Image& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide ||
        (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        return false;
    const int colour = image.channels == 1   ? PNG_COLOR_TYPE_GRAY
                       : image.channels == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGB_ALPHA;
    PngLayout layout{image.width, image.height, 8, colour, {}};
    const size_t row_bytes = size_t(image.width) * size_t(image.channels);
    layout.rows.resize(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        layout.rows[size_t(y)] =
            const_cast<png_bytep>(image.pixels.data() + size_t(y) * row_bytes);
    return encode_png(layout, out);
}


// Row y of the file is taken from stored row height - 1 - y. For a 3-row image, file row 0 is
// stored row 2, so the last stored row becomes the top.
bool encode_png_bottom_up(const Image& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide || image.channels != 3 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
        return false;
    PngLayout layout{image.width, image.height, 8, PNG_COLOR_TYPE_RGB, {}};
    const size_t row_bytes = size_t(image.width) * 3;
    layout.rows.resize(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        layout.rows[size_t(y)] = const_cast<png_bytep>(
            image.pixels.data() + size_t(image.height - 1 - y) * row_bytes);
    return encode_png(layout, out);
}
