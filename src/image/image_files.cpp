/*
 * Turns picture files into mip chains. read_image_bytes loads a whole file (capped at 64 MiB),
 * image_file_kind picks a decoder from the first token, and decode_still_image decodes one Image
 * and builds its chain, either from levels drawn inside the picture when the hint text holds
 * "[mip_custom]" or by averaging. decode_animation parses a sequence header and frame table, then
 * decodes each image inline or by reading a named still picture, and requires every image to share
 * size and channel count. A local Cursor scans the byte buffer by index without copying it.
 */
#include "image/image_files.h"

#include <cstring>

#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "image/pnm.h"

namespace {

// No picture file the program reads comes near this.
constexpr size_t kMaxImageFileBytes = 64u * 1024u * 1024u;
constexpr size_t kMaxInfoBytes = 64 * 1024;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a byte buffer by index; peek gives -1 past the end, so each scanning loop stops at the end
// of the data without a bounds test of its own.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    int peek() const { return position < size ? data[position] : -1; }
    void skip_space() {
        while (is_space(peek())) ++position;
    }
    // The next white-space-delimited word of at most `limit` characters (the rest is left).
    std::string word(size_t limit = 15) {
        skip_space();
        std::string w;
        while (peek() != -1 && !is_space(peek()) && w.size() < limit) w += char(data[position++]);
        return w;
    }
    // A decimal integer in [low, high], or false.
    bool integer(long low, long high, long& value) {
        skip_space();
        bool negative = peek() == '-';
        // A sign is consumed even when no digit follows, and the call then fails.
        if (negative || peek() == '+') ++position;
        if (peek() < '0' || peek() > '9') return false;
        value = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10 + (data[position++] - '0');
            // Stopping as soon as the value passes high + 1 keeps long digit runs from
            // overflowing: with high 4096, "99999" fails at 9999.
            if (value > high + 1 || value > (1L << 40)) return false;
        }
        // The range test runs after negation, so low applies to signed values; "-0" gives 0.
        if (negative) value = -value;
        return value >= low && value <= high;
    }
};

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && is_space(uint8_t(s[a]))) ++a;
    while (b > a && is_space(uint8_t(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool contains(const std::string& text, const char* key) { return text.find(key) != std::string::npos; }

}  // namespace

ImageFileKind image_file_kind(const uint8_t* data, size_t size) {
    Cursor c{data, size};
    std::string token = c.word();
    if (token == "J7") return ImageFileKind::J7;
    if (token == "J6") return ImageFileKind::J6;
    if (token == "P6" || token == "P3") return ImageFileKind::Ppm;
    if (token == "ANIM1") return ImageFileKind::Animation;
    if (token == "LINK") return ImageFileKind::Link;
    return ImageFileKind::Other;
}

bool read_image_bytes(const char* name, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    UniqueStream stream(stream_open(name, "rb"));
    if (!stream) {
        error = "Can't open file";
        return false;
    }
    uint8_t block[16384];
    // read_bytes returns 0 at the end of the data, which ends the loop; a truncated compressed
    // file therefore yields its readable part as success.
    while (size_t got = read_bytes(stream.get(), block, sizeof block)) {
        // The size is tested before appending, so no more than 64 MiB is ever held, and the buffer
        // is cleared so a caller sees no partial file.
        if (out.size() + got > kMaxImageFileBytes) {
            out.clear();
            error = "File too large for a picture";
            return false;
        }
        out.insert(out.end(), block, block + got);
    }
    return true;
}

bool decode_still_image(const char* name, const std::vector<uint8_t>& bytes, ImageFile& out,
                        std::string& error) {
    // Reset first so no earlier picture's chain or hint text survives into this result.
    out = ImageFile{};
    Image base;
    bool ok = false;
    switch (image_file_kind(bytes.data(), bytes.size())) {
    case ImageFileKind::J7:
        ok = decode_j(bytes.data(), bytes.size(), 4, base, error);
        break;
    case ImageFileKind::J6:
        ok = decode_j(bytes.data(), bytes.size(), 3, base, error);
        break;
    case ImageFileKind::Ppm:
        ok = decode_pnm(bytes.data(), bytes.size(), base, error);
        break;
    case ImageFileKind::Other:
        ok = decode_png(bytes.data(), bytes.size(), base, out.text, error);
        if (ok) {
            // The ".info" text goes after the PNG's own text chunks, cut to 64 KiB; a missing
            // ".info" file is not an error.
            std::optional<std::string> info = file_to_string((std::string(name) + ".info").c_str());
            if (info) out.text += info->substr(0, kMaxInfoBytes);
        }
        break;
    case ImageFileKind::Animation:
    case ImageFileKind::Link:
        error = "Not a still picture";
        break;
    }
    // Reset again because decode_png may have filled the hint text before failing.
    if (!ok) {
        out = ImageFile{};
        return false;
    }
    if (contains(out.text, "[mip_custom]")) {
        // When the custom levels do not fit, a warning is printed and the chain is averaged
        // instead, so the picture still loads.
        if (extract_custom_mips(base, out.chain)) return true;
        char message[1024];
        snprintf(message, sizeof message, "Warning: Invalid height for custom MIP map in '%.950s'", name);
        print_message(message);
    }
    out.chain = make_mip_chain(base, contains(out.text, "[mip_max_alpha]") ? MipAlpha::Maximum : MipAlpha::Mean);
    return true;
}

bool read_still_image(const char* name, ImageFile& out, std::string& error) {
    std::vector<uint8_t> bytes;
    return read_image_bytes(name, bytes, error) && decode_still_image(name, bytes, out, error);
}

bool decode_animation(const std::vector<uint8_t>& bytes, AnimationFile& out, std::string& error) {
    out = AnimationFile{};
    Cursor c{bytes.data(), bytes.size()};
    if (c.word() != "ANIM1") {
        error = "Not a .seq file";
        return false;
    }
    long frames, images, ticks, loop;
    // The header fields come in a fixed order: frame count, image count, ticks per frame, then a
    // loop flag of 0 or 1.
    if (!c.integer(1, kMaxAnimationFrames, frames) || !c.integer(1, kMaxAnimationImages, images) ||
        !c.integer(1, kMaxTicksPerFrame, ticks) || !c.integer(0, 1, loop)) {
        // peek() == -1 at the failing field tells running out of data apart from a malformed
        // value.
        error = c.peek() == -1 ? "EOF while reading .seq" : "Bad .seq header";
        return false;
    }
    out.ticks_per_frame = int(ticks);
    out.loop = loop != 0;
    for (long f = 0; f < frames; ++f) {
        long index;
        // Frame indexes are checked against the image count before any image is decoded: with 3
        // images, only 0, 1 and 2 pass.
        if (!c.integer(0, images - 1, index)) {
            error = c.peek() == -1 ? "EOF while reading .seq" : "Bad .seq frame index";
            out = AnimationFile{};
            return false;
        }
        out.frames.push_back(int(index));
    }
    int width = 0, height = 0, channels = 0;
    for (long i = 0; i < images; ++i) {
        c.skip_space();
        // The start is taken before the token is read so decode_j sees the "J7" itself; position
        // is then set past the picture data via `used`, since word consumed only the token.
        size_t token_start = c.position;
        std::string token = c.word();
        Image image;
        if (token == "J7") {
            size_t used = 0;
            if (!decode_j(bytes.data() + token_start, bytes.size() - token_start, 4, image, error, &used)) {
                out = AnimationFile{};
                return false;
            }
            c.position = token_start + used;
        } else if (token == "PNG") {
            std::string line;
            while (c.peek() != -1 && c.peek() != '\n' && line.size() < 1024) line += char(bytes[c.position++]);
            std::string name = trimmed(line);
            ImageFile file;
            std::string why;
            // A named image is read as a still picture, so a name that points at another sequence
            // fails with "Not a still picture" instead of nesting.
            if (!is_plain_data_name(name.c_str()) || !read_still_image(name.c_str(), file, why)) {
                error = "Can't read " + name.substr(0, 900);
                out = AnimationFile{};
                return false;
            }
            // Only the top level is kept, because the chain is rebuilt below with mean alpha like
            // inline images.
            image = mip_base(file.chain);
        } else {
            error = token.empty() ? "EOF while reading .seq" : "Error reading .seq frame " + std::to_string(i);
            out = AnimationFile{};
            return false;
        }
        if (i == 0) {
            width = image.width;
            height = image.height;
            channels = image.channels;
        } else if (image.width != width || image.height != height) {
            error = "Width/height mismatch reading .seq";
            out = AnimationFile{};
            return false;
        } else if (image.channels != channels) {
            error = "Depth mismatch reading .seq";
            out = AnimationFile{};
            return false;
        }
        // Each image is made power-of-two before it is reduced, so the texel limit counts the
        // final size: 300x200 becomes 256x128, within 65536 texels.
        MipChain chain = make_mip_chain(image, MipAlpha::Mean);
        make_power_of_two(chain, MipAlpha::Mean);
        reduce_to_texels(chain, kMaxAnimationTexels);
        out.images.push_back(std::move(chain));
    }
    return true;
}

bool decode_link(const std::vector<uint8_t>& bytes, std::string& target) {
    Cursor c{bytes.data(), bytes.size()};
    if (c.word() != "LINK") return false;
    // The name is whatever follows "LINK", at most 1023 bytes, trimmed; "LINK  foo.png\n" gives
    // "foo.png", and nothing after the token gives false.
    size_t rest = std::min(bytes.size() - c.position, size_t(1023));
    target = trimmed(std::string(reinterpret_cast<const char*>(bytes.data() + c.position), rest));
    return !target.empty();
}
