#pragma once
// How a rider looks: the models of his bike's parts, his body, head and plates, their textures
// with normal and specular maps, and his number plate. Loaded when the rider is created, from the
// bike's own names and the gear the rider chose; a custom texture selects custom models by its
// variant ("@cr125-works-red.png" the "@cr125_frame-works.jm" frame), and a group whose custom
// texture or main model is missing falls back to the bike's own.
#include <epoxy/gl.h>

#include <cstdint>
#include <string>

#include "bike/bike_def.h"
#include "bike/rider_appearance.h"

struct Model;

// A texture with its companion maps (0 = none).
struct TextureSet {
    GLuint base = 0, normal = 0, specular = 0;
};

struct RiderAppearance {
    Model* frame = nullptr;  // body 0
    Model* fork_upper = nullptr;  // body 3
    Model* fork_lower = nullptr;  // body 4
    Model* swingarm = nullptr;    // body 5
    Model* front_wheel = nullptr;  // body 1
    Model* rear_wheel = nullptr;   // body 2
    Model* body = nullptr;              // skinned, nine bones
    Model* first_person_body = nullptr; // skinned, nine bones; null when the bike has none
    Model* head = nullptr;              // placed by the head pose
    Model* side_plates = nullptr;  // body 0, with the number plate
    Model* front_plate = nullptr;  // body 3, with the number plate
    Model* rider_plate = nullptr;  // skinned: the number on the back
    TextureSet bike, wheels, rider, helmet;
    std::string texture_names[4];  // bike, wheels, rider, helmet, after the fallbacks
    char number[8] = {};
    uint8_t plate_background[3] = {255, 255, 255};
    uint8_t plate_foreground[3] = {0, 0, 0};
    GLuint number_plate = 0;
};

// The name of a texture's variant of `base`: base up to its first '-' (or, without one, its
// extension's '.'), then the texture's text from its first '-' up to its second, then `ext`.
// "" when base has neither or the texture (its file name) lacks two '-'.
std::string variant_name(const char* base, const char* texture, const char* ext);

// A part's model, the variant `texture` selects when it has one (also looked for in the
// texture's folder), else the model itself. Null, with a warning when `warn`, when it fails.
Model* load_part_model(const char* model, const char* texture, bool warn);

// Reads "[numberbackground:r,g,b]" and "[numberforeground:r,g,b]" (0..1 each) from a texture's
// ".info" text; a colour without all three numbers is left as it was.
void plate_colours_from_info(const char* info, uint8_t background[3], uint8_t foreground[3]);

// Fills `look` for a rider on `def` in `gear` (null texture names: the bike's own).
void load_rider_appearance(RiderAppearance& look, const BikeDef& def, const RiderGear& gear);
// Deletes the number-plate texture; models and textures stay in their caches.
void release_rider_appearance(RiderAppearance& look);

// What the race is given to load and release riders' looks.
extern const RiderAppearanceOps rider_appearance_ops;
