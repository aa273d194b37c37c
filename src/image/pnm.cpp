/*
 * Reads PPM and PGM files from memory with a cursor that skips white space and '#' comment lines
 * before each header number. It checks the declared size against the bytes left before allocating
 * anything, then reads binary or decimal samples and scales them to 0..255. Writing gives a binary
 * file with a maximum of 255.
 */
#include "image/pnm.h"

#include <cstring>

namespace {

struct PnmCursor {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    bool at_end() const { return position >= size; }
    // Returns -1 at the end, which every byte test rejects, so no read goes past size.
    int peek() const { return at_end() ? -1 : data[position]; }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and whole lines that begin with '#'.
void skip_space_and_comments(PnmCursor& c) {
    for (;;) {
        while (is_space(c.peek())) ++c.position;
        // A comment runs up to its newline, which the next pass skips as white space.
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
        if (value > limit) return -1;
        ++c.position;
    }
    return value;
}

}  // namespace

bool decode_pnm(const uint8_t* data, size_t size, Image& out, std::string& error) {
    out = Image{};
    PnmCursor c{data, size};
    skip_space_and_comments(c);
    char magic[3] = {0, 0, 0};
    if (size - c.position >= 2) memcpy(magic, data + c.position, 2);
    bool colour = magic[1] == '6' || magic[1] == '3';
    bool grey = magic[1] == '5' || magic[1] == '2';
    const char* kind = colour ? "PPM" : "PGM";
    // A third byte, if present, must be white space, so "P60" is refused. With fewer than two
    // bytes, magic stays zero and the check fails.
    if (magic[0] != 'P' || !(colour || grey) || (size - c.position > 2 && !is_space(data[c.position + 2]))) {
        error = "Can't parse PPM header";
        return false;
    }
    c.position += 2;
    bool binary = magic[1] == '6' || magic[1] == '5';
    long width = read_number(c, kMaxImageSide);
    long height = read_number(c, kMaxImageSide);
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
        // A maximum above 255 means two bytes a sample, most significant first, as read below.
        size_t sample_bytes = maximum > 255 ? 2 : 1;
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
            v = read_number(c, maximum);
            if (v < 0) {
                error = std::string("Bad ") + kind + " sample";
                out = Image{};
                return false;
            }
        } else if (maximum > 255) {
            v = long(data[c.position]) << 8 | data[c.position + 1];
            c.position += 2;
        } else {
            v = data[c.position++];
        }
        // Binary samples above the maximum are clamped; decimal ones were already refused by
        // read_number. For example, with a maximum of 1023 a sample of 512 gives 512 * 255 / 1023
        // = 127.
        if (v > maximum) v = maximum;
        out.pixels[k] = uint8_t(maximum == 255 ? v : v * 255 / maximum);
    }
    return true;
}

// Gives P6 for 3 channels and P5 for any other count. The pixels follow the "255" line unchanged.
std::string encode_pnm(const Image& image) {
    std::string text = (image.channels == 3 ? "P6\n" : "P5\n") + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n255\n";
    text.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return text;
}
