/*
 * Derives file names around a texture: the candidate names of its companion maps, and the list of
 * variant textures found in the program's file index.
 */
#include "image/texture_names.h"

#include <cstring>

#include "files/file_index.h"

// For example, "bike-repeat.png" with "_norm" is cut at the '-' and gives "bike_norm-repeat.seq",
// ".png" and ".ppm". A name with no cut character keeps its whole text as the stem.
std::vector<std::string> companion_names(const std::string& texture, const char* suffix) {
    const bool repeat = texture.find("-repeat.") != std::string::npos;
    size_t cut = texture.rfind(repeat ? '-' : '.');
    std::string stem = texture.substr(0, cut == std::string::npos ? texture.size() : cut);
    std::string tail = std::string(suffix) + (repeat ? "-repeat" : "");
    std::vector<std::string> names;
    for (const char* extension : {".seq", ".png", ".ppm"}) names.push_back(stem + tail + extension);
    return names;
}

namespace {

bool ends_with(const std::string& s, const char* end) {
    size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

}  // namespace

TextureVariants list_texture_variants(const char* prefix) {
    TextureVariants variants;
    variants.display.push_back("default");
    variants.data.push_back("");
    const size_t prefix_length = strlen(prefix);
    // file_index ends with a null entry. display and data grow together, so index i names the same
    // variant in both.
    for (const char* const* name = file_index(); *name; ++name) {
        std::string path = *name;
        const char* png_end = ends_with(path, ".png") ? ".png" : ends_with(path, ".png.scram") ? ".png.scram" : nullptr;
        if (!png_end) continue;
        if (ends_with(path, "_norm.png") || ends_with(path, "_spec.png") ||
            ends_with(path, "_norm.png.scram") || ends_with(path, "_spec.png.scram"))
            continue;
        size_t slash = path.rfind('/');
        std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (base.compare(0, prefix_length, prefix) != 0) continue;
        std::string shown = base.substr(prefix_length, base.size() - prefix_length - strlen(png_end));
        // The shown name drops ".png.scram", while the stored path keeps ".png". For example,
        // "t/rider_red.png.scram" with prefix "rider_" shows "red" and stores "@t/rider_red.png".
        if (ends_with(path, ".scram")) path.resize(path.size() - strlen(".scram"));
        variants.display.push_back(shown);
        variants.data.push_back("@" + path);
    }
    return variants;
}
