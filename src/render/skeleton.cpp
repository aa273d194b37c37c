#include "render/skeleton.h"

#include <algorithm>
#include <cmath>

#include "bike/rider_assembly.h"

namespace {

// Pose point indices (the same for every bike).
constexpr int kHead = 0, kLeftShoulder = 3, kRightShoulder = 6, kLeftHip = 9, kRightHip = 12;
constexpr int kLeftGrip = 15, kRightGrip = 18;
constexpr int kUpperArm = 27, kForearm = 28, kThigh = 29, kShin = 30;
constexpr int kRestCentres = 31;  // nine centres, bone by bone

enum Bone { LeftForearm, RightForearm, LeftUpperArm, RightUpperArm, LeftShin, RightShin, LeftThigh, RightThigh, Torso };

constexpr int kRider = BodyRider, kUpperFork = BodyUpperFork;

Vec3 unit(Vec3 v, Vec3 fallback = {0, 1, 0}) { return normalize_or(v, fallback); }

double pose(const BikeDef& def, int k) { return def.pose_points[k]; }

Vec3 on(const FigureBody& body, double x, double y, double z) { return body_point(body, {x, y, z}); }

void set_bone(BonePalette& p, const BikeDef& def, int bone, Vec3 at, Vec3 c0, Vec3 c1, Vec3 c2) {
    const Vec3 centre = pose_point(def, kRestCentres + 3 * bone);
    auto put = [](float* out, Vec3 v) {
        out[0] = float(v.x);
        out[1] = float(v.y);
        out[2] = float(v.z);
    };
    put(&p.centres[bone * 3], centre);
    put(&p.translations[bone * 3], at);
    put(&p.rotations[bone * 9], c0);
    put(&p.rotations[bone * 9 + 3], c1);
    put(&p.rotations[bone * 9 + 6], c2);
}

// A leg bone: its +y runs from the lower joint up to its root; its +x follows the hip line, or
// as far as the foot is planted the normal of the leg's bend.
void set_leg_bone(BonePalette& p, const BikeDef& def, int bone, Vec3 root, Vec3 lower, Vec3 hip_line, Vec3 bend,
                  double weight) {
    const Vec3 c1 = unit(root - lower);
    Vec3 c0 = hip_line;
    if (dot(bend, bend) >= 0.001) c0 = c0 + (bend - c0) * weight;
    const Vec3 c2 = unit(cross(c0, c1), {0, 0, 1});
    set_bone(p, def, bone, root, cross(c1, c2), c1, c2);
}

}  // namespace

Vec3 two_bone_ik(Vec3 root, Vec3 end, double a, double b, Vec3 pole) {
    const Vec3 k = unit(end - root, {0, -1, 0});
    const double d = std::max(1e-6, std::min(length(end - root), 0.95 * (a + b)));
    const double along = (a * a + d * d - b * b) / (2 * d);
    const Vec3 to_pole = pole - root;
    // A pole on the limb's line gives no bend direction: any perpendicular serves.
    const Vec3 fallback = unit(cross(k, std::fabs(k.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 0, 1}));
    const Vec3 n = unit(to_pole - k * dot(to_pole, k), fallback);
    const double off = std::sqrt(std::max(0.0, a * a - along * along));
    return root + k * along + n * off;
}

void lean_for_drawing(RiderFigure& figure, const BikeDef& def) {
    FigureBody& body = figure.bodies[kRider];
    const Vec3 chest = on(body, 0, pose(def, 4), pose(def, 5));
    const Vec3 bars = on(figure.bodies[kUpperFork], 0, pose(def, 16), pose(def, 17));
    const double s = std::clamp(1.25 - length(chest - bars), 0.0, 1.0);
    if (!(s > 0)) return;
    const Vec3 hip_local = pose_point(def, kLeftHip);
    const Vec3 hip = body_point(body, hip_local);
    const Vec3 x = body.axes[0];
    const Vec3 y1 = unit(body.axes[1] + body.axes[2] * (0.375 * s), body.axes[1]);
    const Vec3 z1 = unit(cross(x, y1), body.axes[2]);
    const Vec3 y2 = cross(z1, x);
    body.axes[1] = y2;
    body.axes[2] = z1;
    body.position = body.position + (hip - body_point(body, hip_local));
}

BonePalette rider_skeleton(const RiderFigure& figure, const BikeDef& def) {
    const FigureBody& body = figure.bodies[kRider];
    const FigureBody& fork = figure.bodies[kUpperFork];
    const float* q = def.pose_points;
    BonePalette p;
    p.count = kSkeletonBones;

    // Torso: from between the hips up the spine.
    const Vec3 x = body.axes[0];
    const Vec3 pelvis = on(body, 0, q[10], q[11]);
    const Vec3 u = unit(on(body, 0, q[4], q[5]) - pelvis, body.axes[1]);
    set_bone(p, def, Torso, pelvis, x, u, cross(x, u));

    // Arms: shoulders to the grips, elbows out and down, the right one dropping as the throttle
    // opens; a shoulder higher than the other pulls the opposite elbow down.
    const Vec3 shoulder[2] = {on(body, q[3], q[4], q[5]), on(body, q[6], q[7], q[8])};
    Vec3 hand[2] = {body_point(fork, pose_point(def, kLeftGrip)), body_point(fork, pose_point(def, kRightGrip))};
    // Thrown off the bike, a hand the bars are out of reach for stays where it held them
    // relative to the rider, instead of pointing back at the bike.
    const double arm = 0.95 * (double(q[kUpperArm]) + q[kForearm]);
    for (int side = 0; side < 2; ++side)
        if (figure.down_tics > 0 && length(hand[side] - shoulder[side]) > arm)
            hand[side] = body_point(body, body_start_position(def, BodyUpperFork) - body_start_position(def, BodyRider) +
                                              pose_point(def, side == 0 ? kLeftGrip : kRightGrip));
    const double dy = shoulder[1].y - shoulder[0].y;
    const Vec3 spread = hand[1] - hand[0];
    const double upper = q[kUpperArm], fore = q[kForearm];
    const Vec3 elbow[2] = {
        two_bone_ik(shoulder[0], hand[0], upper, fore,
                    on(body, q[3] - 0.5, q[4] - 1 - 1.5 * std::max(0.0, dy), q[5] + 2) - spread),
        two_bone_ik(shoulder[1], hand[1], upper, fore,
                    on(body, q[6] + 0.5, q[7] - 0.9 - 0.125 * figure.throttle - 1.5 * std::max(0.0, -dy), q[8] + 2) +
                        spread)};
    for (int side = 0; side < 2; ++side) {
        const Vec3 c0 = unit(side == 0 ? shoulder[0] - elbow[0] : elbow[1] - shoulder[1], {1, 0, 0});
        const Vec3 c2 = unit(cross(c0, u), {0, 0, 1});
        set_bone(p, def, LeftUpperArm + side, shoulder[side], c0, cross(c2, c0), c2);
        const Vec3 f0 = unit(side == 0 ? elbow[0] - hand[0] : hand[1] - elbow[1], {1, 0, 0});
        const Vec3 w = side == 0 ? hand[0] - hand[1] : spread;
        const Vec3 f1 = unit(cross(w, f0), {0, 1, 0});
        set_bone(p, def, LeftForearm + side, elbow[side], f0, f1, cross(f0, f1));
    }

    // Legs: hips to the feet, knees forward and out.
    const Vec3 hip[2] = {on(body, q[9], q[10], q[11]), on(body, q[12], q[13], q[14])};
    const Vec3 knee[2] = {
        two_bone_ik(hip[0], figure.feet[0], q[kThigh], q[kShin], on(body, q[9] - 0.5, q[10], q[11] - 2)),
        two_bone_ik(hip[1], figure.feet[1], q[kThigh], q[kShin], on(body, q[12] + 0.5, q[13], q[14] - 2))};
    const Vec3 hip_line = unit(hip[1] - hip[0], x);
    for (int side = 0; side < 2; ++side) {
        const Vec3 bend = cross(unit(hip[side] - knee[side]), unit(knee[side] - figure.feet[side]));
        const double weight = std::clamp(double(figure.leg_weights[side]), 0.0, 1.0);
        set_leg_bone(p, def, LeftThigh + side, hip[side], knee[side], hip_line, bend, weight);
        set_leg_bone(p, def, LeftShin + side, knee[side], figure.feet[side], hip_line, bend, weight);
    }
    return p;
}

FigureBody head_pose(const RiderFigure& figure, const BikeDef& def) {
    const FigureBody& body = figure.bodies[kRider];
    const Vec3 y = body.axes[1], z = body.axes[2];
    FigureBody head;
    head.position = body_point(body, pose_point(def, kHead));

    // The way the rider goes, seen from behind his head (z points backward): moving backward
    // counts for nothing, and slowly the head keeps looking along the body.
    Vec3 v = figure.rider_velocity;
    if (dot(v, z) >= 0) v = v - z * dot(v, z);
    Vec3 w = z - v;
    const double wl = length(w);
    if (wl < 32) w = z + (w - z) * (wl / 32);
    // Faster, the rider looks further ahead: his eyes come up from the ground in front.
    const double h = std::sqrt(w.x * w.x + w.z * w.z);
    Vec3 look = unit({w.x, std::max(0.0, h * (60 - h) * 0.0058333) + h / 4, w.z}, z);

    // The neck: U2 is the head's rest direction, U1 the nod axis' normal; nodding is held three
    // times tighter than turning.
    const Vec3 u1 = (y * 1.5 - z) * 0.5547002, u2 = (z + y * 1.5) * 0.5547002;
    Vec3 up{0, 1, 0};
    if (length(up - u1) > 0.5) up = u1 + unit(up - u1) * 0.5;
    look = look + u1 * (2 * dot(look, u1));
    if (length(look - u2) > 0.75) look = u2 + unit(look - u2, u2) * 0.75;
    look = look - u1 * (2.0 / 3.0 * dot(look, u1));

    head.axes[0] = unit(cross(up, look), body.axes[0]);
    head.axes[1] = unit(cross(look, head.axes[0]), y);
    head.axes[2] = unit(look, z);
    return head;
}
