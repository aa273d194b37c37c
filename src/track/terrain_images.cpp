/*
 * Converts terrain images between bytes in memory and pixel arrays. PNG reading and writing go
 * through libpng, with callbacks that read from a MemoryReader or append to a vector. Every libpng
 * error longjmps back to the setjmp in read_png or write_png, which then return false, and the
 * public functions destroy the libpng structs and reset their output. A decoded PNG always ends up
 * as one 16-bit grey channel, and 8-bit results are widened in place after libpng is done. PPM/PGM
 * decoding is a hand-written scanner over a PnmCursor that checks the header numbers and the bytes
 * left before it sizes the pixel array.
 */
#include "track/terrain_images.h"

#include <png.h>

#include <cstring>

namespace {

// libpng reports errors by longjmp. The functions that call it keep only plain locals and write
// into objects owned by their callers, so no destructor is ever skipped.

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void read_from_memory(png_structp png, png_bytep into, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // position never exceeds size, so the subtraction cannot wrap. A request past the end raises a
    // libpng error, which jumps back and fails the decode instead of reading past the buffer.
    if (count > reader->size - reader->position) png_error(png, "truncated");
    memcpy(into, reader->data + reader->position, count);
    reader->position += count;
}

void write_to_vector(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Output goes to memory, so there is nothing to flush. Warnings are dropped and only errors stop
// the work.
void flush_nothing(png_structp) {}
void ignore_warning(png_structp, png_const_charp) {}

// The message is discarded and control resumes at the setjmp in read_png or write_png, which then
// returns false.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Copies the first byte of the value 1, which is 1 on a little-endian host and 0 on a big-endian
// one. PNG stores 16-bit samples big-endian, so this decides whether png_set_swap is needed.
bool host_is_little_endian() {
    uint16_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

struct PngReadState {
    GreyImage16* out;
    std::vector<png_bytep> rows;
    bool wide = false;  // 16-bit samples after the transforms
};

bool read_png(png_structp png, png_infop info, MemoryReader* reader, PngReadState* state) {
    // The setjmp must be in this frame, which stays live for every libpng call below. A longjmp
    // lands here and the function returns false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, read_from_memory);
    // Images wider or taller than kMaxImageSide are refused inside png_read_info, before any row
    // memory is allocated here.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);

    int colour = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    // Error action 1 converts colour to grey without complaint, and the weights of -1 ask libpng
    // for its default coefficients.
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Makes libpng deliver 16-bit samples in host order, so they can be read directly as uint16_t.
    if (depth == 16 && host_is_little_endian()) png_set_swap(png);
    // Applies the transforms, so the width, depth and channel count read below describe the
    // decoded rows rather than the file.
    png_read_update_info(png, info);

    GreyImage16& out = *state->out;
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    state->wide = png_get_bit_depth(png, info) == 16;
    // Anything still holding more than one channel after the transforms is refused.
    if (png_get_channels(png, info) != 1) return false;
    // Decoded into the sample array; 8-bit rows are packed into its front half and widened below.
    out.samples.assign(size_t(out.width) * size_t(out.height), 0);
    size_t row_bytes = png_get_rowbytes(png, info);
    // A grey row is width bytes at 8 bits and 2 × width at 16, so this check passes for both. It
    // guarantees png_read_image never writes past a row of samples.
    if (row_bytes > size_t(out.width) * 2) return false;
    state->rows.resize(size_t(out.height));
    // Each row pointer is the start of that row's uint16_t samples, so 16-bit rows land exactly in
    // place.
    for (int y = 0; y < out.height; ++y)
        state->rows[size_t(y)] =
            reinterpret_cast<png_bytep>(out.samples.data() + size_t(y) * size_t(out.width));
    png_read_image(png, state->rows.data());
    return true;
}

}  // namespace

bool decode_png_grey16(const uint8_t* data, size_t size, GreyImage16& out) {
    // Cleared first, so a refused signature or a failed read leaves an empty image rather than the
    // previous contents.
    out = GreyImage16{};
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error,
                                             ignore_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{data, size, 0};
    PngReadState state{&out, {}, false};
    // A null info struct skips reading. The read struct is destroyed either way before the result
    // is looked at.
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
            // Writing row[x] touches bytes 2x and 2x+1, which are never below x, so the bytes
            // still to be read stay intact. For example, grey 200 becomes 200 × 257 = 51400 and
            // 255 becomes 65535.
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

bool write_png(png_structp png, png_infop info, PngLayout* layout, std::vector<uint8_t>* out) {
    // Follows the same pattern as read_png: libpng errors land here and the encode reports false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(layout->width), png_uint_32(layout->height),
                 layout->bit_depth, layout->colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The uint16_t samples are in host order. On a little-endian host they are swapped, so the
    // file gets the big-endian order PNG uses.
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
    // Bytes appended before a failure are discarded, so a failed encode leaves no partial file in
    // out.
    if (!ok) out.clear();
    return ok;
}

}  // namespace

bool encode_png_grey16(const GreyImage16& image, std::vector<uint8_t>& out) {
    out.clear();
    // These size checks match what the decoder accepts, and they keep the row pointers below
    // inside samples.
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

bool encode_png_8bit(const PixelImage& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide ||
        (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        return false;
    // For example, channels 3 gives RGB with rows of 3 × width bytes. Only 1, 3 and 4 get this
    // far.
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

namespace {

struct PnmCursor {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    bool at_end() const { return position >= size; }
    int peek() const { return at_end() ? -1 : data[position]; }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and whole lines that begin with '#'.
void skip_space_and_comments(PnmCursor& c) {
    for (;;) {
        while (is_space(c.peek())) ++c.position;
        // A '#' starts a comment that runs to the end of the line. The line feed is left for the
        // next pass of the white-space loop, which also lets comment lines follow one another.
        if (c.peek() != '#') return;
        while (!c.at_end() && c.peek() != '\n') ++c.position;
    }
}

// A non-negative decimal number of at most `limit`, or -1.
long read_number(PnmCursor& c, long limit) {
    skip_space_and_comments(c);
    if (c.peek() < '0' || c.peek() > '9') return -1;
    long value = 0;
    while (c.peek() >= '0' && c.peek() <= '9') {
        value = value * 10 + (c.peek() - '0');
        // Checked after every digit, so value never exceeds limit before the next multiply and
        // cannot overflow. A number that is too large fails rather than being clamped.
        if (value > limit) return -1;
        ++c.position;
    }
    return value;
}

}  // namespace

bool decode_pnm(const uint8_t* data, size_t size, PixelImage& out, std::string& error) {
    out = PixelImage{};
    PnmCursor c{data, size};
    skip_space_and_comments(c);
    char magic[3] = {0, 0, 0};
    // With fewer than two bytes left, magic stays zeroed and fails the check below.
    if (size - c.position >= 2) memcpy(magic, data + c.position, 2);
    bool colour = magic[1] == '6' || magic[1] == '3';
    bool grey = magic[1] == '5' || magic[1] == '2';
    // Only the messages depend on this, so a malformed magic is still reported as a PPM header.
    const char* kind = colour ? "PPM" : "PGM";
    // After "P5", "P6", "P2" or "P3", a white-space byte must follow unless the data ends there,
    // so "P61" is refused.
    if (magic[0] != 'P' || !(colour || grey) || (size - c.position > 2 && !is_space(data[c.position + 2]))) {
        error = "Can't parse PPM header";
        return false;
    }
    c.position += 2;
    bool binary = magic[1] == '6' || magic[1] == '5';
    long width = read_number(c, kMaxImageSide);
    long height = read_number(c, kMaxImageSide);
    // This is the largest sample value, 1..65535. Above 255, binary samples take two bytes each.
    long maximum = read_number(c, 65535);
    if (width < 1 || height < 1 || maximum < 1) {
        error = std::string("Can't get ") + kind + " dimensions";
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    out.channels = colour ? 3 : 1;
    size_t count = size_t(width) * size_t(height) * size_t(out.channels);
    if (binary) {
        if (!is_space(c.peek())) {
            error = std::string("Can't parse ") + kind + " header";
            return false;
        }
        ++c.position;  // the single white-space byte before the samples
        size_t sample_bytes = maximum > 255 ? 2 : 1;
        // For example, a 4 × 2 P6 with maximum 65535 needs 4 × 2 × 3 × 2 = 48 bytes after the
        // header. The product stays small because each side is at most kMaxImageSide.
        if (size - c.position < count * sample_bytes) {
            error = std::string("Truncated ") + kind + " data";
            return false;
        }
    }
    // A text sample takes at least a digit, so a short file cannot ask for a large image.
    if (!binary && size - c.position < count) {
        error = std::string("Truncated ") + kind + " data";
        return false;
    }
    out.pixels.resize(count);
    for (size_t k = 0; k < count; ++k) {
        long v;
        if (!binary) {
            // A text sample above maximum reads as -1 and fails the whole image, whereas binary
            // samples above it are clamped below.
            v = read_number(c, maximum);
            if (v < 0) {
                error = std::string("Bad ") + kind + " sample";
                out = PixelImage{};
                return false;
            }
        } else if (maximum > 255) {
            // Two-byte samples are big-endian, most significant byte first.
            v = long(data[c.position]) << 8 | data[c.position + 1];
            c.position += 2;
        } else {
            v = data[c.position++];
        }
        if (v > maximum) v = maximum;
        // Integer division scales to 0..255. For example, maximum 1023 with sample 512 gives 512 ×
        // 255 / 1023 = 127, and maximum 1 turns 1 into 255.
        out.pixels[k] = uint8_t(maximum == 255 ? v : v * 255 / maximum);
    }
    return true;
}

std::string encode_pnm(const PixelImage& image) {
    // Any channel count other than 3 is written as P5, and the header always says 255. The pixels
    // are appended as given, so they must already hold width × height × channels bytes.
    std::string text = (image.channels == 3 ? "P6\n" : "P5\n") + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n255\n";
    text.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return text;
}
