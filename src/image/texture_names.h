#pragma once
// Names around a texture: the companion normal and specular maps found beside it, and the
// colour variants a player can choose for riders, bikes, wheels and heads.
#include <string>
#include <vector>

// The names tried, in order, for a texture's normal map ("_norm") or specular map ("_spec"): the
// extension (from the last '.') replaced by "<suffix>.seq", ".png", ".ppm"; for a repeating
// texture ("-repeat." in the name) the replacement starts at the last '-' and keeps "-repeat".
std::vector<std::string> companion_names(const std::string& texture, const char* suffix);

struct TextureVariants {
    std::vector<std::string> display;  // "default" first
    std::vector<std::string> data;     // "" for the default, else "@" + path
};

// "default", then every data file ending in ".png" or ".png.scram" (but not a "_norm" or "_spec"
// map) whose base name starts with `prefix`; shown as the rest of the base name without ".png".
TextureVariants list_texture_variants(const char* prefix);
