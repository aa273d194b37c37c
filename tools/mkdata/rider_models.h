#pragma once
// The rider as it is drawn: the skinned nine-bone body (jersey, pants, boots, gloves) built in
// the T-pose the bone palette starts from, the helmet with its goggles as the head model, the
// number on the rider's back, and their textures in several gear colours ("rider_body-<name>"
// and "rider_head-<name>" beside the plain ones).
//
// Far off, lower-detail bodies and helmets with fewer sides stand in ("_lod5" from 32 ft, "_lod6"
// from 64 ft, "_lod7" from 128 ft).
//
// Bones: 0 and 1 the left and right forearm, 2 and 3 the upper arms, 4 and 5 the shins, 6 and 7
// the thighs, 8 the torso. The rest pose, in rider-body coordinates (+y up, the chest facing -z):
// shoulders at (-+0.556, 0.875), elbows 0.9 further out, hands 1.15 beyond them; hips at
// (-+0.269, -0.88), knees 1.328 below them, the soles of the boots 1.701 below the knees.
#include <string>
#include <vector>

#include "bike/bike_def.h"
#include "image/image.h"
#include "mesh_builder.h"

inline constexpr int kRiderBones = 9;

// The whole rider, or for the first-person view only its forearms, gloves, legs and boots;
// `detail` below 1 makes a lower-detail model with fewer sides to every limb.
ModelFile rider_body_model(const BikeDef& def, bool first_person, double detail = 1);
ModelFile rider_plate_model(const BikeDef& def);
// The helmet in head coordinates: its origin is the head point, the visor looks along -z.
ModelFile rider_head_model(double detail = 1);

// The lower-detail riders drawn from 2^exponent ft away ("rider_body_lod6.jm", ...), with the
// detail of each.
struct RiderLevel {
    int exponent;
    double detail;
};
inline constexpr RiderLevel kRiderLevels[] = {{5, 0.5}, {6, 0.4}, {7, 0.3}};

// Gear colours: the first is the plain "rider_body.png"/"rider_head.png".
std::vector<std::string> rider_gear_names();
Image rider_body_texture(int gear);
Image rider_head_texture(int gear);

bool write_rider_models(const std::string& out_dir, std::string& problem);
