/*
 * Poses a rider's bodies from decoded snapshots and, for an awake replayed rider, pulls its frame
 * toward the snapshot with a capped spring and damper. rider_pose_of builds every body's place
 * outward from the frame: forks along the steering axis, swingarm about x through its pivot, and
 * wheels on their carriers. pose_from writes that pose into the bodies and takes the snapshot's
 * down state, gear, throttle and engine speed. pose_replayed_rider adds velocities from the two
 * neighbouring snapshots, keeps the rear wheel out of the terrain and starts the feet on a fresh
 * fall. pull_toward_snapshot only adds forces and torques and sets controls, leaving the motion to
 * the physics step.
 */
#include "bike/rider_posing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/physics_world.h"
#include "bike/rider_assembly.h"
#include "bike/rider_feet.h"
#include "track/height_field.h"

namespace {

// limited() scales any longer force or torque down to this length, keeping its direction: (3000,
// 4000, 0) has length 5000 and becomes (1500, 2000, 0).
constexpr double kPullLimit = 2500.0;  // lbf and lbf·ft

// The rotation the library holds for a quaternion it is given (it normalises first).
void rotation_of_quaternion(const double q[4], dMatrix3 out) {
    dQuaternion n = {q[0], q[1], q[2], q[3]};
    dNormalize4(n);
    dQtoR(n, out);
}

// The turn is multiplied on the right, so the axis is read in base's own body coordinates, not in
// world coordinates.
void turned(const dReal* base, Vec3 axis, double angle, dMatrix3 out) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, axis.x, axis.y, axis.z, angle);
    dMultiply0_333(out, base, turn);
}

void set_body(dBodyID body, const BodyPose& pose) {
    dBodySetPosition(body, pose.position.x, pose.position.y, pose.position.z);
    dBodySetRotation(body, pose.rotation);
}

// With a quaternion, the snapshot's orientation is set directly rather than through the matrix
// built from it; null (slide poses) uses the pose's rotation.
void put_rider_body(Rider& rider, const BodyPose& pose, const double* quaternion) {
    dBodyID body = rider.bodies[BodyRider];
    dBodySetPosition(body, pose.position.x, pose.position.y, pose.position.z);
    if (quaternion) dBodySetQuaternion(body, quaternion);
    else dBodySetRotation(body, pose.rotation);
}

// Attaching joint 5 to no bodies frees the rider; down_tics then counts the time down.
void fall(Rider& rider, int down_tics) {
    dJointAttach(rider.joints[JointRiderMount], nullptr, nullptr);
    rider.down_tics = down_tics;
}

void remount(Rider& rider) {
    dJointAttach(rider.joints[JointRiderMount], rider.bodies[BodyRider], rider.bodies[BodyFrame]);
    rider.down_tics = 0;
}

// The angular velocity that turns `from` into `to` in `seconds`.
Vec3 angular_velocity(const dReal* from, const dReal* to, double seconds) {
    // The relative rotation is in world coordinates. Flipping q so its w is not negative keeps the
    // angle within 0..π, the shorter way round. For example, 90° about y in 0.5 s gives q =
    // (0.707, 0, 0.707, 0), so s = 0.707, angle = π/2 and the result is (0, π, 0).
    dMatrix3 relative;
    dMultiply2_333(relative, to, from);  // to × fromᵀ
    dQuaternion q;
    dRtoQ(relative, q);
    if (q[0] < 0)
        for (dReal& c : q) c = -c;
    Vec3 v = {q[1], q[2], q[3]};
    double s = length(v);
    // Equal orientations, or a NaN, give no spin and avoid dividing by s.
    if (!(s > 0)) return {};
    double angle = 2.0 * std::atan2(s, q[0]);
    return v * (angle / (s * seconds));
}

Vec3 limited(Vec3 v) {
    double squared = dot(v, v);
    if (squared > kPullLimit * kPullLimit) v = v * (kPullLimit / std::sqrt(squared));
    return v;
}

}  // namespace

RiderPose rider_pose_of(int bike, const SnapshotPose& s) {
    const BikeDef& def = bike_def(bike);
    RiderPose out;
    BodyPose& frame = out.bodies[BodyFrame];
    frame.position = s.frame_position;
    rotation_of_quaternion(s.frame_quaternion, frame.rotation);
    // Maps a point in the bike definition's coordinates to world coordinates: its offset from the
    // frame centre, turned with the frame.
    auto frame_point = [&](Vec3 bike_point) {
        return frame.position + rotate(frame.rotation, bike_point - to_vec3(def.frame_centre));
    };

    Vec3 head = to_vec3(def.steering_head), foot = to_vec3(def.fork_foot);
    Vec3 steering_axis = head - foot;
    BodyPose& upper = out.bodies[BodyUpperFork];
    upper.position = frame_point(head);
    turned(frame.rotation, steering_axis, s.steering_angle, upper.rotation);

    BodyPose& arm = out.bodies[BodySwingarm];
    Vec3 pivot = to_vec3(def.swingarm_pivot);
    turned(frame.rotation, {1, 0, 0}, s.swingarm_angle, arm.rotation);
    dMatrix3 swing;
    dRFromAxisAndAngle(swing, 1, 0, 0, s.swingarm_angle);
    // The swingarm centre is swung about the pivot by the stored angle in bike coordinates, then
    // mapped to world.
    arm.position = frame_point(pivot + rotate(swing, to_vec3(def.swingarm_centre) - pivot));

    // The sliders sit up the steering axis from the fork foot by the compression.
    BodyPose& lower = out.bodies[BodyLowerFork];
    // Falls back to straight down when head and foot coincide, so the fork offset never divides by
    // zero.
    Vec3 down = foot - head;
    Vec3 down_unit = normalize_or(down, {0, -1, 0});
    // The first term carries the head to the fork foot, so lower.position is the foot point the
    // front axle is measured from below.
    lower.position = upper.position + rotate(upper.rotation, down) +
                     rotate(upper.rotation, down_unit) * s.fork_position;
    memcpy(lower.rotation, upper.rotation, sizeof lower.rotation);

    BodyPose& rider = out.bodies[BodyRider];
    // Slide poses put the rider on a line through rider_centre, interpolating between the two
    // offsets: offsets (0, 0.4) and fraction 0.5 give 0.2 along it, turned with the frame.
    if (s.rider_slide) {
        Vec3 line = normalize_or(to_vec3(def.pose_offset_a), {0, 1, 0});
        double along = def.pose_offset_b[0] +
                       (def.pose_offset_b[1] - def.pose_offset_b[0]) * s.rider_slide_fraction;
        rider.position = frame_point(to_vec3(def.rider_centre) + line * along);
        memcpy(rider.rotation, frame.rotation, sizeof rider.rotation);
    } else {
        rider.position = frame.position + s.rider_offset;
        rotation_of_quaternion(s.rider_quaternion, rider.rotation);
    }

    // Each wheel turned on its carrier so that its axle hinge reads the stored angle.
    BodyPose& front = out.bodies[BodyFrontWheel];
    front.position = lower.position + rotate(lower.rotation, to_vec3(def.front_wheel.axle) - foot);
    turned(lower.rotation, {1, 0, 0}, -s.front_wheel_angle, front.rotation);
    BodyPose& rear = out.bodies[BodyRearWheel];
    Vec3 arm_to_axle = to_vec3(def.rear_wheel.axle) - to_vec3(def.swingarm_centre);
    rear.position = arm.position + rotate(arm.rotation, arm_to_axle);
    turned(arm.rotation, {1, 0, 0}, -s.rear_wheel_angle, rear.rotation);
    return out;
}

namespace {

// The frame and rider bodies are set from the snapshot's quaternions rather than the rebuilt
// matrices; every other body takes the built pose.
void pose_from(Rider& rider, const SnapshotPose& s) {
    RiderPose pose = rider_pose_of(rider.bike, s);
    for (int i = 0; i < kRiderBodyCount; ++i)
        if (i != BodyFrame && i != BodyRider) set_body(rider.bodies[i], pose.bodies[i]);
    dBodyID frame = rider.bodies[BodyFrame];
    dBodySetPosition(frame, s.frame_position.x, s.frame_position.y, s.frame_position.z);
    dBodySetQuaternion(frame, s.frame_quaternion);
    put_rider_body(rider, pose.bodies[BodyRider], s.rider_slide ? nullptr : s.rider_quaternion);

    if (snapshot_down(s.state)) {
        fall(rider, snapshot_down_tics(s.state));
        rider.controls.throttle = 0;
    } else {
        // Only a rider that was down is reseated, so a standing rider's mount is left as it is.
        if (rider.down_tics > 0) {
            seat_rider(rider);
            rider.down_tics = 0;
        }
        // Gear bits are capped at 5 before usable_gear, and the throttle nibble 0..15 maps to
        // 0..1, so 12 gives 0.8.
        rider.gear = usable_gear(rider.bike, std::min(snapshot_gear_bits(s.state), 5));
        rider.controls.throttle = float(snapshot_nibble(s.state) / 15.0);
    }
    rider.engine_speed = float(s.engine_speed);
}

}  // namespace

void pose_from_snapshot(Rider& rider, const RiderSnapshot& snapshot, int version,
                        SnapshotSpace space) {
    pose_from(rider, snapshot_decode(snapshot, version, rider.bike, space));
}

void pose_replayed_rider(Rider& rider, const ReplayFrames& frames, const HeightField& terrain) {
    SnapshotSpace space = snapshot_space(terrain);
    auto decode = [&](const RiderSnapshot* s) {
        return snapshot_decode(*s, frames.version, rider.bike, space);
    };
    RiderPose older = rider_pose_of(rider.bike, decode(frames.older));
    RiderPose newer = rider_pose_of(rider.bike, decode(frames.newer));
    SnapshotPose target = decode(frames.target);
    // Read before pose_from changes down_tics, so the feet below are set only on the tic the fall
    // begins.
    const bool was_down = rider.down_tics > 0;
    pose_from(rider, target);

    // A span of at least one tic keeps the division finite.
    double seconds = std::max(frames.span, 1) * kTicSeconds;
    for (int i = 0; i < kRiderBodyCount; ++i) {
        // Velocities come from the two recorded neighbours, not from the interpolated target.
        Vec3 v = (newer.bodies[i].position - older.bodies[i].position) * (1.0 / seconds);
        Vec3 w = angular_velocity(older.bodies[i].rotation, newer.bodies[i].rotation, seconds);
        dBodySetLinearVel(rider.bodies[i], v.x, v.y, v.z);
        dBodySetAngularVel(rider.bodies[i], w.x, w.y, w.z);
    }

    // A replayed rear wheel never digs into the ground.
    if (terrain.n > 0) {
        const BikeDef& def = bike_def(rider.bike);
        dVector3 down;
        dBodyVectorToWorld(rider.bodies[BodyFrame], 0,
                           -(def.rear_wheel.ring_radius + def.rear_wheel.tube_radius), 0, down);
        Vec3 lowest = to_vec3(dBodyGetPosition(rider.bodies[BodyRearWheel])) + to_vec3(down);
        if (is_finite(lowest)) {
            double ground = elevation_at(terrain, float(lowest.x), float(lowest.z));
            if (lowest.y < ground) move_rider(rider, 0, ground - lowest.y, 0);
        }
    }

    if (!was_down && rider.down_tics > 0) set_feet_as_at_crash(rider, &terrain);
    // Dab rises at 8 per second up to 1, so a full dab takes 1/8 s from 0.
    if (snapshot_dab(target.state) || rider.down_tics > 0)
        rider.dab_amount = std::min(1.0f, float(rider.dab_amount + 8 * kTicSeconds));
}

void pull_toward_snapshot(Rider& rider, const ReplayFrames& frames, const HeightField& terrain) {
    const SnapshotSpace space = snapshot_space(terrain);
    double s = rider.solidity;
    double k = 0, c = 0;
    // Above 0.75 there is no pull. From 0.75 down to 0.5 both gains ramp up: s = 0.625 gives u =
    // 0.5, k = 2500, c = 250. At 0.5 and below, c stays at 500 while k climbs from 5000, reaching
    // 27500 at s = 0.25.
    if (s > 0.5 && s <= 0.75) {
        double u = (0.75 - s) * 4;
        k = 5000 * u;
        c = 500 * u;
    } else if (s <= 0.5) {
        c = 500;
        k = 5000 + 45000 * std::clamp((0.5 - s) * 2, 0.0, 1.0);
    }

    SnapshotPose target = snapshot_decode(*frames.target, frames.version, rider.bike, space);
    dBodyID frame = rider.bodies[BodyFrame];
    if (k > 0 || c > 0) {
        double seconds = std::max(frames.span, 1) * kTicSeconds;
        Vec3 older = snapshot_frame_position(*frames.older, space);
        Vec3 newer = snapshot_frame_position(*frames.newer, space);
        // The damper steers the frame toward the recorded motion instead of braking it to rest.
        Vec3 recorded_velocity = (newer - older) * (1.0 / seconds);
        Vec3 force = (target.frame_position - to_vec3(dBodyGetPosition(frame))) * k +
                     (recorded_velocity - to_vec3(dBodyGetLinearVel(frame))) * c;
        force = limited(force);
        dBodyAddForce(frame, force.x, force.y, force.z);

        dMatrix3 goal;
        rotation_of_quaternion(target.frame_quaternion, goal);
        Vec3 turn = rotation_vector_between(dBodyGetRotation(frame), goal);
        Vec3 spin = to_vec3(dBodyGetAngularVel(frame));
        // Works out to k times the rotation vector minus c times the spin, the same gains as the
        // force.
        Vec3 torque = (turn * (1.0 / kTicSeconds)) * (k * kTicSeconds) - spin * c;
        torque = limited(torque);
        dBodyAddTorque(frame, torque.x, torque.y, torque.z);
    }

    // Falls and recoveries first, so the controls below see the rider's new state: a state byte
    // showing a fallen rider carries no gear and no throttle.
    bool shown_down = snapshot_down(target.state);
    if (shown_down && rider.down_tics == 0) {
        // As in a crash, with the fall's time from the snapshot.
        set_feet_as_at_crash(rider, &terrain);
        fall(rider, snapshot_down_tics(target.state));
        rider.crash_count += 1;
    } else if (!shown_down && rider.down_tics > 0) {
        // The rider body is placed at the target's pose before the joint takes hold, so it
        // remounts where the snapshot shows it.
        RiderPose pose = rider_pose_of(rider.bike, target);
        put_rider_body(rider, pose.bodies[BodyRider],
                       target.rider_slide ? nullptr : target.rider_quaternion);
        remount(rider);
    }

    if (!shown_down)
        rider.gear = usable_gear(rider.bike, std::min(snapshot_gear_bits(target.state), 5));
    set_throttle(rider, shown_down ? 0.0f : float(snapshot_nibble(target.state) / 15.0));
    set_sit_dab(rider, !shown_down && snapshot_dab(target.state) ? 1.0f : 0.0f);
    dJointID steering = rider.joints[JointSteeringHead];
    // A proportional-derivative command on the steering hinge, clamped to -1..1: target 0.5, angle
    // 0.1 and rate 0 give 0.1.
    double steer = 0.25 * (target.steering_angle - dJointGetHingeAngle(steering) -
                           dJointGetHingeAngleRate(steering));
    set_steer(rider, float(std::clamp(steer, -1.0, 1.0)));
}

// For a rotation about n, every column moves perpendicular to n, so the cross of two column
// changes lies along n. The largest cross is used because a column near the axis barely moves. All
// crosses vanish only when the matrices are equal.
Vec3 rotation_vector_between(const dReal* a, const dReal* b) {
    Vec3 d[3];
    for (int i = 0; i < 3; ++i) d[i] = column(b, i) - column(a, i);
    Vec3 crosses[3] = {cross(d[0], d[1]), cross(d[1], d[2]), cross(d[2], d[0])};
    int i = 0;
    for (int j = 1; j < 3; ++j)
        if (dot(crosses[j], crosses[j]) > dot(crosses[i], crosses[i])) i = j;
    if (dot(crosses[i], crosses[i]) == 0) return {};

    Vec3 axis = normalize_or(crosses[i], {});
    Vec3 ai = column(a, i);
    // Column i is projected onto the plane normal to the axis; its directions before and after the
    // change give the angle, clamped against rounding.
    Vec3 ai_flat = ai - axis * dot(axis, ai);
    Vec3 from = normalize_or(ai_flat, {});
    Vec3 to = normalize_or(ai_flat + d[i], {});
    double angle = std::acos(std::clamp(dot(from, to), -1.0, 1.0));
    // Flips the axis so that, by the right-hand rule, it turns column i toward its new place.
    if (dot(d[i], cross(axis, ai_flat)) < 0) axis = -axis;
    return axis * angle;
}
