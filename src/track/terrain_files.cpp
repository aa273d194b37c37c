/*
 * Loads a track's ground into a HeightField from the files in its directory, and writes it back.
 * load_height_field runs load_ground, which reads the terrain.hf header and then the heights,
 * either as binary after a ':' or from terrain.png. Only after that does it build the field, then
 * fill in shading, shadows, tile types, the tile map and decals, in that order; if any step fails,
 * the field is freed. save_terrain writes the header with the field's actual height range, the
 * heights as a 16-bit grey PNG, shading at both scales, the tile map and the decals.
 */
#include "track/terrain_files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/messages.h"
#include "core/ripemd160.h"
#include "platform/log.h"
#include "image/png_codec.h"
#include "image/pnm.h"
#include "track/track_files.h"

namespace {

// No terrain image comes near this; a bigger file is refused rather than read into memory.
constexpr size_t kMaxImageFileBytes = 256u * 1024u * 1024u;

// A stored 16-bit value as a height: 0 is exactly the minimum and 65535 exactly the maximum.
float stored_height(uint16_t v, float min, float max) {
    // Computed in double so the endpoints land exactly; for example, with min 10 and max 20, a
    // stored 32767 gives about 14.99985.
    return float(double(min) + double(v) * (double(max) - double(min)) / 65535.0);
}

// The heights straight after the header: n*n 16-bit values, least significant byte first.
bool read_binary_heights(Stream* stream, int n, std::vector<uint16_t>& stored,
                         const TrackServices& services, LoadingProgress& progress) {
    // One row of n values at two bytes each; a short read on any row fails the whole read, and
    // progress ticks once per row.
    std::vector<uint8_t> row(size_t(n) * 2);
    for (int j = 0; j < n; ++j) {
        step_tick(progress, services, "Loading heights");
        if (read_bytes(stream, row.data(), row.size()) != row.size()) return false;
        for (int i = 0; i < n; ++i)
            stored[size_t(j) * size_t(n) + size_t(i)] = uint16_t(get_u16(&row[size_t(i) * 2]));
    }
    return true;
}

// Heights from terrain.png; a smaller image repeats its last row and column. Without the image
// every height stays at the minimum; an image that does not decode refuses the track.
bool read_png_heights(const std::string& dir, int n, std::vector<uint16_t>& stored) {
    // An unopened image leaves `stored` as the caller filled it (all zeros, the minimum height);
    // the image file is read whole up to kMaxImageFileBytes.
    UniqueStream stream = open_track_file(dir, "terrain.png", false);
    if (!stream) return true;
    std::vector<uint8_t> bytes;
    GreyImage16 image;
    if (!read_all(stream.get(), bytes, kMaxImageFileBytes) ||
        !decode_png_grey16(bytes.data(), bytes.size(), image)) {
        print_message("Error reading terrain.png: it is not a readable grey PNG image");
        return false;
    }
    // Clamping the indices repeats the last sample; for example, with a 3x3 image and n = 5, cell
    // (4,4) reads sample (2,2).
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            stored[size_t(j) * size_t(n) + size_t(i)] =
                image.samples[size_t(std::min(j, image.height - 1)) * size_t(image.width) +
                              size_t(std::min(i, image.width - 1))];
    return true;
}

// Reads the whole stream up to the size limit, then decodes it as PNM; the decoder's error text is
// discarded.
bool read_image(Stream* stream, Image& image) {
    std::vector<uint8_t> bytes;
    std::string error;
    return read_all(stream, bytes, kMaxImageFileBytes) &&
           decode_pnm(bytes.data(), bytes.size(), image, error);
}

// shadingx2.ppm is preferred and copied as is; the fallback shading.ppm is halved, so a stored 200
// becomes 100. save_terrain writes both forms.
bool read_shading(const std::string& dir, HeightField& hf) {
    UniqueStream stream = open_track_file(dir, "shadingx2.ppm", false);
    bool doubled = bool(stream);  // shadingx2.ppm already holds the half-scale values
    if (!stream) stream = open_track_file(dir, "shading.ppm", true);
    if (!stream) return false;
    Image image;
    if (!read_image(stream.get(), image) || image.channels != 3) {
        print_message("Error reading shading");
        return false;
    }
    if (image.width != hf.n || image.height != hf.n) {
        char message[64];
        snprintf(message, sizeof message, "Bad shading dimensions (%dx%d)", image.width,
                 image.height);
        print_message(message);
        return false;
    }
    // The image must be exactly n by n with three channels, so its pixel count matches the field's
    // shading bytes one for one.
    for (size_t b = 0; b < image.pixels.size(); ++b)
        hf.shading[b] = doubled ? image.pixels[b] : uint8_t(image.pixels[b] >> 1);
    return true;
}

// Shadows are optional: without the file this returns true and the shadow values are left as they
// are.
bool read_shadows(const std::string& dir, HeightField& hf) {
    UniqueStream stream = open_track_file(dir, "shadows.pgm", false);
    if (!stream) return true;
    Image image;
    if (!read_image(stream.get(), image) || image.channels != 1) {
        print_message("Error reading shadows");
        return false;
    }
    if (image.width != hf.n || image.height != hf.n) {
        log_printf("Bad shadow dimensions (%dx%d)\n", image.width, image.height);
        return false;
    }
    // Stored inverted, so a black pixel (0) becomes shadow 255.
    for (size_t v = 0; v < image.pixels.size(); ++v) hf.shadow[v] = uint8_t(255 - image.pixels[v]);
    return true;
}

bool read_tile_types(const std::string& dir, HeightField& hf, const TrackServices& services,
                     LoadingProgress& progress) {
    // tileinfo is tried first; texturelist is read only when tileinfo does not open.
    UniqueStream stream = open_track_file(dir, "tileinfo", false);
    if (stream) {
        if (read_tileinfo(stream.get(), hf.tiles, services, progress)) return true;
        print_message("Error reading tileinfo");
        return false;
    }
    stream = open_track_file(dir, "texturelist", true);
    if (!stream) return false;
    if (read_texturelist(stream.get(), hf.tiles, services)) return true;
    print_message("Error reading texturelist");
    return false;
}

// The tile map, one byte per cell; a file shorter than the field refuses the track. Every entry
// is limited to the last tile type.
bool read_tile_map(const std::string& dir, HeightField& hf) {
    UniqueStream stream = open_track_file(dir, "tilemap", true);
    if (!stream) return false;
    size_t got = read_bytes(stream.get(), hf.tile_map.data(), hf.tile_map.size());
    if (got != hf.tile_map.size()) {
        char message[128];
        snprintf(message, sizeof message, "Error reading tilemap: %zu of its %zu cells", got,
                 hf.tile_map.size());
        print_message(message);
        return false;
    }
    // Clamps out-of-range bytes: with four tile types, last is 3 and a byte of 9 becomes 3.
    uint8_t last = uint8_t(hf.tiles.size() - 1);
    for (uint8_t& tile : hf.tile_map) tile = std::min(tile, last);
    return true;
}

// Hashes the stored 16-bit values two bytes at a time, each in put_u16's byte order, and logs the
// digest as hex.
void log_height_digest(const std::vector<uint16_t>& stored) {
    Ripemd160 digest;
    ripemd160_init(digest);
    for (uint16_t v : stored) {
        uint8_t bytes[2];
        put_u16(bytes, v);
        ripemd160_update(digest, bytes, 2);
    }
    log_printf("%s\n", digest_hex(ripemd160_final(digest)).c_str());
}

bool load_ground(HeightField& hf, const std::string& dir, const TrackServices& services,
                 LoadingProgress& progress) {
    begin_step(progress, services, "Loading terrain");
    UniqueStream terrain = open_track_file(dir, "terrain.hf", true);
    if (!terrain) return false;
    TerrainHeader header;
    if (!read_terrain_header(terrain.get(), header)) {
        print_message("Bad height field parameters");
        print_message("Error reading heights");
        return false;
    }

    // The heights are read before the field is made: a header promising the largest field in a
    // file that holds no heights is refused without allocating the field's half gigabyte.
    begin_step(progress, services, "Loading heights");
    // A field has 2^(k+1)+1 vertices per side: k = 0 gives 3, and k = 3 gives 17.
    const int n = (1 << (header.k + 1)) + 1;
    std::vector<uint16_t> stored(size_t(n) * size_t(n), 0);
    // The first non-blank character after the header decides the source: ':' starts binary
    // heights, and anything else means terrain.png.
    const bool from_png = read_char(terrain.get()) != ':';
    if (!from_png && !read_binary_heights(terrain.get(), n, stored, services, progress)) {
        print_message("Error reading heights: the file is shorter than its header says");
        return false;
    }
    if (from_png && !read_png_heights(dir, n, stored)) return false;
    // The terrain file is closed before the field is allocated; every height read so far lives in
    // `stored`.
    terrain.reset();
    init_height_field(hf, header.k, header.spacing, header.min_height, header.max_height);
    hf.heights_from_png = from_png;
    for (size_t v = 0; v < stored.size(); ++v)
        hf.heights[v] = stored_height(stored[v], hf.min_height, hf.max_height);
    // The digest is logged only at debug level 2 or above.
    if (services.debug_level >= 2) log_height_digest(stored);

    begin_step(progress, services, "Loading shading");
    if (!read_shading(dir, hf)) return false;
    begin_step(progress, services, "Loading shadows");
    if (!read_shadows(dir, hf)) return false;
    begin_step(progress, services, "Loading tileinfo");
    if (!read_tile_types(dir, hf, services, progress)) return false;
    begin_step(progress, services, "Loading tilemap");
    if (!read_tile_map(dir, hf)) return false;
    // finish_height_field runs only after the tile map is in place; decals then start from an
    // empty table bounded by the field's extent.
    finish_height_field(hf);
    hf.decals = DecalTable{};
    hf.decals.extent = hf.extent;
    // The decals file is optional, and its load result does not change the return value.
    if (UniqueStream decals = open_track_file(dir, "decals", false))
        load_decals(decals.get(), hf.decals, hf.extent, services, progress);
    return true;
}

}  // namespace

bool read_terrain_header(Stream* stream, TerrainHeader& h) {
    // Each field must be a whole number: a header cut short on its way to the disk ("... 12.5e"
    // at the end of the file) would otherwise scan as a shorter number. A ':' after the header
    // starts the binary heights.
    char words[4][32];
    // Each of the four words holds up to 31 characters and stops at ':' or whitespace; the
    // trailing space also consumes blanks, so the next read sees the ':' if there is one. For
    // example, "7 0.5 -10 40.25:" gives k = 7.
    if (stream_scanf(stream,
                     " %31[^: \t\n\v\f\r] %31[^: \t\n\v\f\r]"
                     " %31[^: \t\n\v\f\r] %31[^: \t\n\v\f\r] ",
                     words[0], words[1], words[2], words[3]) != 4)
        return false;
    // Checks only that every character is a digit, sign, point or exponent letter; "12x" fails,
    // while the strto* calls check the form.
    auto is_number = [](const char* word) {
        return strspn(word, "0123456789+-.eE") == strlen(word);
    };
    char* end = nullptr;
    const long k = strtol(words[0], &end, 10);
    // k must parse entirely as a base-10 long that fits in an int before the range check below.
    if (!is_number(words[0]) || end == words[0] || *end || k < INT_MIN || k > INT_MAX)
        return false;
    h.k = int(k);
    float* fields[3] = {&h.spacing, &h.min_height, &h.max_height};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = strtof(words[i + 1], &end);
        if (!is_number(words[i + 1]) || end == words[i + 1] || *end) return false;
    }
    // k is limited to 0..kMaxSizeExponent, and spacing must be positive and finite; NaN fails
    // !(spacing > 0).
    if (h.k < 0 || h.k > kMaxSizeExponent || !std::isfinite(h.spacing) || !(h.spacing > 0) ||
        !std::isfinite(h.min_height) || !std::isfinite(h.max_height))
        return false;
    // The extent, and so every vertex position, must be finite as well.
    return std::isfinite(h.spacing * float(1 << (h.k + 1)));
}

bool load_height_field(HeightField& hf, const std::string& dir, const TrackServices& services,
                       LoadingProgress& progress) {
    // On failure the partly loaded field is freed, so the caller never keeps a half-built field.
    if (load_ground(hf, dir, services, progress)) return true;
    free_height_field(hf);
    return false;
}

bool save_terrain(HeightField& hf, const std::string& dir, const TerrainLight& light) {
    auto failed = [](const char* name) {
        char message[64];
        snprintf(message, sizeof message, "Can't open '%s'", name);
        print_message(message);
        return false;
    };

    // The header records the heights' actual range, not the range they were loaded with, so the
    // 16-bit scale spans exactly the field.
    hf.min_height = *std::min_element(hf.heights.begin(), hf.heights.end());
    hf.max_height = *std::max_element(hf.heights.begin(), hf.heights.end());
    std::string header;
    append_format(header, "%d %f %f %f\n", hf.k, double(hf.spacing), double(hf.min_height),
                  double(hf.max_height));
    if (!save_data_file(dir + "/terrain.hf", header)) return failed("terrain.hf");

    // A flat field has no range to spread: every vertex is stored as the minimum.
    float range = hf.max_height - hf.min_height;
    // scale is zero for a flat field, which stores every value as 0, and 0 reads back as the
    // minimum.
    float scale = range > 0 ? 1.0f / range : 0.0f;
    GreyImage16 image{hf.n, hf.n, std::vector<uint16_t>(hf.heights.size())};
    for (size_t v = 0; v < hf.heights.size(); ++v) {
        // Rounds to the nearest step: with min 0 and max 10, a height of 5 gives 5 * 0.1 * 65535 +
        // 0.5 = 32768.
        float value = (hf.heights[v] - hf.min_height) * scale * 65535.0f + 0.5f;
        image.samples[v] = uint16_t(std::clamp(value, 0.0f, 65535.0f));
    }
    std::vector<uint8_t> png;
    if (!encode_png_grey16(image, png) ||
        !save_data_file(dir + "/terrain.png", std::string(png.begin(), png.end())))
        return failed("terrain.png");

    // Shading is recomputed from the light before it is written, so the saved files match the
    // current heights.
    update_vertex_shading(hf, light);
    Image shading{hf.n, hf.n, 3, hf.shading};
    Image full_scale = shading;
    // shading.ppm holds doubled values capped at 255 (128 and above become 255); loading
    // shading.ppm halves them again, losing the lowest bit.
    for (uint8_t& b : full_scale.pixels) b = b >= 128 ? 255 : uint8_t(b * 2);
    if (!save_data_file(dir + "/shading.ppm", encode_pnm(full_scale))) return failed("shading.ppm");
    if (!save_data_file(dir + "/shadingx2.ppm", encode_pnm(shading))) return failed("shadingx2.ppm");

    // The tile map is written as raw bytes, one per cell, which is the form read_tile_map reads
    // back.
    if (!save_data_file(dir + "/tilemap", std::string(hf.tile_map.begin(), hf.tile_map.end())))
        return failed("tilemap");
    if (!save_data_file(dir + "/decals", decals_text(hf.decals))) return failed("decals");
    return true;
}
