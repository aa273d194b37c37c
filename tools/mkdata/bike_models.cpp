/*
 * Builds the bike and wheel models and their painted textures for the data tool, then writes them
 * out. geometry turns a BikeDef's points into the Geometry that every part builder reads. Each
 * builder adds primitives to PartMeshes, which keeps one MeshBuilder per shininess and turns them
 * into a rigid model placed at its body's origin. bike_look picks the shape variants, and
 * scheme_colours picks the colours that bike_texture paints into cells whose numbers the builders'
 * swatches also use. write_bike_models builds models once per look and encodes textures once per
 * brand, engine kind and scheme, then saves copies under every bike's file names.
 */
#include "bike_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "bike/rider.h"
#include "image/png_codec.h"
#include "output_files.h"

namespace {

// The cells of a bike texture.
enum BikeCell { Plastic, Secondary, Graphic, FrameColour, Alloy, EngineDark, Black, Seat, ForkTube, Exhaust,
                // The enumerators are the cell numbers that bike_swatch maps to texture
                // coordinates and bike_texture paints, so both follow any reordering together.
                Silencer, Radiator, Spring, Chain, Pad };
// The cells of the wheel texture.
enum WheelCell { Rubber, Rim, Spoke, Hub, Disc, Sprocket };

// Side length of the bike atlas in pixels; the wheel atlas is 128.
constexpr int kTextureSize = 256;

// Uses the same 4 that bike_texture passes to make_atlas, so a cell's coordinates match where it
// is painted.
Swatch bike_swatch(int cell) { return cell_swatch(Atlas{{}, 4}, cell); }
// The plates carry the number-plate picture whole; its clear border hides their edges.
constexpr Swatch kPlateFace{0.03f, 0.03f, 0.97f, 0.97f};
// A tiny corner of the plate picture, used for the edges of the plate slabs.
constexpr Swatch kPlateEdge{0.0f, 0.0f, 0.005f, 0.005f};

Vec3 point(const float p[3]) { return {p[0], p[1], p[2]}; }
// Reflects a point across the bike's centre plane, x = 0.
Vec3 mirror(Vec3 p) { return {-p.x, p.y, p.z}; }

struct Geometry {
    Vec3 head, foot, axis;  // the steering axis from its top down to the fork foot, unit
    Vec3 front_axle, rear_axle, pivot;
    Vec3 hands[2];          // left, right grips
    Vec3 pegs[2];
    // Each fork leg sits this far to either side of the steering axis.
    double fork_half_spacing;
    double front_outer, rear_outer;  // tyre radii
    double seat_top;
};

// If head and foot coincide, the axis falls back to straight down.
Geometry geometry(const BikeDef& d) {
    Geometry g;
    g.head = point(d.steering_head);
    g.foot = point(d.fork_foot);
    g.axis = normalize_or(g.foot - g.head, {0, -1, 0});
    g.front_axle = point(d.front_wheel.axle);
    g.rear_axle = point(d.rear_wheel.axle);
    g.pivot = point(d.swingarm_pivot);
    for (int side = 0; side < 2; ++side) {
        // Side 0 is left. Hands come from pose points 15 and 18, offset from the head; pegs come
        // from 21 and 24, offset from the frame centre.
        g.hands[side] = g.head + pose_point(d, 15 + 3 * side);
        g.pegs[side] = point(d.frame_centre) + pose_point(d, 21 + 3 * side);
    }
    g.fork_half_spacing = d.fork_spacing / 2;
    g.front_outer = d.front_wheel.ring_radius + d.front_wheel.tube_radius;
    g.rear_outer = d.rear_wheel.ring_radius + d.rear_wheel.tube_radius;
    // The seat sits on the frame box the frame body's inertia is taken from, 4 in of foam on top.
    g.seat_top = d.frame_centre[1] + d.frame_box[1] / 2 + 0.35;
    return g;
}

// Both sides of a part built on the left (x < 0).
template <typename F>
void both_sides(F build) {
    // The left side is always built first, so its primitives come first in each mesh.
    build(-1.0);
    build(1.0);
}

// Puts p on the given side whatever the sign of its x: with side -1, both x 0.3 and x -0.3 become
// -0.3.
Vec3 at_side(double side, Vec3 p) { return {side * std::fabs(p.x), p.y, p.z}; }

// A tube between two points on one side.
void side_tube(MeshBuilder& b, double side, Vec3 a, Vec3 z, double r, int sides, int cell) {
    tube(b, at_side(side, a), at_side(side, z), r, r, sides, bike_swatch(cell));
}

// Takes the stations by value and returns the mapped copy, so the caller's list is untouched.
std::vector<Station> side_stations(double side, std::vector<Station> stations) {
    for (Station& s : stations) s.centre = at_side(side, s.centre);
    return stations;
}

// Each material of a part is one mesh; shiny parts get a tighter highlight.
struct PartMeshes {
    Vec3 origin;
    double detail = 1;  // the share of sides and steps every primitive is built with
    std::map<int, MeshBuilder> by_shine;  // shininess -> builder
    // Creates the builder on first use and sets origin and detail on every call, so both must be
    // set on the part before the first with(). std::map keeps earlier references valid, which the
    // builders that hold three at once rely on.
    MeshBuilder& with(int shininess) {
        MeshBuilder& b = by_shine[shininess];
        b.origin = origin;
        b.detail = detail;
        return b;
    }
    // Meshes come out in ascending shininess and empty builders are skipped, so a part carries
    // only the materials its builder drew with.
    ModelFile model() {
        std::vector<ModelFileMesh> meshes;
        for (auto& [shine, b] : by_shine)
            if (!b.mesh.positions.empty()) meshes.push_back(finish(b, float(shine)));
        return rigid_model(std::move(meshes));
    }
};

constexpr int kMatte = 4, kSatin = 24, kGloss = 64;

void build_frame(const Geometry& g, const BikeLook& look, PartMeshes& part) {
    MeshBuilder& metal = part.with(kGloss);
    MeshBuilder& plastic = part.with(kSatin);
    MeshBuilder& matte = part.with(kMatte);
    // Mini bodywork is 0.82 of full size; the tube radius shrinks separately.
    const double scale = look.mini ? 0.82 : 1.0;   // bodywork of a mini is slimmer
    const double tube_r = look.mini ? 0.045 : 0.06;

    // Head tube round the steering axis.
    tube(metal, g.head + g.axis * 0.05, g.head + g.axis * 0.62, 0.11, 0.11, 12, bike_swatch(FrameColour));
    // Main spars from the head tube to the swingarm pivot, and the cradle under the engine.
    const Vec3 top = g.head + g.axis * 0.15, bottom = g.head + g.axis * 0.55;
    // Each spar is lofted through five stations from the head tube down past the pivot;
    // side_stations places them on the right as well.
    both_sides([&](double s) {
        loft(metal, side_stations(s, {{{0.1, top.y, top.z + 0.08}, 0.05, 0.1},
                                      {{0.3, top.y - 0.12, top.z + 0.7}, 0.06, 0.14},
                                      {{0.34, g.pivot.y + 0.75, g.pivot.z - 0.35}, 0.06, 0.14},
                                      {{0.34, g.pivot.y + 0.3, g.pivot.z - 0.02}, 0.07, 0.12},
                                      {{0.33, g.pivot.y - 0.2, g.pivot.z + 0.02}, 0.07, 0.1}}),
             {1, 0, 0}, 10, 4, bike_swatch(FrameColour));
        // The cradle runs from below the down tube back under the engine to just below the pivot.
        pipe(metal, {at_side(s, {0.12, bottom.y - 0.75, bottom.z + 0.12}), at_side(s, {0.18, 1.05, 2.7}),
                     at_side(s, {0.18, 0.98, 3.4}), at_side(s, {0.22, 1.12, 3.95}),
                     at_side(s, {0.3, g.pivot.y - 0.15, g.pivot.z})},
             tube_r, 8, bike_swatch(FrameColour));
        // Subframe: the upper rails carry the seat, the struts brace them from the pivot.
        pipe(metal, {at_side(s, {0.3, g.pivot.y + 0.85, g.pivot.z - 0.45}), at_side(s, {0.24, g.seat_top - 0.3, 5.0}),
                     at_side(s, {0.18, g.seat_top - 0.3, 6.1})},
             0.04, 8, bike_swatch(Alloy));
        pipe(metal, {at_side(s, {0.32, g.pivot.y + 0.35, g.pivot.z + 0.05}), at_side(s, {0.22, g.seat_top - 0.32, 5.6})},
             0.035, 8, bike_swatch(Alloy));
        // Foot pegs on their mounts.
        const Vec3 peg = g.pegs[s < 0 ? 0 : 1];
        // The mount runs from x 0.28 out to 0.12 short of the peg, so its length follows the peg's
        // distance from the centre.
        side_tube(metal, s, {0.28, peg.y + 0.02, peg.z - 0.05}, {std::fabs(peg.x) - 0.12, peg.y, peg.z}, 0.04, 8, Alloy);
        box(matte, {peg.x + s * 0.04, peg.y, peg.z}, {0.13, 0.03, 0.07}, bike_swatch(Alloy));
    });
    // Down tube from the head to the cradle.
    pipe(metal, {bottom + Vec3{0, 0, 0.05}, {0, bottom.y - 0.45, bottom.z + 0.02}, {0, bottom.y - 0.78, bottom.z + 0.1}},
         tube_r * 1.2, 10, bike_swatch(FrameColour));

    // Engine: the cases, the clutch and ignition covers, the cylinder and its head, and the
    // carburettor with its boot to the airbox under the seat.
    const double e = look.mini ? 0.75 : (look.four_stroke ? 1.08 : 1.0) * (0.92 + 0.08 * look.engine);
    // The crank sits at a fixed point in bike space, not one taken from the BikeDef.
    const Vec3 crank{0, 1.55, 3.3};
    loft(matte, {{crank + Vec3{0, -0.04, -0.6 * e}, 0.2 * e, 0.26 * e},
                 {crank + Vec3{0, 0.02, -0.32 * e}, 0.29 * e, 0.42 * e},
                 {crank + Vec3{0, 0.0, 0.32 * e}, 0.29 * e, 0.4 * e},
                 {crank + Vec3{0, -0.06, 0.66 * e}, 0.21 * e, 0.24 * e}},
         {1, 0, 0}, 16, 3, bike_swatch(EngineDark));
    // The left cover is dark and sits at z - 0.12; the right one is alloy and sits at z + 0.05.
    for (double s : {-1.0, 1.0})
        ellipsoid(metal, crank + Vec3{s * 0.28 * e, -0.02, s < 0 ? -0.12 : 0.05}, Vec3{0.08, 0.3, 0.34} * e, 8, 16,
                  bike_swatch(s < 0 ? EngineDark : Alloy));
    // The cylinder rises from base to head_top, taller for a four-stroke (0.72 * e against 0.55 *
    // e).
    const double bore = (look.four_stroke ? 0.25 : 0.22) * e;
    const Vec3 base = crank + Vec3{0, 0.34 * e, -0.22 * e};
    const Vec3 head_top = base + Vec3{0, (look.four_stroke ? 0.72 : 0.55) * e, -0.1};
    loft(matte, {{base, bore, bore}, {base + (head_top - base) * 0.5, bore * 1.05, bore * 1.05}, {head_top, bore, bore}},
         {1, 0, 0}, 14, 3, bike_swatch(EngineDark));
    // A four-stroke gets a cam box and a cover on the head; a two-stroke gets three fins 0.07
    // apart and a domed cap.
    if (look.four_stroke) {
        box(matte, head_top + Vec3{0, 0.07, 0}, Vec3{bore * 1.2, 0.1, bore * 1.35}, bike_swatch(EngineDark));
        box(metal, head_top + Vec3{0, 0.18, 0}, Vec3{bore * 0.95, 0.03, bore * 1.15}, bike_swatch(Alloy));
    } else {
        for (int fin = 0; fin < 3; ++fin)
            loft(metal, {{head_top + Vec3{0, -0.02 - 0.07 * fin, 0}, bore * 1.25, bore * 1.25},
                         {head_top + Vec3{0, 0.01 - 0.07 * fin, 0}, bore * 1.25, bore * 1.25}},
                 {1, 0, 0}, 14, 3, bike_swatch(Alloy));
        ellipsoid(metal, head_top + Vec3{0, 0.03, 0}, Vec3{bore * 0.8, 0.07, bore * 0.8}, 6, 14, bike_swatch(Alloy));
    }
    const Vec3 intake = base + Vec3{0, 0.25 * e, 0.3 * e};
    box(matte, intake + Vec3{0, 0.02, 0.12}, Vec3{0.13, 0.13, 0.13} * e, bike_swatch(Alloy));
    // The intake boot runs from the carburettor to the airbox just below the seat.
    tube(matte, intake + Vec3{0, 0.05, 0.25 * e}, {0, g.seat_top - 0.45, 4.25}, 0.11 * e, 0.14, 10, bike_swatch(Black));
    box(matte, {0, g.seat_top - 0.42, 4.75}, {0.25, 0.2, 0.5}, bike_swatch(Black));
    // Skid plate under the engine.
    loft(matte, {{{0, 1.0, 2.55}, 0.2, 0.02}, {{0, 0.93, 2.9}, 0.26, 0.02}, {{0, 0.95, 3.8}, 0.24, 0.02}},
         {1, 0, 0}, 8, 4, bike_swatch(Black));

    // Exhaust on the right: an expansion chamber under the tank for a two-stroke, a header round
    // the engine for a four-stroke; then the silencer up beside the rear fender.
    const Vec3 port = base + Vec3{0.02, (look.four_stroke ? 0.55 : 0.2) * e, -bore * 0.9};
    if (look.four_stroke) {
        pipe(metal, {port, port + Vec3{0.08, -0.12, -0.12}, {0.3, 1.85, 2.45}, {0.42, 1.6, 2.9}, {0.44, 1.65, 3.6},
                     {0.42, 2.15, 4.3}, {0.4, 2.5, 4.75}},
             0.06 * scale, 10, bike_swatch(Exhaust));
        loft(metal, {{{0.4, 2.48, 4.6}, 0.13 * scale, 0.15 * scale}, {{0.41, 2.66, 5.2}, 0.15 * scale, 0.17 * scale},
                     {{0.42, 2.86, 6.05}, 0.13 * scale, 0.15 * scale}},
             {0, 1, 0}, 16, 2.5, bike_swatch(Silencer));
    } else {
        // Chamber size is 0.7 for a mini, else 0.85 + 0.15 * engine: for example 0.94 for a 125
        // and 1.0 for a class at engine 1.
        const double c = (look.mini ? 0.7 : 0.85 + 0.15 * look.engine);
        loft(metal, {{port, 0.07 * c, 0.07 * c}, {port + Vec3{0.05, -0.1, -0.12}, 0.09 * c, 0.09 * c},
                     {{0.25, 1.75, 2.3}, 0.14 * c, 0.14 * c}, {{0.38, 1.42, 2.6}, 0.19 * c, 0.19 * c},
                     {{0.42, 1.38, 3.2}, 0.2 * c, 0.2 * c}, {{0.42, 1.62, 3.75}, 0.16 * c, 0.16 * c},
                     {{0.4, 2.15, 4.2}, 0.09 * c, 0.09 * c}, {{0.38, 2.45, 4.6}, 0.055 * c, 0.055 * c}},
             {0, 1, 0}, 14, 2, bike_swatch(Exhaust));
        // The two-stroke silencer is one tapered tube, where the four-stroke one is a lofted can.
        tube(metal, {0.38, 2.43, 4.5}, {0.4, 2.78, 5.75}, 0.09 * scale, 0.1 * scale, 14, bike_swatch(Silencer));
    }

    // Radiators either side of the head tube, then the tank, the shrouds over them and the seat.
    both_sides([&](double s) {
        box(matte, {s * 0.34 * scale, 2.25, 2.55}, Vec3{0.05, 0.33, 0.22} * scale, bike_swatch(Radiator));
    });
    // The tank narrows at both ends; only its widths follow the mini scale.
    loft(plastic, {{{0, 2.72, 2.4}, 0.2 * scale, 0.12}, {{0, 2.78, 2.65}, 0.34 * scale, 0.2},
                   {{0, 2.8, 3.05}, 0.36 * scale, 0.22}, {{0, 2.92, 3.45}, 0.26 * scale, 0.14}},
         {1, 0, 0}, 16, 2.6, bike_swatch(Secondary));
    both_sides([&](double s) {
        const double x = s * 0.42 * scale;
        // The shroud outline is seven x, y pairs in the slab's plane; the side panel below uses
        // five.
        slab(plastic, {x, 2.55, 2.75}, {0, 0, -s}, {0, 1, 0},
             {-0.55, 0.32, 0.0, 0.42, 0.58, 0.38, 0.62, -0.05, 0.3, -0.42, -0.25, -0.35, -0.6, -0.05},
             0.04, bike_swatch(Graphic), bike_swatch(Plastic));
        // Side panel under the seat, where the side plate sits.
        slab(plastic, {s * 0.36 * scale, g.seat_top - 0.42, 4.95}, {0, 0, -s}, {0, 1, 0},
             {-0.62, 0.3, 0.55, 0.32, 0.7, 0.05, 0.45, -0.32, -0.45, -0.3}, 0.04, bike_swatch(Secondary),
             bike_swatch(Secondary));
    });
    // The seat's stations all hang from seat_top, so a taller frame box raises the seat.
    loft(plastic, {{{0, g.seat_top - 0.16, 3.25}, 0.12, 0.06}, {{0, g.seat_top - 0.09, 3.6}, 0.19, 0.08},
                   {{0, g.seat_top - 0.085, 4.3}, 0.21, 0.085}, {{0, g.seat_top - 0.085, 5.2}, 0.19, 0.085},
                   {{0, g.seat_top - 0.1, 5.85}, 0.15, 0.07}},
         {1, 0, 0}, 16, 3, bike_swatch(Seat));
    // Rear fender over the wheel, sweeping up to the tail.
    loft(plastic, {{{0, g.seat_top - 0.2, 5.2}, 0.22, 0.035}, {{0, g.seat_top - 0.15, 5.9}, 0.23, 0.035},
                   {{0, g.seat_top - 0.2, 6.7}, 0.19, 0.03}, {{0, g.seat_top - 0.34, 7.3}, 0.13, 0.025}},
         {1, 0, 0}, 12, 5, bike_swatch(Secondary));

    // The shock from its frame mount down to the linkage, with its spring.
    const Vec3 shock_top{0, g.seat_top - 0.55, g.pivot.z + 0.25}, shock_bottom{0, g.pivot.y - 0.2, g.pivot.z + 0.5};
    tube(metal, shock_top, shock_bottom, 0.07, 0.05, 10, bike_swatch(Alloy));
    ellipsoid(metal, shock_top + Vec3{0.14, -0.1, -0.05}, {0.06, 0.2, 0.06}, 6, 10, bike_swatch(Alloy));
    std::vector<Vec3> coil;
    const Vec3 along = shock_bottom - shock_top;
    // Eight turns of the spring, each of a dozen points at full detail.
    const int per_turn = std::max(4, int(std::lround(12 * part.detail))), points = 8 * per_turn;
    for (int i = 0; i <= points; ++i) {
        // t runs from 0.15 to 0.85 of the shock's length, so the coil stops short of both ends;
        // the angle a completes a circle every per_turn samples.
        const double t = 0.15 + 0.7 * i / points, a = i * 2 * kPi / per_turn;
        coil.push_back(shock_top + along * t + Vec3{0.11 * std::cos(a), 0, 0.11 * std::sin(a)});
    }
    pipe(metal, coil, 0.022, 6, bike_swatch(Spring));
}

// Upper fork: the outer tubes, both clamps, the bars with their pad, grips and levers, and the
// front fender, which turns with the bars but does not move with the wheel.
void build_fork_upper(const Geometry& g, const BikeLook& look, PartMeshes& part) {
    MeshBuilder& metal = part.with(kGloss);
    MeshBuilder& plastic = part.with(kSatin);
    MeshBuilder& matte = part.with(kMatte);
    // Gives a point t along the steering axis from the head, shifted x sideways; negative t lies
    // beyond the head, away from the foot.
    auto on_axis = [&](double t, double x) { return g.head + g.axis * t + Vec3{x, 0, 0}; };
    const double r = look.mini ? 0.085 : 0.105;
    both_sides([&](double s) {
        tube(metal, on_axis(-0.3, s * g.fork_half_spacing), on_axis(0.95, s * g.fork_half_spacing), r, r, 14,
             bike_swatch(Alloy));
    });
    // The top clamp sits at t = -0.22 and the bottom clamp at t = 0.55, spanning x -0.56 to 0.56
    // and -0.55 to 0.55.
    loft(metal, {{on_axis(-0.22, -0.56), 0.16, 0.05}, {on_axis(-0.22, 0.56), 0.16, 0.05}}, {0, 0, 1}, 10, 4,
         bike_swatch(Alloy));
    loft(metal, {{on_axis(0.55, -0.55), 0.17, 0.07}, {on_axis(0.55, 0.55), 0.17, 0.07}}, {0, 0, 1}, 10, 4,
         bike_swatch(Alloy));
    // Bars: from the clamps on risers, rising and sweeping back to the grips at the hands.
    const Vec3 clamp = on_axis(-0.3, 0) + Vec3{0, 0.22, 0.06};
    both_sides([&](double s) { side_tube(metal, s, on_axis(-0.26, 0.16), clamp + Vec3{0.16, 0, 0}, 0.055, 10, Alloy); });
    const Vec3 hand = g.hands[1];
    std::vector<Vec3> bar;
    // The bar is one pipe from the left grip to the right. The mirrored left half is added tip
    // first, then the right half without its first point, so the centre point appears only once.
    for (double s : {-1.0, 1.0}) {
        std::vector<Vec3> half = {{0.02, clamp.y, clamp.z},
                                  {0.32, clamp.y + 0.02, clamp.z + 0.02},
                                  {0.55, (clamp.y + hand.y) / 2 + 0.05, (clamp.z + hand.z) / 2 - 0.02},
                                  {0.82, hand.y - 0.02, hand.z - 0.02},
                                  {1.3 * hand.x / 1.097 - 0.15, hand.y, hand.z}};
        if (s < 0)
            for (auto it = half.rbegin(); it != half.rend(); ++it) bar.push_back(mirror(*it));
        else
            bar.insert(bar.end(), half.begin() + 1, half.end());
    }
    pipe(metal, bar, 0.05, 10, bike_swatch(Alloy), {0, 1, 0});
    tube(plastic, {-0.3, clamp.y + 0.14, clamp.z + 0.08}, {0.3, clamp.y + 0.14, clamp.z + 0.08}, 0.085, 0.085, 12,
         bike_swatch(Pad));
    // Grips centred on the hands, 0.4 ft long; the levers ahead of them.
    both_sides([&](double s) {
        const Vec3 h = g.hands[s < 0 ? 0 : 1];
        tube(matte, h - Vec3{s * 0.2, 0, 0}, h + Vec3{s * 0.2, 0, 0}, 0.08, 0.08, 12, bike_swatch(Black));
        tube(metal, h + Vec3{-s * 0.3, 0.02, -0.08}, h + Vec3{s * 0.1, -0.03, -0.28}, 0.025, 0.02, 6,
             bike_swatch(Alloy));
    });
    // Front fender, bolted under the lower clamp, over the tyre.
    const double top = g.front_axle.y + g.front_outer + 0.32;
    const Vec3 f = g.front_axle;
    loft(plastic, {{{0, top - 0.2, f.z - 1.05}, 0.12, 0.025}, {{0, top - 0.02, f.z - 0.55}, 0.2, 0.03},
                   {{0, top + 0.03, f.z}, 0.22, 0.035}, {{0, top, f.z + 0.55}, 0.21, 0.03},
                   {{0, top - 0.12, f.z + 1.0}, 0.16, 0.025}},
         {1, 0, 0}, 12, 5, bike_swatch(Secondary));
}

// Lower fork: the inner tubes, guards, axle lugs, the axle and the front brake caliper.
void build_fork_lower(const Geometry& g, const BikeLook& look, PartMeshes& part) {
    MeshBuilder& metal = part.with(kGloss);
    MeshBuilder& plastic = part.with(kSatin);
    // Up along the fork is the reverse of the steering axis.
    const Vec3 up = -g.axis;
    const double r = look.mini ? 0.065 : 0.08;
    both_sides([&](double s) {
        // Each lug sits at the axle's height and depth, out at the leg's side offset.
        const Vec3 lug{s * g.fork_half_spacing, g.front_axle.y, g.front_axle.z};
        const Vec3 tube_bottom = lug + up * 0.22;
        // The tube's line is the steering axis offset sideways; the lug reaches forward to the axle.
        Vec3 line_point = g.foot + Vec3{s * g.fork_half_spacing, 0, 0};
        // Projects tube_bottom onto the leg's line; because axis has unit length, dot gives the
        // distance along it.
        Vec3 bottom_on_line = line_point + g.axis * (dot(tube_bottom - line_point, g.axis));
        // The inner tube runs from that point up to 0.55 beyond the fork foot.
        tube(metal, bottom_on_line, line_point - g.axis * 0.55, r, r, 14, bike_swatch(ForkTube));
        tube(metal, lug, bottom_on_line, 0.11, r * 1.2, 12, bike_swatch(Black));
        // Guard in front of the tube.
        loft(plastic, {{bottom_on_line + Vec3{0, 0, -0.08}, 0.07, 0.05}, {bottom_on_line + up * 0.75 + Vec3{0, 0, -0.08}, 0.06, 0.05}},
             {1, 0, 0}, 8, 3, bike_swatch(Black));
    });
    // The axle spans both legs with 0.08 to spare on each side.
    tube(metal, g.front_axle - Vec3{g.fork_half_spacing + 0.08, 0, 0}, g.front_axle + Vec3{g.fork_half_spacing + 0.08, 0, 0},
         0.045, 0.045, 8, bike_swatch(Alloy));
    // The caliper sits on the left leg, at x -0.26.
    box(metal, g.front_axle + Vec3{-0.26, 0.18, 0.36}, {0.06, 0.16, 0.1}, bike_swatch(Alloy));
}

// Swingarm: two boxed arms from the pivot to the axle blocks, the brace, the chain with both
// sprockets' runs, the rear caliper and the axle.
void build_swingarm(const Geometry& g, const BikeLook& look, PartMeshes& part) {
    MeshBuilder& metal = part.with(kGloss);
    MeshBuilder& matte = part.with(kMatte);
    // Mini arms are 0.8 as tall.
    const double h = look.mini ? 0.8 : 1.0;
    const Vec3 p = g.pivot, a = g.rear_axle;
    both_sides([&](double s) {
        // The arm's section shrinks from the pivot to the axle block; the second station is 40% of
        // the way from pivot to axle.
        loft(metal, side_stations(s, {{{0.3, p.y, p.z - 0.05}, 0.06, 0.1 * h},
                                      {{0.33, p.y + (a.y - p.y) * 0.4, p.z + (a.z - p.z) * 0.4}, 0.06, 0.13 * h},
                                      {{0.36, a.y + 0.04, a.z - 0.15}, 0.05, 0.08 * h},
                                      {{0.36, a.y, a.z + 0.15}, 0.05, 0.06 * h}}),
             {1, 0, 0}, 10, 4, bike_swatch(Alloy));
    });
    tube(metal, p - Vec3{0.38, 0, 0}, p + Vec3{0.38, 0, 0}, 0.08, 0.08, 12, bike_swatch(Alloy));
    box(metal, p + Vec3{0, -0.05, 0.42}, {0.3, 0.08, 0.1}, bike_swatch(Alloy));
    tube(metal, a - Vec3{0.45, 0, 0}, a + Vec3{0.45, 0, 0}, 0.04, 0.04, 8, bike_swatch(Alloy));
    // Chain on the left from the countershaft sprocket to the rear one, and its slider.
    const Vec3 front{-0.42, p.y - 0.05, p.z - 0.22};
    const double front_r = 0.16, rear_r = 0.42;
    tube(matte, front + Vec3{0, front_r, 0}, {-0.42, a.y + rear_r, a.z}, 0.025, 0.025, 5, bike_swatch(Chain));
    tube(matte, front - Vec3{0, front_r, 0}, {-0.42, a.y - rear_r, a.z}, 0.025, 0.025, 5, bike_swatch(Chain));
    box(matte, {-0.38, p.y + 0.05, p.z + 0.35}, {0.03, 0.05, 0.35}, bike_swatch(Black));
    box(metal, a + Vec3{0.32, 0.22, -0.3}, {0.05, 0.12, 0.14}, bike_swatch(Alloy));
}

// The plates sit 0.035 outside the side panel that build_frame places at 0.36 * scale, at the same
// depth and nearly the same height, and carry the whole plate picture.
void build_side_plates(const Geometry& g, const BikeLook& look, PartMeshes& part) {
    MeshBuilder& b = part.with(kSatin);
    const double scale = look.mini ? 0.82 : 1.0;
    both_sides([&](double s) {
        slab(b, {s * (0.36 * scale + 0.035), g.seat_top - 0.4, 4.95}, {0, 0, -s}, {0, 1, 0},
             {-0.44, 0.26, 0.44, 0.26, 0.48, -0.24, -0.44, -0.26}, 0.01, kPlateFace, kPlateEdge);
    });
}

void build_front_plate(const Geometry& g, PartMeshes& part) {
    MeshBuilder& b = part.with(kSatin);
    const Vec3 up = -g.axis;
    // Offsets 0.1 up the fork and 0.2 along the cross product of -x with up. For an upright axis,
    // up = (0, 1, 0), that cross product is (0, 0, -1).
    const Vec3 centre = g.head + up * 0.1 + Vec3{0, 0, 0} + cross(Vec3{-1, 0, 0}, up) * 0.2;
    slab(b, centre, {-1, 0, 0}, up,
         {-0.36, 0.36, 0.0, 0.42, 0.36, 0.36, 0.4, -0.1, 0.28, -0.38, -0.28, -0.38, -0.4, -0.1}, 0.03, kPlateFace,
         kPlateEdge);
}

// A wheel: hub, spokes laced from both flanges, the rim, the knobbly tyre with its outer edge at
// the table's radius, the disc (left at the front, right at the rear) and the rear sprocket.
ModelFile wheel_model(const WheelDef& w, bool rear, const BikeLevel& level) {
    PartMeshes part;
    part.origin = {0, 0, 0};
    part.detail = level.detail;
    // Knobs, the disc's holes and the sprocket's teeth only while the steps are fine enough to show them.
    const bool knobs = level.detail >= 0.5;
    MeshBuilder& metal = part.with(kGloss);
    MeshBuilder& rubber = part.with(kMatte);
    Atlas layout{{}, 4};
    // The tyre's outer edge is ring radius plus tube radius, and the rim lies 0.34 inside it; a
    // rear wheel is 1.25 times as wide.
    const double outer = w.ring_radius + w.tube_radius, rim = outer - 0.34, width = rear ? 1.25 : 1.0;
    const Vec3 x{1, 0, 0};
    tube(metal, {-0.3, 0, 0}, {0.3, 0, 0}, 0.1, 0.1, 12, cell_swatch(layout, Hub));
    for (double side : {-1.0, 1.0})
        tube(metal, {side * 0.16, 0, 0}, {side * 0.2, 0, 0}, 0.16, 0.16, 16, cell_swatch(layout, Hub));
    const int spokes = level.spokes;
    // Spokes alternate flanges by parity, and their lace angle flips every two spokes. Spokes 0
    // and 1 lace at -0.45 rad and spokes 2 and 3 at +0.45, so neighbouring pairs cross.
    for (int i = 0; i < spokes; ++i) {
        const double side = i % 2 ? 1.0 : -1.0, a = 2 * kPi * i / spokes, lace = (i / 2) % 2 ? 0.45 : -0.45;
        Vec3 from{side * 0.18, 0.15 * std::cos(a), 0.15 * std::sin(a)};
        Vec3 to{side * 0.03, (rim - 0.04) * std::cos(a + lace), (rim - 0.04) * std::sin(a + lace)};
        tube(metal, from, to, 0.012, 0.012, 4, cell_swatch(layout, Spoke), false);
    }
    // Each profile is a list of radius, axial-offset pairs turned round the x axis, here in 64
    // steps.
    lathe(metal, {0, 0, 0}, x, {rim - 0.07, -0.1, rim, -0.12 * width, rim, 0.12 * width, rim - 0.07, 0.1}, 64,
          cell_swatch(layout, Rim));
    // The tyre's section from the bead round to the tread; knobs stand 0.06 ft proud.
    const double t = 0.15 * width;
    // Eleven points run from one bead round the tread to the other: points 4 to 6 lie at the full
    // outer radius, and points 3 and 7 on the shoulders.
    const std::vector<double> section = {rim - 0.01, 0.1 * width, rim + 0.1, t + 0.01, outer - 0.14, t + 0.02,
                                         outer - 0.04, t, outer, 0.1 * width, outer, 0.0, outer, -0.1 * width,
                                         outer - 0.04, -t, outer - 0.14, -t - 0.02, rim + 0.1, -t - 0.01,
                                         rim - 0.01, -0.1 * width};
    // For tread points 4 and 6 the lambda returns -0.06 on steps with step % 3 == 2; centre point
    // 5 gets it one step earlier, and shoulders 3 and 7 get -0.05 on step % 3 == 1. Both 84 and 96
    // are multiples of 3, so the pattern closes evenly round the tyre.
    lathe(rubber, {0, 0, 0}, x, section, rear ? 84 : 96, cell_swatch(layout, Rubber), [knobs](int step, int k) {
        if (!knobs) return 0.0;
        if (k >= 4 && k <= 6) return ((step + (k == 5 ? 1 : 0)) % 3 == 2) ? -0.06 : 0.0;
        if (k == 3 || k == 7) return (step % 3 == 1) ? -0.05 : 0.0;
        return 0.0;
    });
    const double disc_side = rear ? 0.22 : -0.22, disc_r = rear ? 0.36 : 0.44;
    // The disc has 40 steps with every fourth one marked on its faces, 10 in all. The rear
    // sprocket below has 104 steps with every odd one marked, 52 teeth.
    lathe(metal, {disc_side, 0, 0}, x, {0.2, -0.012, disc_r, -0.012, disc_r, 0.012, 0.2, 0.012}, 40,
          cell_swatch(layout, Disc),
          [knobs](int step, int k) { return knobs && (k == 1 || k == 2) && step % 4 == 0 ? -0.02 : 0.0; });
    if (rear)
        lathe(metal, {-0.26, 0, 0}, x, {0.25, -0.015, 0.42, -0.015, 0.42, 0.015, 0.25, 0.015}, 104,
              cell_swatch(layout, Sprocket),
              [knobs](int step, int k) { return knobs && (k == 1 || k == 2) && step % 2 ? -0.035 : 0.0; });
    return part.model();
}

struct BrandColours {
    const char* prefix;
    Rgb main, accent;
};
// The house colours by the start of the bike's name.
const BrandColours kBrands[] = {
    {"crf", {200, 16, 24}, {245, 245, 245}}, {"cr", {200, 16, 24}, {245, 245, 245}},
    {"kx", {110, 190, 30}, {20, 20, 20}},    {"rm", {240, 200, 16}, {30, 60, 170}},
    {"yz", {20, 60, 180}, {245, 245, 245}},  {"fc", {240, 240, 240}, {20, 50, 130}},
    {"125sx", {240, 110, 10}, {25, 25, 25}}, {"250sx", {240, 110, 10}, {25, 25, 25}},
    {"350sx", {240, 110, 10}, {25, 25, 25}}, {"450sx", {240, 110, 10}, {25, 25, 25}},
};

// A name starting with rs50 is matched on what follows it. The first prefix that matches wins, and
// a name that matches none takes the first entry's colours.
BrandColours brand_of(const BikeDef& d) {
    const char* name = d.name;
    if (strncmp(name, "rs50", 4) == 0) name += 4;
    for (const BrandColours& b : kBrands)
        if (strncmp(name, b.prefix, strlen(b.prefix)) == 0) return b;
    return kBrands[0];
}

struct Scheme {
    const char* name;
    int kind;  // 0 own colours, 1 black, 2 white, 3 the colours swapped
};
// Scheme 0 has an empty name, which write_bike_models uses to keep the texture's own name;
// bike_schemes lists these names in order.
const Scheme kSchemes[] = {{"", 0}, {"black", 1}, {"white", 2}, {"retro", 3}};

// Take main red (200, 16, 24) and a white accent. Own colours give a white plate with black
// digits. The white scheme makes main light (720 > 600), giving a red plate with white digits. The
// black scheme gives a dark plate with white digits. With a light main and a dark accent, such as
// (240, 240, 240) and (20, 50, 130), the plate would also be light, so it takes the accent
// instead, and its sum of 200 gives white digits.
void scheme_colours(const BikeDef& d, int scheme, Rgb& main, Rgb& accent, Rgb& plate, Rgb& digits) {
    const BrandColours b = brand_of(d);
    main = b.main, accent = b.accent;
    switch (kSchemes[scheme].kind) {
    case 1: accent = b.main, main = {22, 22, 24}; break;
    case 2: accent = b.main, main = {240, 240, 240}; break;
    case 3: std::swap(main, accent); break;
    default: break;
    }
    const bool light = main.r + main.g + main.b > 600;
    plate = kSchemes[scheme].kind == 1 ? Rgb{22, 22, 24} : light ? b.main : Rgb{245, 245, 245};
    if (plate.r + plate.g + plate.b > 600 && light) plate = b.accent;
    digits = plate.r + plate.g + plate.b > 400 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

}  // namespace

BikeLook bike_look(const BikeDef& def) {
    BikeLook look;
    const std::string c = def.engine_class;
    look.mini = c == "50";
    look.four_stroke = c.find('f') != std::string::npos;
    look.engine = c == "125" ? 0.6 : c == "450f" ? 1.6 : c == "50" ? 0.3 : 1.0;
    if (strstr(def.name, "350")) look.engine = 1.3;
    return look;
}

// Any other body, the rider included, uses rider_centre.
Vec3 body_origin(const BikeDef& def, int body) {
    switch (body) {
    case BodyFrame: return point(def.frame_centre);
    case BodyFrontWheel: return point(def.front_wheel.axle);
    case BodyRearWheel: return point(def.rear_wheel.axle);
    case BodyUpperFork: return point(def.steering_head);
    case BodyLowerFork: return point(def.fork_foot);
    case BodySwingarm: return point(def.swingarm_centre);
    default: return point(def.rider_centre);
    }
}

BikeParts bike_parts(const BikeDef& def, double detail) {
    const Geometry g = geometry(def);
    const BikeLook look = bike_look(def);
    // Each part is built relative to its body's origin; the side plates share the frame's origin
    // and the front plate the upper fork's.
    auto make = [&](int body, auto build) {
        PartMeshes part;
        part.origin = body_origin(def, body);
        part.detail = detail;
        build(part);
        return part.model();
    };
    BikeParts p;
    p.frame = make(BodyFrame, [&](PartMeshes& m) { build_frame(g, look, m); });
    p.fork_upper = make(BodyUpperFork, [&](PartMeshes& m) { build_fork_upper(g, look, m); });
    p.fork_lower = make(BodyLowerFork, [&](PartMeshes& m) { build_fork_lower(g, look, m); });
    p.swingarm = make(BodySwingarm, [&](PartMeshes& m) { build_swingarm(g, look, m); });
    p.side_plates = make(BodyFrame, [&](PartMeshes& m) { build_side_plates(g, look, m); });
    p.front_plate = make(BodyUpperFork, [&](PartMeshes& m) { build_front_plate(g, m); });
    return p;
}

ModelFile front_wheel_model(const BikeDef& def, const BikeLevel& level) {
    return wheel_model(def.front_wheel, false, level);
}
ModelFile rear_wheel_model(const BikeDef& def, const BikeLevel& level) { return wheel_model(def.rear_wheel, true, level); }

std::vector<std::string> bike_schemes() {
    std::vector<std::string> names;
    for (const Scheme& s : kSchemes) names.push_back(s.name);
    return names;
}

Image bike_texture(const BikeDef& def, int scheme) {
    Rgb main, accent, plate, digits;
    scheme_colours(def, scheme, main, accent, plate, digits);
    Atlas a = make_atlas(kTextureSize, 4);
    const bool four_stroke = bike_look(def).four_stroke;
    paint_cell(a, Plastic, main, 4, 1);
    // Secondary is main for the swapped scheme; otherwise it is accent when main is light (sum
    // above 600), else main.
    paint_cell(a, Secondary, kSchemes[scheme].kind == 3 ? main : (main.r + main.g + main.b > 600 ? accent : main), 4, 2);
    paint_cell(a, Graphic, main, 4, 3);
    paint_band(a, Graphic, 0.35, 0.5, 0.6, accent);
    paint_band(a, Graphic, 0.56, 0.62, 0.6, accent);
    paint_band(a, Graphic, 0.7, 0.78, 0.6, {20, 20, 22});
    paint_cell(a, FrameColour, four_stroke ? Rgb{175, 178, 182} : Rgb{150, 150, 156}, 6, 4);
    paint_cell(a, Alloy, {190, 192, 196}, 8, 5);
    paint_cell(a, EngineDark, {92, 92, 98}, 8, 6);
    paint_cell(a, Black, {24, 24, 26}, 6, 7);
    paint_cell(a, Seat, {30, 30, 34}, 10, 8);
    paint_band(a, Seat, 0.0, 0.3, 0, main);
    paint_cell(a, ForkTube, {214, 172, 70}, 6, 9);
    paint_cell(a, Exhaust, four_stroke ? Rgb{170, 150, 120} : Rgb{70, 70, 74}, 10, 10);
    paint_cell(a, Silencer, {200, 200, 205}, 6, 11);
    paint_band(a, Silencer, 0.4, 0.6, 0, main);
    paint_cell(a, Radiator, {35, 35, 38}, 0, 12);
    // Eight stripes, starting at 0, 0.125 and so on up to 0.875, each 0.04 wide.
    for (double y = 0; y < 1; y += 0.125) paint_band(a, Radiator, y, y + 0.04, 0, {120, 120, 125});
    paint_cell(a, Spring, four_stroke ? Rgb{200, 40, 30} : Rgb{230, 190, 30}, 6, 13);
    paint_cell(a, Chain, {48, 44, 40}, 20, 14);
    paint_cell(a, Pad, accent, 6, 15);
    return a.image;
}

std::string bike_texture_info(const BikeDef& def, int scheme) {
    Rgb main, accent, plate, digits;
    scheme_colours(def, scheme, main, accent, plate, digits);
    char text[200];
    // Colours go out as 0 to 1 with three decimals, for example 245 as 0.961; 200 bytes leave room
    // for both lines.
    snprintf(text, sizeof text, "[numberbackground:%.3f,%.3f,%.3f]\n[numberforeground:%.3f,%.3f,%.3f]\n",
             plate.r / 255.0, plate.g / 255.0, plate.b / 255.0, digits.r / 255.0, digits.g / 255.0, digits.b / 255.0);
    return text;
}

// The index matches the rims table in wheel_texture; scheme 0 keeps the texture's own name.
std::vector<std::string> wheel_schemes() { return {"", "gold", "blue", "silver"}; }

Image wheel_texture(int scheme) {
    Atlas a = make_atlas(128, 4);
    const Rgb rims[] = {{30, 30, 32}, {200, 160, 60}, {40, 80, 190}, {190, 192, 196}};
    paint_cell(a, Rubber, {30, 29, 28}, 10, 21);
    paint_cell(a, Rim, rims[scheme], 6, 22);
    paint_cell(a, Spoke, {185, 185, 190}, 6, 23);
    // Scheme 0 gives the hub and sprocket their own greys; the other schemes paint them in the rim
    // colour.
    paint_cell(a, Hub, scheme == 0 ? Rgb{185, 187, 192} : rims[scheme], 6, 24);
    paint_cell(a, Disc, {150, 150, 155}, 16, 25);
    paint_cell(a, Sprocket, scheme == 0 ? Rgb{200, 200, 205} : rims[scheme], 6, 26);
    return a.image;
}

bool write_bike_models(const std::string& out_dir, std::string& problem) {
    // Adding the bool to the pointer skips a leading '@', so '@a.png' is written as out_dir/a.png.
    auto file = [&](const char* data_name) { return out_dir + "/" + (data_name + (data_name[0] == '@')); };
    // Drops everything from the last '.'; with no dot, rfind gives npos and the whole name is
    // kept.
    auto stem = [](const char* texture) { std::string s = texture; return s.substr(0, s.rfind('.')); };
    auto lod_file = [&](const char* data_name, int exponent) {
        return out_dir + "/" + lower_detail_file(data_name, exponent);
    };
    // Bikes of one look share their models' text; each is written under every bike's names. The
    // texts of a look: its six parts, then for every lower level the four parts that have one.
    std::map<std::tuple<bool, bool, double>, std::vector<std::string>> texts;
    std::map<std::string, std::string> pictures;
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        const BikeLook look = bike_look(d);
        std::vector<std::string>& t = texts[{look.mini, look.four_stroke, look.engine}];
        // Only the first bike of a look builds models. t then holds 6 full-detail texts followed
        // by 4 for each level in kBikeLevels.
        if (t.empty()) {
            const BikeParts p = bike_parts(d);
            for (const ModelFile* m : {&p.frame, &p.fork_upper, &p.fork_lower, &p.swingarm, &p.side_plates, &p.front_plate})
                t.push_back(model_file_text(*m));
            for (const BikeLevel& level : kBikeLevels) {
                const BikeParts lower = bike_parts(d, level.detail);
                for (const ModelFile* m : {&lower.frame, &lower.fork_upper, &lower.fork_lower, &lower.swingarm})
                    t.push_back(model_file_text(*m));
            }
        }
        const char* names[] = {d.frame_model, d.fork_upper_model, d.fork_lower_model, d.swingarm_model,
                               d.side_plates_model, d.front_plate_model};
        for (size_t k = 0; k < 6; ++k)
            if (!save_output(file(names[k]), t[k], problem)) return false;
        // Reads the lower levels in the order they were pushed: level by level, then frame, upper
        // fork, lower fork and swingarm.
        size_t next = 6;
        for (const BikeLevel& level : kBikeLevels)
            for (size_t k = 0; k < 4; ++k)
                if (!save_output(lod_file(names[k], level.exponent), t[next++], problem))
                    return false;
        for (int s = 0; s < int(std::size(kSchemes)); ++s) {
            const std::string name = s == 0 ? stem(d.bike_texture) : stem(d.bike_texture) + "-" + kSchemes[s].name;
            // Bikes of one maker and engine kind look alike: their pictures are encoded once.
            std::string& png = pictures[std::string(brand_of(d).prefix) + (look.four_stroke ? "f" : "") +
                                        kSchemes[s].name];
            if (png.empty()) {
                std::vector<uint8_t> bytes;
                // An encode failure stops the whole write, with the texture's name in problem.
                if (!encode_png_8bit(bike_texture(d, s), bytes)) {
                    problem = "can't encode " + name + ".png";
                    return false;
                }
                png.assign(bytes.begin(), bytes.end());
            }
            if (!save_output(file((name + ".png").c_str()), png, problem) ||
                !save_output(file((name + ".png.info").c_str()), bike_texture_info(d, s), problem))
                return false;
        }
    }
    // Wheel models and textures are written once, from the first bike's wheel definitions and file
    // names.
    const BikeDef& d = bike_def(0);
    if (!save_output(file(d.front_wheel_model), model_file_text(front_wheel_model(d)), problem) ||
        !save_output(file(d.rear_wheel_model), model_file_text(rear_wheel_model(d)), problem))
        return false;
    for (const BikeLevel& level : kBikeLevels)
        if (!save_output(lod_file(d.front_wheel_model, level.exponent),
                         model_file_text(front_wheel_model(d, level)), problem) ||
            !save_output(lod_file(d.rear_wheel_model, level.exponent),
                         model_file_text(rear_wheel_model(d, level)), problem))
            return false;
    const std::vector<std::string> wheels = wheel_schemes();
    for (size_t s = 0; s < wheels.size(); ++s) {
        const std::string name = s == 0 ? stem(d.wheel_texture) : stem(d.wheel_texture) + "-" + wheels[s];
        if (!save_png_output(file((name + ".png").c_str()), wheel_texture(int(s)), problem)) return false;
    }
    return true;
}
