/*
 * Decodes and encodes J6/J7 pictures: "J6" or "J7", width and height (with "#" comment lines
 * allowed between), one white-space byte, then one byte per channel sample holding the difference,
 * mod 256, between the sample and a prediction from its left, upper and upper-left neighbours in
 * the same channel. decode_j and encode_j share predict, so the encoder subtracts exactly what the
 * decoder adds back. Decoding uses the stored channel count (3 for J6, 4 for J7) and converts to
 * the requested count afterwards.
 */
#include "image/j_format.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    int peek() const { return position < size ? data[position] : -1; }
};

void skip_space_and_comments(Cursor& c) {
    for (;;) {
        while (is_space(c.peek())) ++c.position;
        // The loop repeats, so any mix of blanks and comment lines is skipped before the next
        // field.
        if (c.peek() != '#') return;
        while (c.peek() != -1 && c.peek() != '\n') ++c.position;
    }
}

// A positive decimal number of at most kMaxImageSide, or -1.
long read_side(Cursor& c) {
    skip_space_and_comments(c);
    if (c.peek() < '0' || c.peek() > '9') return -1;
    long value = 0;
    while (c.peek() >= '0' && c.peek() <= '9') {
        value = value * 10 + (c.peek() - '0');
        // Tested per digit, so a long digit run fails before overflowing; a value of 0 is refused
        // at the end.
        if (value > kMaxImageSide) return -1;
        ++c.position;
    }
    return value > 0 ? value : -1;
}

// First pixel predicts 0, the top row its left neighbour, the left column its upper one, the
// inside left + up - upper-left clamped to 0..255: left 200, up 100, upper-left 20 gives 280,
// clamped to 255.
int predict(const uint8_t* plane, size_t stride, int x, int y, int channels) {
    // plane points at this channel of pixel (x, y); stride is the bytes of one row.
    if (x == 0 && y == 0) return 0;
    if (y == 0) return plane[-channels];
    if (x == 0) return plane[-ptrdiff_t(stride)];
    int guess = plane[-channels] + plane[-ptrdiff_t(stride)] - plane[-ptrdiff_t(stride) - channels];
    return std::clamp(guess, 0, 255);
}

}  // namespace

bool decode_j(const uint8_t* data, size_t size, int channels, Image& out, std::string& error,
              size_t* used) {
    out = Image{};
    Cursor c{data, size};
    skip_space_and_comments(c);
    int stored = 0;
    // At least three bytes must remain so the byte after the digit can be read; requiring white
    // space there refuses "J66".
    if (size - c.position >= 3 && data[c.position] == 'J' && is_space(data[c.position + 2])) {
        if (data[c.position + 1] == '6') stored = 3;
        if (data[c.position + 1] == '7') stored = 4;
    }
    if (stored == 0 || (channels != 3 && channels != 4)) {
        error = "Can't parse J6/J7 header";
        return false;
    }
    c.position += 2;
    long width = read_side(c);
    long height = read_side(c);
    if (width < 0 || height < 0) {
        error = "Can't get J6/J7 dimensions";
        return false;
    }
    // Exactly one separator byte is skipped, so the pixel data may begin with a byte that looks
    // like white space.
    if (!is_space(c.peek())) {
        error = "Can't parse J6/J7 header";
        return false;
    }
    ++c.position;
    // Both sides are at most 8192, so the product fits; comparing against the bytes left avoids
    // adding to the position.
    const size_t pixels = size_t(width) * size_t(height);
    if (size - c.position < pixels * size_t(stored)) {
        error = "Truncated J6/J7 data";
        return false;
    }
    // Decoded with the stored channel count, where the predictions live, then reshaped.
    std::vector<uint8_t> plane(pixels * size_t(stored));
    const uint8_t* in = data + c.position;
    const size_t stride = size_t(width) * size_t(stored);
    // The first row and column by the general rule; the inside without its edge tests.
    for (size_t at = 0; at < stride; ++at)
        plane[at] = uint8_t(in[at] + predict(&plane[at], stride, int(at / size_t(stored)), 0, stored));
    for (long y = 1; y < height; ++y) {
        uint8_t* row = plane.data() + size_t(y) * stride;
        const uint8_t* up = row - stride;
        const uint8_t* from = in + size_t(y) * stride;
        // The first column of later rows predicts from the sample above only.
        for (int k = 0; k < stored; ++k) row[k] = uint8_t(from[k] + up[k]);
        for (size_t at = size_t(stored); at < stride; ++at) {
            // The same rule as predict, written inline; the uint8_t cast makes the addition wrap
            // mod 256, matching the encoder's subtraction.
            int guess = row[at - size_t(stored)] + up[at] - up[at - size_t(stored)];
            row[at] = uint8_t(from[at] + (guess < 0 ? 0 : guess > 255 ? 255 : guess));
        }
    }
    out.width = int(width);
    out.height = int(height);
    out.channels = channels;
    if (channels == stored) {
        out.pixels = std::move(plane);
    } else {
        out.pixels.resize(pixels * size_t(channels));
        for (size_t p = 0; p < pixels; ++p) {
            // A J7 read as 3 channels drops its alpha; a J6 read as 4 gets opaque alpha 255.
            memcpy(&out.pixels[p * size_t(channels)], &plane[p * size_t(stored)], 3);
            if (channels == 4) out.pixels[p * 4 + 3] = 255;
        }
    }
    // Counted from the start of `data`, including leading blanks and the header, so a caller can
    // resume scanning right after the picture.
    if (used) *used = c.position + pixels * size_t(stored);
    return true;
}

std::string encode_j(const Image& image) {
    if (image.channels != 3 && image.channels != 4) return {};
    const int n = image.channels;
    std::string out = (n == 4 ? "J7\n" : "J6\n") + std::to_string(image.width) + " " +
                      std::to_string(image.height) + "\n";
    const size_t stride = size_t(image.width) * size_t(n);
    const size_t header = out.size();
    out.resize(header + image.pixels.size());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < n; ++k) {
                size_t at = size_t(y) * stride + size_t(x) * size_t(n) + size_t(k);
                // Residuals are taken against the original pixels, which are exactly what the
                // decoder rebuilds, so the round trip is lossless only while decode_j's inline
                // loop matches predict.
                out[header + at] = char(uint8_t(image.pixels[at] - predict(&image.pixels[at], stride, x, y, n)));
            }
    return out;
}
