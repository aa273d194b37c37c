/*
 * Builds the skeleton pose of a rider at rest on a bike: `pose_rider` fills the nine bones of a
 * `BonePalette` from the table's pose points, and `head_rotation` builds the head's rest matrix.
 * Body points are offset from the rider centre, grips from the steering head and pegs from the
 * frame centre. Elbows and knees come from a two-bone solve between shoulder and grip, or hip and
 * peg. Each bone is stored as a centre, a translation and three rotation columns.
 */
#include "rider_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Vec3 unit(Vec3 v) { return normalize_or(v, {0, 1, 0}); }
Vec3 pose(const BikeDef& d, int k) { return pose_point(d, k); }

// The middle joint of a limb from its root to its end, bent toward the pole point.
Vec3 two_bone_ik(Vec3 a, Vec3 b, double la, double lb, Vec3 pole) {
    // The reach is capped at 95% of the limb's length, so the square root stays positive and the
    // joint always bends toward the pole. With la = lb = 1 and an end 3 away, d = 1.9, along =
    // 0.95 and the joint sits 0.31 off the line.
    const double d = std::min(length(b - a), 0.95 * (la + lb));
    const Vec3 k = unit(b - a);
    const double along = (la * la + d * d - lb * lb) / (2 * d);
    // Only the part of the pole that lies across the limb's axis chooses the bend direction.
    const Vec3 n = unit((pole - a) - k * dot(pole - a, k));
    return a + k * along + n * std::sqrt(std::max(0.0, la * la - along * along));
}

// Centres and translations take 3 floats per bone and rotations take 9, stored as columns c0, c1,
// c2.
void set_bone(BonePalette& p, int bone, Vec3 centre, Vec3 at, Vec3 c0, Vec3 c1, Vec3 c2) {
    const Vec3 values[5] = {centre, at, c0, c1, c2};
    auto put = [](float* out, Vec3 v) { out[0] = float(v.x), out[1] = float(v.y), out[2] = float(v.z); };
    put(&p.centres[bone * 3], values[0]);
    put(&p.translations[bone * 3], values[1]);
    put(&p.rotations[bone * 9], c0);
    put(&p.rotations[bone * 9 + 3], c1);
    put(&p.rotations[bone * 9 + 6], c2);
}

}  // namespace

BonePalette pose_rider(const BikeDef& d) {
    const Vec3 body = to_vec3(d.rider_centre), fork = to_vec3(d.steering_head), frame = to_vec3(d.frame_centre);
    auto on_body = [&](double x, double y, double z) { return body + Vec3{x, y, z}; };
    const float* q = d.pose_points;
    BonePalette p;
    p.count = 9;
    const Vec3 x{1, 0, 0};
    const Vec3 t = on_body(0, q[10], q[11]);
    const Vec3 u = unit(on_body(0, q[4], q[5]) - t);
    set_bone(p, 8, pose(d, 55), t, x, u, cross(x, u));
    const Vec3 shoulder[2] = {body + pose(d, 3), body + pose(d, 6)};
    const Vec3 hand[2] = {fork + pose(d, 15), fork + pose(d, 18)};
    const Vec3 spread = hand[1] - hand[0];
    // Each pole lies below and ahead of its shoulder and is pushed outward along the grip-to-grip
    // line, so the elbows flare apart.
    const Vec3 elbow[2] = {
        two_bone_ik(shoulder[0], hand[0], q[27], q[28], on_body(q[3] - 0.5, q[4] - 1, q[5] + 2) - spread),
        two_bone_ik(shoulder[1], hand[1], q[27], q[28], on_body(q[6] + 0.5, q[7] - 0.9, q[8] + 2) + spread)};
    for (int s = 0; s < 2; ++s) {
        // The sign flips per side, so this column runs the same sideways way on both arms.
        Vec3 c0 = unit(s == 0 ? shoulder[0] - elbow[0] : elbow[1] - shoulder[1]);
        Vec3 c2 = unit(cross(c0, u));
        set_bone(p, 2 + s, pose(d, 37 + 3 * s), shoulder[s], c0, cross(c2, c0), c2);
        Vec3 f0 = unit(s == 0 ? elbow[0] - hand[0] : hand[1] - elbow[1]);
        Vec3 w = s == 0 ? hand[0] - hand[1] : hand[1] - hand[0];
        Vec3 f1 = unit(cross(w, f0));
        set_bone(p, s, pose(d, 31 + 3 * s), elbow[s], f0, f1, cross(f0, f1));
    }
    const Vec3 hip[2] = {body + pose(d, 9), body + pose(d, 12)};
    const Vec3 foot[2] = {frame + pose(d, 21), frame + pose(d, 24)};
    const Vec3 knee[2] = {two_bone_ik(hip[0], foot[0], q[29], q[30], on_body(q[9] - 0.5, q[10], q[11] - 2)),
                          two_bone_ik(hip[1], foot[1], q[29], q[30], on_body(q[12] + 0.5, q[13], q[14] - 2))};
    const Vec3 hips = unit(hip[1] - hip[0]);
    for (int s = 0; s < 2; ++s) {
        for (int shin = 0; shin < 2; ++shin) {
            // The second column runs up the limb, so the thighs (bones 6, 7) pivot at the hips and
            // the shins (bones 4, 5) at the knees.
            Vec3 c1 = unit(shin ? knee[s] - foot[s] : hip[s] - knee[s]);
            Vec3 c2 = unit(cross(hips, c1));
            set_bone(p, shin ? 4 + s : 6 + s, pose(d, shin ? 43 + 3 * s : 49 + 3 * s), shin ? knee[s] : hip[s],
                     cross(c1, c2), c1, c2);
        }
    }
    return p;
}

void head_rotation(float m[16]) {
    const Vec3 z{0, 0, 1}, y{0, 1, 0};
    const double h = 1;
    // With h = 1, the look direction is (0, 0.594, 1) before normalising.
    Vec3 look = unit({0, std::max(0.0, h * (60 - h) * 0.0058333) + h / 4, 1});
    // Both are unit vectors, since 0.5547002 is 1/sqrt(3.25).
    const Vec3 u1 = (y * 1.5 - z) * 0.5547002, u2 = (z + y * 1.5) * 0.5547002;
    Vec3 up{0, 1, 0};
    if (length(up - u1) > 0.5) up = u1 + unit(up - u1) * 0.5;
    // Together with the step below, this triples and then restores the component along u1, so the
    // clamp acts on an ellipsoid, not a sphere.
    look = look + u1 * (2 * dot(look, u1));
    if (length(look - u2) > 0.75) look = u2 + unit(look - u2) * 0.75;
    look = look - u1 * (2.0 / 3.0 * dot(look, u1));
    const Vec3 ax = unit(cross(up, look)), ay = unit(cross(look, ax)), az = unit(look);
    const Vec3 cols[3] = {ax, ay, az};
    // The matrix is column-major with zero translation.
    std::memset(m, 0, 16 * sizeof(float));
    for (int c = 0; c < 3; ++c) m[c * 4] = float(cols[c].x), m[c * 4 + 1] = float(cols[c].y), m[c * 4 + 2] = float(cols[c].z);
    m[15] = 1;
}

