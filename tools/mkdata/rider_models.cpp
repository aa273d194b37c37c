/*
 * Builds the rider's models and textures from bike 0's table. rest_joints reads a T-pose from the
 * table's pose points, and every skinned builder weighs its vertices against those joints with
 * weigh_rider. The body is lofts and ellipsoids split into a cloth mesh and a shinier leather one.
 * The number plate is skinned and the head rigid. Textures are 4 x 4 atlases painted per gear from
 * kGear, and write_rider_models writes the full models, the lower-detail levels and a texture pair
 * for each gear, stopping at the first failure.
 */
#include "rider_models.h"

#include <algorithm>
#include <cmath>

#include "output_files.h"

namespace {

// The enum values are the slots of the weight array weigh_rider fills.
enum Bone { LeftForearm, RightForearm, LeftUpperArm, RightUpperArm, LeftShin, RightShin, LeftThigh, RightThigh,
            Torso };
// These values are cell indices of the 4 x 4 atlases; meshes and painters both use them, which
// keeps the swatches and the paint on the same cells.
enum BodyCell { Jersey, JerseyAccent, Pants, PantsAccent, Gloves, Boots, BootStrap };
enum HeadCell { Shell, Visor, GoggleLens, Strap, Chin };

struct Joints {
    Vec3 shoulder[2], elbow[2], hand[2], hip[2], knee[2], sole[2], pelvis;
};

// The T-pose from the bike table's rest centres and limb lengths.
Joints rest_joints(const BikeDef& d) {
    // The left side (s = 0) reads pose points 37, 31, 49 and 43, the right side three further on.
    // Hands lie straight out from the elbows along x and soles straight below the knees, so in the
    // rest pose the arms are level and the shins upright.
    Joints j;
    for (int s = 0; s < 2; ++s) {
        j.shoulder[s] = pose_point(d, 37 + 3 * s);
        j.elbow[s] = pose_point(d, 31 + 3 * s);
        const double out = s == 0 ? -1 : 1;
        j.hand[s] = j.elbow[s] + Vec3{out * d.pose_points[28], 0, 0};
        j.hip[s] = pose_point(d, 49 + 3 * s);
        j.knee[s] = pose_point(d, 43 + 3 * s);
        j.sole[s] = j.knee[s] - Vec3{0, d.pose_points[30], 0};
    }
    j.pelvis = pose_point(d, 55);
    return j;
}

double smooth(double edge0, double edge1, double x) {
    // 0 below edge0 and 1 above edge1, with a smooth step between: halfway gives 0.5.
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Weights from a rest position: limbs by how far along them the vertex lies, blended over a
// short stretch at each joint so that bends stay closed.
void weigh_rider(const Joints& j, Vec3 p, float* w) {
    std::fill(w, w + kRiderBones, 0.0f);
    // The side comes from the sign of x: negative is the left (0).
    const int s = p.x < 0 ? 0 : 1;
    const double ax = std::fabs(p.x);
    const double shoulder = std::fabs(j.shoulder[s].x), elbow = std::fabs(j.elbow[s].x);
    const double hip_y = j.hip[s].y, knee_y = j.knee[s].y;
    // A vertex is in the arm region when it is more than 0.25 above the hip or more than 0.05
    // outside the shoulder. Within that region, points well inside the shoulder or more than 0.5
    // below it belong wholly to the torso.
    if (p.y > hip_y + 0.25 || ax > shoulder + 0.05) {
        if (ax <= shoulder - 0.12 || p.y < j.shoulder[s].y - 0.5) {
            w[Torso] = 1;
            return;
        }
        // Arm: torso to upper arm over the shoulder, upper arm to forearm over the elbow.
        const double to_arm = smooth(shoulder - 0.12, shoulder + 0.15, ax);
        const double to_fore = smooth(elbow - 0.12, elbow + 0.12, ax);
        w[Torso] = float(1 - to_arm);
        w[s == 0 ? LeftUpperArm : RightUpperArm] = float(to_arm * (1 - to_fore));
        w[s == 0 ? LeftForearm : RightForearm] = float(to_arm * to_fore);
        return;
    }
    // Leg: torso to thigh over the hip, thigh to shin over the knee.
    const double to_thigh = 1 - smooth(hip_y - 0.2, hip_y + 0.2, p.y);
    const double to_shin = 1 - smooth(knee_y - 0.15, knee_y + 0.15, p.y);
    w[Torso] = float(1 - to_thigh);
    w[s == 0 ? LeftThigh : RightThigh] = float(to_thigh * (1 - to_shin));
    w[s == 0 ? LeftShin : RightShin] = float(to_thigh * to_shin);
}

// An atlas with an empty image but the same 4-cell grid rider_body_texture paints.
Swatch body_swatch(int cell) { return cell_swatch(Atlas{{}, 4}, cell); }

MeshBuilder skinned_builder(const Joints& j, double detail = 1) {
    MeshBuilder b;
    b.detail = detail;
    b.bones = kRiderBones;
    // The joints are captured by value, so the returned builder keeps them after `j` goes.
    b.weigh = [j](Vec3 p, float* w) { weigh_rider(j, p, w); };
    return b;
}

}  // namespace

ModelFile rider_body_model(const BikeDef& def, bool first_person, double detail) {
    const Joints j = rest_joints(def);
    MeshBuilder cloth = skinned_builder(j, detail), leather = skinned_builder(j, detail);
    // sy is the right shoulder's height and py the pelvis's.
    const double sy = j.shoulder[1].y, py = j.pelvis.y;
    // Torso from the hips to the neck: jersey above the waist, pants below, with a chest
    // protector's bulk under the jersey. Seen from the rider's own eyes the torso would fill the
    // view, so the first-person body has only the limbs.
    if (!first_person) loft(cloth, {{{0, py - 0.2, 0.02}, 0.42, 0.3}, {{0, py + 0.2, 0.0}, 0.44, 0.3}},
         {1, 0, 0}, 16, 2.4, body_swatch(Pants));
    // This starts at py + 0.15, below the pants' top at py + 0.2, so the waist shows no gap.
    if (!first_person) loft(cloth, {{{0, py + 0.15, 0.0}, 0.42, 0.29}, {{0, py + 0.7, -0.03}, 0.45, 0.3},
                 {{0, sy - 0.3, -0.05}, 0.55, 0.36}, {{0, sy - 0.02, -0.02}, 0.6, 0.32},
                 {{0, sy + 0.1, 0.0}, 0.3, 0.22}, {{0, sy + 0.2, 0.02}, 0.16, 0.16}},
         {1, 0, 0}, 18, 2.5, body_swatch(Jersey));
    for (int s = 0; s < 2; ++s) {
        const double out = s == 0 ? -1 : 1;
        // Sleeves from inside the shoulder (from the elbow in first person) to the wrist, cuffs in the accent colour; a glove.
        std::vector<Station> sleeve = {{j.shoulder[s] - Vec3{out * 0.12, 0.02, 0}, 0.24, 0.24},
                                       {j.shoulder[s] + Vec3{out * 0.2, -0.02, 0}, 0.21, 0.2},
                                       {j.elbow[s], 0.165, 0.16},
                                       {j.hand[s] - Vec3{out * 0.3, 0, 0}, 0.13, 0.12}};
        // In first person the two stations at the shoulder are dropped, so the sleeve starts at
        // the elbow.
        if (first_person) sleeve.erase(sleeve.begin(), sleeve.begin() + 2);
        loft(cloth, sleeve, {0, 1, 0}, 12, 2, body_swatch(Jersey));
        loft(cloth, {{j.hand[s] - Vec3{out * 0.34, 0, 0}, 0.135, 0.125}, {j.hand[s] - Vec3{out * 0.18, 0, 0}, 0.13, 0.12}},
             {0, 1, 0}, 12, 2, body_swatch(JerseyAccent));
        ellipsoid(leather, j.hand[s] - Vec3{out * 0.05, 0.02, 0}, {0.16, 0.13, 0.14}, 8, 12, body_swatch(Gloves));
        // Pants from the hip past the knee into the boot top; knee guards in the accent colour.
        loft(cloth, {{j.hip[s] + Vec3{out * 0.02, 0.1, 0}, 0.27, 0.3},
                     {j.hip[s] - Vec3{0, 0.5, 0}, 0.25, 0.27},
                     {j.knee[s] + Vec3{0, 0.1, 0}, 0.2, 0.22},
                     {j.knee[s] - Vec3{0, 0.5, 0}, 0.19, 0.2}},
             {1, 0, 0}, 14, 2.2, body_swatch(Pants));
        // The knee guard sits 0.14 forward of the knee, where -z is the front.
        ellipsoid(cloth, j.knee[s] + Vec3{0, 0, -0.14}, {0.19, 0.27, 0.12}, 8, 12, body_swatch(PantsAccent));
        // Boots: a tall shaft and the foot reaching forward, the sole at the shin's end.
        loft(leather, {{j.sole[s] + Vec3{0, 0.15, 0.02}, 0.19, 0.23}, {j.knee[s] - Vec3{0, 0.65, 0}, 0.2, 0.22},
                       {j.knee[s] - Vec3{0, 0.35, 0}, 0.22, 0.23}},
               {1, 0, 0}, 12, 2.2, body_swatch(Boots));
        // The foot runs from the heel, 0.22 behind the sole point, to the toe 0.5 in front of it.
        loft(leather, {{j.sole[s] + Vec3{0, 0.12, 0.22}, 0.16, 0.13}, {j.sole[s] + Vec3{0, 0.12, -0.15}, 0.17, 0.13},
                       {j.sole[s] + Vec3{0, 0.1, -0.5}, 0.13, 0.09}},
               {0, 1, 0}, 12, 3, body_swatch(Boots));
        // Three straps, each a band 0.06 tall and a little wider than the boot shaft round it.
        for (double y : {0.5, 0.8, 1.1})
            loft(leather, {{j.sole[s] + Vec3{0, y, 0.0}, 0.215, 0.25}, {j.sole[s] + Vec3{0, y + 0.06, 0.0}, 0.215, 0.25}},
                 {1, 0, 0}, 12, 2.2, body_swatch(BootStrap));
    }
    // Cloth is finished with shininess 6 and leather with 20.
    return skinned_model({finish(cloth, 6), finish(leather, 20)}, kRiderBones, "rider");
}

ModelFile rider_plate_model(const BikeDef& def) {
    const Joints j = rest_joints(def);
    MeshBuilder b = skinned_builder(j);
    // On the back of the jersey, just off its surface; the picture's clear border hides the edges.
    const double y = j.shoulder[1].y - 0.5;
    slab(b, {0, y, 0.375}, {1, 0, 0}, {0, 1, 0}, {-0.3, 0.26, 0.3, 0.26, 0.3, -0.26, -0.3, -0.26}, 0.01,
         {0.03f, 0.03f, 0.97f, 0.97f}, {0.0f, 0.0f, 0.005f, 0.005f});
    return skinned_model({finish(b, 6)}, kRiderBones, "plate");
}

ModelFile rider_head_model(double detail) {
    MeshBuilder shell, goggles;
    shell.detail = goggles.detail = detail;
    // Only the grid matters here: it matches make_atlas(128, 4) in rider_head_texture.
    Atlas layout{{}, 4};
    // The shell round the head, longer front to back, with the chin bar and the peak.
    ellipsoid(shell, {0, 0.32, 0.02}, {0.4, 0.43, 0.47}, 12, 20, cell_swatch(layout, Shell));
    loft(shell, {{{-0.3, 0.0, -0.25}, 0.1, 0.09}, {{0, -0.08, -0.46}, 0.12, 0.1}, {{0.3, 0.0, -0.25}, 0.1, 0.09}},
         {0, 1, 0}, 10, 2.5, cell_swatch(layout, Chin));
    slab(shell, {0, 0.62, -0.42}, {1, 0, 0}, normalize_or(Vec3{0, 0.35, -1}, {0, 0, -1}),
         {-0.28, 0.0, 0.28, 0.0, 0.22, 0.28, -0.22, 0.28}, 0.03, cell_swatch(layout, Visor),
         cell_swatch(layout, Visor));
    // Goggles in the eye port, the strap round the shell.
    loft(goggles, {{{-0.27, 0.3, -0.38}, 0.1, 0.1}, {{0, 0.3, -0.47}, 0.1, 0.11}, {{0.27, 0.3, -0.38}, 0.1, 0.1}},
         {0, 1, 0}, 12, 3, cell_swatch(layout, GoggleLens));
    std::vector<Vec3> strap;
    for (int i = 0; i <= 24; ++i) {
        // 25 points from -0.95π to 0.95π. At 0 the strap is at the back (z 0.49); at the ends z is
        // about -0.44, near the goggles, leaving a gap at the front. Its x radius of 0.405 is just
        // outside the shell's 0.4.
        const double a = -0.95 * kPi + 1.9 * kPi * i / 24;
        strap.push_back({0.405 * std::sin(a), 0.32, 0.02 - 0.47 * std::cos(a) * -1});
    }
    pipe(goggles, strap, 0.05, 6, cell_swatch(layout, Strap), {0, 1, 0});
    return rigid_model({finish(shell, 48), finish(goggles, 80)});
}

namespace {

struct Gear {
    const char* name;
    Rgb jersey, accent, pants, helmet, helmet_accent;
};
// The first entry has an empty name: it is the default gear, whose textures take no suffix.
const Gear kGear[] = {
    {"", {235, 235, 235}, {200, 30, 30}, {40, 40, 45}, {245, 245, 245}, {200, 30, 30}},
    {"red", {200, 25, 30}, {25, 25, 25}, {200, 25, 30}, {200, 25, 30}, {240, 240, 240}},
    {"blue", {25, 70, 190}, {240, 200, 30}, {25, 50, 140}, {25, 70, 190}, {240, 200, 30}},
    {"green", {100, 185, 40}, {20, 20, 20}, {30, 30, 30}, {100, 185, 40}, {20, 20, 20}},
    {"orange", {240, 110, 15}, {30, 30, 40}, {240, 110, 15}, {30, 30, 40}, {240, 110, 15}},
    {"black", {28, 28, 30}, {230, 200, 30}, {28, 28, 30}, {28, 28, 30}, {230, 200, 30}},
};

}  // namespace

std::vector<std::string> rider_gear_names() {
    std::vector<std::string> names;
    for (const Gear& g : kGear) names.push_back(g.name);
    return names;
}

Image rider_body_texture(int gear) {
    const Gear& g = kGear[gear];
    Atlas a = make_atlas(256, 4);
    // Each cell has its own seed, so the grain differs from cell to cell.
    paint_cell(a, Jersey, g.jersey, 5, 31);
    // The bands are painted after the fill, so they lie over it.
    paint_band(a, Jersey, 0.55, 0.68, 0.4, g.accent);
    paint_band(a, Jersey, 0.72, 0.76, 0.4, g.accent);
    paint_cell(a, JerseyAccent, g.accent, 5, 32);
    paint_cell(a, Pants, g.pants, 5, 33);
    paint_band(a, Pants, 0.3, 0.42, 0, g.accent);
    paint_cell(a, PantsAccent, g.accent, 5, 34);
    paint_cell(a, Gloves, g.accent, 5, 35);
    paint_cell(a, Boots, {235, 235, 235}, 5, 36);
    paint_cell(a, BootStrap, {40, 40, 42}, 5, 37);
    return a.image;
}

Image rider_head_texture(int gear) {
    const Gear& g = kGear[gear];
    Atlas a = make_atlas(128, 4);
    paint_cell(a, Shell, g.helmet, 4, 41);
    paint_band(a, Shell, 0.1, 0.3, 0.8, g.helmet_accent);
    paint_band(a, Shell, 0.6, 0.7, -0.8, g.helmet_accent);
    paint_cell(a, Visor, g.helmet_accent, 4, 43);
    paint_cell(a, GoggleLens, {120, 170, 210}, 10, 45);
    paint_cell(a, Strap, g.helmet_accent, 4, 46);
    paint_cell(a, Chin, g.helmet, 4, 47);
    return a.image;
}

bool write_rider_models(const std::string& out_dir, std::string& problem) {
    // Bike 0's table names every file; a leading '@' is dropped from each name.
    const BikeDef& d = bike_def(0);
    auto file = [&](const char* data_name) { return out_dir + "/" + (data_name + (data_name[0] == '@')); };
    if (!save_output(file(d.rider_body_model), model_file_text(rider_body_model(d, false)), problem) ||
        !save_output(file(d.rider_body_fp_model), model_file_text(rider_body_model(d, true)), problem) ||
        !save_output(file(d.rider_plate_model), model_file_text(rider_plate_model(d)), problem) ||
        !save_output(file(d.rider_head_model), model_file_text(rider_head_model()), problem))
        return false;
    auto lod_file = [&](const char* data_name, int exponent) {
        return out_dir + "/" + lower_detail_file(data_name, exponent);
    };
    // Only the third-person body and the head get lower-detail levels; the plate and first-person
    // body exist only at full detail.
    for (const RiderLevel& level : kRiderLevels)
        if (!save_output(lod_file(d.rider_body_model, level.exponent),
                         model_file_text(rider_body_model(d, false, level.detail)), problem) ||
            !save_output(lod_file(d.rider_head_model, level.exponent),
                         model_file_text(rider_head_model(level.detail)), problem))
            return false;
    // The texture name loses its extension; the gear suffix, such as "-red", and ".png" are added
    // in its place.
    auto stem = [](const char* texture) { std::string s = texture; return s.substr(0, s.rfind('.')); };
    for (int gear = 0; gear < int(std::size(kGear)); ++gear) {
        const std::string suffix = gear == 0 ? "" : std::string("-") + kGear[gear].name;
        if (!save_png_output(file((stem(d.rider_body_texture) + suffix + ".png").c_str()), rider_body_texture(gear), problem) ||
            !save_png_output(file((stem(d.rider_head_texture) + suffix + ".png").c_str()), rider_head_texture(gear), problem))
            return false;
    }
    return true;
}
