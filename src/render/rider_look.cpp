/*
 * Loads everything a rider is drawn with, from his bike's definition and his gear.
 * load_rider_appearance picks a texture name for each of four groups and loads that texture with
 * the group's models, including coloured variants named by variant_name. A group that fails falls
 * back to the bike's default texture. It then adds normal and specular maps, reads the plate
 * colours from the bike texture's info and paints the number plate. rider_appearance_ops hands
 * loading and release to the rider code, which keeps the appearance on the heap.
 */
#include "render/rider_look.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bike/rider.h"
#include "core/messages.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/number_plate.h"
#include "render/textures.h"

namespace {

constexpr int kPlateSize = 128;

// The four groups, each a texture and the models drawn with it.
enum Group { BikeGroup, WheelGroup, RiderGroup, HeadGroup, kGroups };

void warn_missing(const std::string& name) {
    char message[1000];
    // %.900s keeps the message within the buffer.
    snprintf(message, sizeof message, "Warning: Can't load %.900s", name.c_str());
    print_message(message);
}

const char* file_part(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

const char* default_texture_name(const BikeDef& def, int group) {
    switch (group) {
    case BikeGroup: return def.bike_texture;
    case WheelGroup: return def.wheel_texture;
    case RiderGroup: return def.rider_body_texture;
    default: return def.rider_head_texture;
    }
}

// Loads the models of one group with its texture name; false when the texture or the group's
// main model failed, which sends the group back to the bike's own texture.
bool load_group(RiderAppearance& look, const BikeDef& def, int group, const std::string& texture) {
    const char* t = texture.c_str();
    switch (group) {
    case BikeGroup:
        look.bike.base = load_texture(t);
        look.frame = load_part_model(def.frame_model, t, true);
        look.side_plates = load_part_model(def.side_plates_model, t, true);
        look.fork_upper = load_part_model(def.fork_upper_model, t, true);
        look.front_plate = load_part_model(def.front_plate_model, t, true);
        look.fork_lower = load_part_model(def.fork_lower_model, t, true);
        look.swingarm = load_part_model(def.swingarm_model, t, true);
        // Side plates, forks and swingarm may fail without failing the group; only the texture and
        // the frame are required.
        return look.bike.base && look.frame;
    case WheelGroup:
        look.wheels.base = load_texture(t);
        look.front_wheel = load_part_model(def.front_wheel_model, t, true);
        look.rear_wheel = load_part_model(def.rear_wheel_model, t, true);
        return look.wheels.base && look.front_wheel && look.rear_wheel;
    case RiderGroup:
        look.rider.base = load_texture(t);
        // The rider plate and the first-person body are optional: they load without a warning and
        // take no part in the result.
        look.rider_plate = load_part_model(def.rider_plate_model, t, false);
        look.body = load_part_model(def.rider_body_model, t, true);
        look.first_person_body = load_part_model(def.rider_body_fp_model, t, false);
        return look.rider.base && look.body;
    default:
        look.helmet.base = load_texture(t);
        look.head = load_part_model(def.rider_head_model, t, true);
        return look.helmet.base && look.head;
    }
}

// The normal and specular maps of a texture: beside it, else beside its variant's plain name,
// else beside the bike's own texture's variant.
void load_companion_maps(TextureSet& set, const std::string& texture, const char* default_texture) {
    if (!gl_state.shaders_in_use) return;
    // fill fills only maps still missing and skips empty names, which variant_name returns when
    // there is no variant. For example, "tex/bike-red-1.png" is tried as is, then as
    // "tex/bike-red.foo".
    auto fill = [&set](const std::string& name) {
        if (name.empty()) return;
        if (!set.normal) set.normal = load_companion_map(name.c_str(), "_norm");
        if (!set.specular) set.specular = load_companion_map(name.c_str(), "_spec");
    };
    fill(texture);
    if (!set.normal || !set.specular) fill(variant_name(texture.c_str(), texture.c_str(), ".foo"));
    if (!set.normal || !set.specular) fill(variant_name(default_texture, texture.c_str(), ".foo"));
}

// "%f,%f,%f" after `key`: true with all three.
bool read_colour(const char* info, const char* key, uint8_t out[3]) {
    const char* at = std::strstr(info, key);
    if (!at) return false;
    float c[3];
    if (sscanf(at + std::strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return false;
    // A NaN becomes 0, and each value is clamped to 0..1 and truncated, so "1,0.5,0" gives 255,
    // 127, 0. out is written only after all three numbers parse.
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(std::clamp(c[i] != c[i] ? 0.0f : c[i], 0.0f, 1.0f) * 255);
    return true;
}

}  // namespace

std::string variant_name(const char* base, const char* texture, const char* ext) {
    if (!base || !texture || !ext) return "";
    const char* base_file = file_part(base);
    const char* cut = std::strchr(base_file, '-');
    if (!cut) cut = std::strrchr(base_file, '.');
    if (!cut) return "";
    const char* texture_file = file_part(texture);
    const char* first = std::strchr(texture_file, '-');
    const char* second = first ? std::strchr(first + 1, '-') : nullptr;
    if (!second) return "";
    // Takes the base up to its file's first '-' (or else its last '.') and adds the texture file's
    // part from its first '-' to its second. For example, "models/frame.jm" with
    // "tex/bike-red-1.png" gives "models/frame-red.jm". The result is empty when a pointer is
    // null, the base has neither mark, or the texture has fewer than two '-'.
    return std::string(base, cut) + std::string(first, second) + ext;
}

Model* load_part_model(const char* model, const char* texture, bool warn) {
    const std::string variant = variant_name(model, texture, ".jm");
    if (variant.empty()) {
        Model* m = get_model(model);
        if (!m && warn) warn_missing(model);
        return m;
    }
    // Once a variant name exists, the plain model is never tried: the variant is looked up by its
    // own name, then in the texture's directory.
    if (Model* m = get_model(variant.c_str())) return m;
    const char* slash = std::strrchr(texture, '/');
    if (!slash) {
        if (warn) warn_missing(variant);
        return nullptr;
    }
    // The variant beside its texture, wherever that lives.
    const char* file = file_part(variant.c_str());
    // A leading '@' is dropped only when the variant has no directory of its own.
    if (file == variant.c_str() && *file == '@') ++file;
    const std::string beside = std::string(texture, slash + 1) + file;
    if (Model* m = get_model(beside.c_str())) return m;
    if (warn) {
        char message[1000];
        // Each name is capped at 450 characters so both fit the buffer.
        snprintf(message, sizeof message, "Warning: Can't load %.450s or %.450s", variant.c_str(), beside.c_str());
        print_message(message);
    }
    return nullptr;
}

void plate_colours_from_info(const char* info, uint8_t background[3], uint8_t foreground[3]) {
    // Each key is read on its own; a missing or malformed one leaves that colour as it was.
    if (!info) return;
    read_colour(info, "[numberbackground:", background);
    read_colour(info, "[numberforeground:", foreground);
}

void load_rider_appearance(RiderAppearance& look, const BikeDef& def, const RiderGear& gear) {
    // Every field starts from its default, so the plate colours stay at their defaults unless the
    // bike texture's info names them.
    look = RiderAppearance{};
    const char* given[kGroups] = {gear.bike_texture, gear.wheel_texture, gear.body_texture, gear.head_texture};
    for (int g = 0; g < kGroups; ++g) {
        std::string& name = look.texture_names[g];
        name = given[g] && *given[g] ? given[g] : default_texture_name(def, g);
        // A failed group is loaded again with the bike's default texture, unless that texture is
        // what failed; the result of the second load is not checked.
        if (load_group(look, def, g, name) || name == default_texture_name(def, g)) continue;
        name = default_texture_name(def, g);
        load_group(look, def, g, name);
    }
    TextureSet* sets[kGroups] = {&look.bike, &look.wheels, &look.rider, &look.helmet};
    // Companion maps are looked up after the fallbacks, so they follow the texture name each group
    // ended with.
    for (int g = 0; g < kGroups; ++g)
        load_companion_maps(*sets[g], look.texture_names[g], default_texture_name(def, g));

    plate_colours_from_info(texture_info(look.bike.base), look.plate_background, look.plate_foreground);
    // The number is truncated to fit look.number; a null number gives an empty plate.
    snprintf(look.number, sizeof look.number, "%s", gear.number ? gear.number : "");
    look.number_plate = make_number_plate(look.number, kPlateSize, kPlateSize, look.plate_background,
                                          look.plate_foreground);
}

void release_rider_appearance(RiderAppearance& look) {
    if (look.number_plate) {
        // The bound-texture record must not keep naming a texture that is about to be deleted.
        if (texture_state.bound == look.number_plate) texture_state.bound = 0;
        glDeleteTextures(1, &look.number_plate);
    }
    look.number_plate = 0;
}

namespace {

void load_for_rider(Rider& rider, const BikeDef& def, const RiderGear& gear) {
    // Allocated on first use and reused after that.
    if (!rider.appearance) rider.appearance = new RiderAppearance;
    load_rider_appearance(*rider.appearance, def, gear);
}

void release_for_rider(Rider& rider) {
    if (!rider.appearance) return;
    release_rider_appearance(*rider.appearance);
    delete rider.appearance;
    // Nulled so that a second release does nothing.
    rider.appearance = nullptr;
}

}  // namespace

const RiderAppearanceOps rider_appearance_ops = {load_for_rider, release_for_rider};
