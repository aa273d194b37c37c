#include "bike/rider_feet.h"

#include <algorithm>
#include <cmath>

#include "bike/bike_def.h"
#include "bike/physics_world.h"
#include "bike/rider_model.h"
#include "core/math.h"
#include "core/tic.h"
#include "track/height_field.h"

namespace {

constexpr int kPegPose[2] = {21, 24};  // left and right foot pegs, frame coordinates
constexpr int kHipPose[2] = {9, 12};   // left and right hips, rider body coordinates
constexpr int kThighPose = 29, kShinPose = 30;
constexpr double kFootAboveGround = 0.125;  // a planted foot's sole
constexpr double kFallenFootAboveGround = 0.25;
constexpr double kFootDrag = 0.9375;  // a fallen foot's velocity kept each tic
constexpr double kDabFade = 4;        // per second, when the foot is no longer put down
constexpr double kWalkSpeed = 4;      // ft/s of a foot walking back to the bike
constexpr double kRaisedPeg = 1.75;   // how far the pegs rise while the rider is down

double ground_under(const HeightField& terrain, Vec3 p) {
    return elevation_at(terrain, float(p.x), float(p.z));
}

FootPlacement placement(const Rider& rider, const HeightField* terrain, int32_t down_tics) {
    const BikeDef& def = bike_def(rider.bike);
    dBodyID frame = rider.bodies[BodyFrame];
    FootPlacement out;

    // The pegs, raised and spread out as a fallen rider lies further from the bike.
    Vec3 pegs[2] = {pose_point(def, kPegPose[0]), pose_point(def, kPegPose[1])};
    if (down_tics >= 1) {
        double w = std::min(down_tics, 128) / 128.0;
        double a = 0.5 * std::clamp(2 * w - 1, 0.0, 1.0);
        double b = std::clamp(2 * w, 0.0, 1.0);
        double c = std::clamp(4 * w / 3, 0.0, 1.0);
        pegs[LeftFoot] += Vec3{-a, kRaisedPeg * b, c};
        pegs[RightFoot] += Vec3{a, kRaisedPeg * b, c};
    }
    for (int side = 0; side < 2; ++side) out.feet[side] = world_point(frame, pegs[side]);

    // A dab: the foot on the side the bike leans to reaches out beside the hip, further
    // forward the faster the bike goes and further in the more it leans.
    if (rider.dab_amount != 0 && down_tics < 128 && terrain) {
        Vec3 hips[2];
        hip_points(rider, hips);
        Vec3 forward = -column(dBodyGetRotation(frame), 2);
        double forward_speed = dot(to_vec3(dBodyGetLinearVel(frame)), forward);
        double g = std::clamp(forward_speed / 15, 0.0, 1.0);
        double roll = roll_angle(frame);
        double e = std::clamp(std::fabs(roll) * 4 / kPi, 0.0, 1.0);
        double reach = (1.25 * g - 0.25) * e * 2.5;
        Vec3 ahead = {reach * forward.x, 0, reach * forward.z};
        Vec3 across = hips[RightFoot] - hips[LeftFoot];
        across.y = 0;
        auto plant = [&](RiderSide side, double spread) {
            Vec3 spot = hips[side] + across * spread + ahead;
            spot.y = ground_under(*terrain, spot) + kFootAboveGround;
            out.weights[side] = rider.dab_amount;
            out.feet[side] += (spot - out.feet[side]) * rider.dab_amount;
        };
        if (roll > -0.1) plant(LeftFoot, 0.5 * e - 0.5);
        if (roll < 0.1) plant(RightFoot, 0.5 - 0.5 * e);
    }

    // Down: the feet are where the fallen rider's legs put them.
    if (down_tics > 0) {
        double g = std::clamp(2.0 * down_tics - 128, 1.0, 128.0) / 128;
        for (int side = 0; side < 2; ++side) {
            out.feet[side] += (rider.feet[side].position - out.feet[side]) * g;
            out.weights[side] = 1;
        }
    }
    return out;
}

// Riding: the stored feet follow the placement and move with the rider body.
void feet_follow_placement(Rider& rider, const FootPlacement& place) {
    dBodyID body = rider.bodies[BodyRider];
    for (int side = 0; side < 2; ++side) {
        rider.feet[side].position = place.feet[side];
        rider.feet[side].velocity = point_velocity(body, place.feet[side]);
    }
}

// Down: a foot falls, stops on the ground, and is held by the leg: within a leg's length of
// its hip, and never above the plane a foot below the hips along the body.
void move_fallen_foot(Rider& rider, RiderSide side, const Vec3 hips[2], const HeightField* terrain) {
    const BikeDef& def = bike_def(rider.bike);
    dBodyID body = rider.bodies[BodyRider];
    RiderFoot& foot = rider.feet[side];
    foot.position += foot.velocity * kTicSeconds;
    foot.velocity.y -= 32 * kTicSeconds;
    if (terrain) {
        double floor = ground_under(*terrain, foot.position) + kFallenFootAboveGround;
        if (foot.position.y < floor) {
            foot.position.y = floor;
            foot.velocity = {};
        }
    }
    foot.velocity = foot.velocity * kFootDrag;

    const double leg = double(def.pose_points[kThighPose]) + def.pose_points[kShinPose];
    Vec3 from_hip = foot.position - hips[side];
    double reach = length(from_hip);
    if (reach > leg) {
        Vec3 along = from_hip * (1 / reach);
        foot.position = hips[side] + along * leg;
        Vec3 hip_velocity = point_velocity(body, hips[side]);
        foot.velocity += along * (dot(hip_velocity, along) - dot(foot.velocity, along));
    }

    dVector3 down;
    dBodyVectorToWorld(body, 0, -1, 0, down);
    Vec3 n = to_vec3(down);
    Vec3 plane = hips[LeftFoot] + n;
    double above = dot(foot.position - plane, n);
    if (above < 0) {
        foot.position -= n * above;
        Vec3 body_velocity = point_velocity(body, foot.position);
        foot.velocity += n * (dot(body_velocity, n) - dot(foot.velocity, n));
    }
}

}  // namespace

void hip_points(const Rider& rider, Vec3 hips[2]) {
    const BikeDef& def = bike_def(rider.bike);
    for (int side = 0; side < 2; ++side)
        hips[side] = world_point(rider.bodies[BodyRider], pose_point(def, kHipPose[side]));
}

FootPlacement foot_placement(const Rider& rider, const HeightField* terrain) {
    return placement(rider, terrain, rider.down_tics);
}

void set_feet_as_at_crash(Rider& rider, const HeightField* terrain) {
    feet_follow_placement(rider, placement(rider, terrain, 0));
}

void update_feet(Rider& rider, const HeightField* terrain) {
    rider.dab_amount = std::max(0.0f, float(rider.dab_amount - kDabFade * kTicSeconds));
    if (rider.down_tics <= 0) {
        feet_follow_placement(rider, foot_placement(rider, terrain));
        return;
    }
    Vec3 hips[2];
    hip_points(rider, hips);
    move_fallen_foot(rider, LeftFoot, hips, terrain);
    move_fallen_foot(rider, RightFoot, hips, terrain);
}

void walk_foot_to_bike(Rider& rider, double roll) {
    const BikeDef& def = bike_def(rider.bike);
    // The foot on the side the bike lies toward.
    RiderSide side = roll >= 0 ? LeftFoot : RightFoot;
    Vec3 goal = world_point(rider.bodies[BodyFrame], pose_point(def, kPegPose[side]) + Vec3{0, 3, 1});
    Vec3 step = (goal - rider.feet[side].position) * 32;
    double len = length(step);
    if (len > 1) step = step * (1 / len);
    rider.feet[side].velocity = step * kWalkSpeed;
}
