#include "bike/rider_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "bike/rider_assembly.h"
#include "bike/rider_contacts.h"
#include "bike/rider_feet.h"
#include "bike/steering.h"
#include "bike/suspension.h"
#include "core/math.h"
#include "core/tic.h"
#include "track/height_field.h"
#include "track/timing_gates.h"

namespace {

constexpr double kLowSpeed = 5;    // ft/s: the race's speed marks
constexpr double kHighSpeed = 15;
constexpr int32_t kGroundTouchAfterStart = 256;  // tics (2 s) after the gate drop

// Ejection: the rider is thrown off when its body moves this much faster than the seat under
// it, or is shaken this hard, times the tolerance.
constexpr double kEjectSpeed = 31;           // ft/s
constexpr double kEjectAcceleration = 1376;  // ft/s²
constexpr double kEjectTolerance = 1.5;

// A fallen rider lies still this long after its body comes to rest, then is drawn back onto
// the bike while the slack of the ropes shrinks, and remounts at 0.
constexpr int32_t kDownTics = 512;
constexpr double kRestingSpeedSquared = 4;  // (2 ft/s)²
constexpr double kRopeStiffness = 5000, kRopeDamping = 500;
constexpr double kDrawBackSlack = 5;  // ft, when the drawing back starts
constexpr int32_t kFootWalksBack = 319;

constexpr double kWalkBackForce = 2000;  // lbf, pushing the bike backwards
constexpr double kWalkBackSpeed = 4;     // ft/s at the height of a push
constexpr double kUprightHold = 1000;    // lbf·ft, keeping a walked bike from falling over
constexpr double kStandStillForce = 1000;
constexpr double kDabReach = 1;  // ft beyond the rider centre's height, for a foot to find ground
constexpr double kDabRise = 8;   // dab_amount per second while the foot goes down
constexpr double kFootForce = 400;  // lbf, a foot pushing the bike up
constexpr double kFootHeight = 4;   // ft up the frame, where it pushes
constexpr double kBumpedDabSpeed = 75;  // ft/s: run into, the rider may put a foot down up to this

constexpr double kMountStiff = 2500;  // lbf/ft and lbf·s/ft once the rider is far off the seat
constexpr double kMountTravel = 0.75; // ft either way fore and aft


bool touches(const WheelContact& wheel) { return wheel.depth > 0; }

// The frame point where the rider body sits.
Vec3 seat_offset(const BikeDef& def) {
    return to_vec3(def.rider_centre) - to_vec3(def.frame_centre);
}

// The frame as the assists see it this tic.
struct FrameMotion {
    double speed;
    double roll;
    double roll_rate;
};

FrameMotion frame_motion(const Rider& rider) {
    dBodyID frame = rider.bodies[BodyFrame];
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 spin;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], spin);
    return {length(to_vec3(dBodyGetLinearVel(frame))), roll_angle(frame), spin[2]};
}

// The speed up to which the foot may go down; after being run into, nearly any speed.
double dab_speed_limit(const Rider& rider) {
    double limit = rider.setup.max_dab_speed;
    return rider.bump_timer <= -512 ? std::max(limit, kBumpedDabSpeed) : limit;
}

// A frictionless contact joint for one step pushing `first` along `normal` at `point` (and
// `second` back), soft as a spring of `stiffness` and `damping`.
void add_soft_joint(const RiderScene& scene, dBodyID first, dBodyID second, Vec3 point,
                    Vec3 normal, double depth, double stiffness, double damping) {
    SoftContact soft = soft_contact(stiffness, damping);
    dContact contact{};
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    contact.surface.soft_erp = soft.erp;
    contact.surface.soft_cfm = soft.cfm;
    set_contact_geometry(contact, point, normal, depth);
    dJointAttach(dJointCreateContact(scene.joints.world, scene.joints.group, &contact), first,
                 second);
}

// A spring along `axis` through `point` pushing body `first` by `error` (a negative error pushes
// the other way), and `second` back.
void add_spring(const RiderScene& scene, dBodyID first, dBodyID second, Vec3 point, Vec3 axis,
                double error, double stiffness, double damping) {
    add_soft_joint(scene, first, second, point, error >= 0 ? axis : -axis, std::fabs(error),
                   stiffness, damping);
}

// A rope from a point of `first` to a point of `second` (each in its body's coordinates): it
// pulls only when the points are farther apart than the slack. Its direction is the unscaled
// difference of the points, which makes a longer rope pull harder.
void add_rope(const RiderScene& scene, dBodyID first, Vec3 first_point, dBodyID second,
              Vec3 second_point, double slack) {
    Vec3 a = world_point(first, first_point);
    Vec3 between = world_point(second, second_point) - a;
    double distance = length(between);
    if (!(distance > slack)) return;
    add_soft_joint(scene, first, second, a, between, distance - slack, kRopeStiffness,
                   kRopeDamping);
}

// A motor for one step turning `body` about the world axis `axis` at `speed`, with at most
// `torque`.
void add_turning_motor(const RiderScene& scene, dBodyID body, Vec3 axis, double speed,
                       double torque) {
    dJointID motor = dJointCreateAMotor(scene.joints.world, scene.joints.group);
    dJointAttach(motor, body, nullptr);
    dJointSetAMotorMode(motor, dAMotorUser);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(motor, dParamVel, speed);
    dJointSetAMotorParam(motor, dParamFMax, torque);
}

// A force of at most `max_force` pulling the body's velocity toward `target`: none within
// 0.25 ft/s, all of it from 1.5 ft/s of error.
void hold_velocity(dBodyID body, double max_force, Vec3 target) {
    Vec3 error = to_vec3(dBodyGetLinearVel(body)) - target;
    double size2 = dot(error, error);
    if (size2 < 0.0625) return;
    double size = std::sqrt(size2);
    Vec3 force = error * (-max_force * clamp01((size - 0.25) * 0.8) / size);
    dBodyAddForce(body, force.x, force.y, force.z);
}

// Both wheels off the ground while falling is an airborne moment; the first touch after it
// is the landing.
void track_air_time(const RiderScene& scene, Rider& rider) {
    bool front = touches(rider.wheels[FrontWheel]), rear = touches(rider.wheels[RearWheel]);
    if (front) {
        if (rider.last_landing_tic < rider.last_airborne_tic) rider.last_landing_tic = scene.tic;
    } else if (!rear && dBodyGetLinearVel(rider.bodies[BodyFrame])[1] < 0 &&
               rider.last_airborne_tic <= rider.last_landing_tic) {
        rider.last_airborne_tic = scene.tic;
    } else if (rear && rider.last_landing_tic < rider.last_airborne_tic) {
        rider.last_landing_tic = scene.tic;
    }
}

bool thrown_off(const RiderScene& scene, const Rider& rider) {
    double f = ejection_tolerance(rider, scene.tic);
    dBodyID body = rider.bodies[BodyRider];
    Vec3 p = to_vec3(dBodyGetPosition(body));
    Vec3 v = to_vec3(dBodyGetLinearVel(body));
    Vec3 slip = v - point_velocity(rider.bodies[BodyFrame], p);
    if (length(slip) > kEjectSpeed * f) return true;
    const Vec3& before = rider.rider_velocity_history[scene.tic & 3];
    Vec3 shake = (v - before) * 32 + Vec3{0, 32, 0};
    return length(shake) > kEjectAcceleration * f;
}

// A fallen rider: tumbling, it holds on to the bars; at rest it lies still for 4 s (and any
// knock-out time), then is drawn back onto the bike by ropes whose slack shrinks, walks its
// foot back, and remounts.
void down_state(const RiderScene& scene, Rider& rider, double roll) {
    const BikeDef& def = bike_def(rider.bike);
    dBodyID body = rider.bodies[BodyRider];
    dBodyID frame = rider.bodies[BodyFrame];
    dBodyID bars = rider.bodies[BodyUpperFork];
    Vec3 v = to_vec3(dBodyGetLinearVel(body));
    if (dot(v, v) >= kRestingSpeedSquared) {
        double arm = (double(def.pose_points[27]) + def.pose_points[28]) * 0.875;
        add_rope(scene, body, pose_point(def, 3), bars, pose_point(def, 15), arm);
        add_rope(scene, body, pose_point(def, 6), bars, pose_point(def, 18), arm);
        if (rider.down_tics > kDownTics - 1) {
            add_rope(scene, body, {0, def.pose_points[13], def.pose_points[14]}, bars,
                     {0, def.pose_points[19], def.pose_points[20] + 10.0}, 8);
        }
        PlacedShape me = body_shape(rider, BodyRider);
        collide_shapes(scene.joints, me, body_shape(rider, BodyFrame), ShapeContactMode::Joint);
        collide_shapes(scene.joints, me, body_shape(rider, BodyUpperFork), ShapeContactMode::Joint);
    } else {
        rider.down_tics -= 1;
    }

    if (rider.down_tics < kDownTics) {
        double slack = kDrawBackSlack * clamp01((rider.down_tics - 128) / 384.0);
        Vec3 seat = seat_offset(def);
        add_rope(scene, frame, seat, body, {0, 0, 0}, slack);
        add_rope(scene, frame, seat + Vec3{-5, 10, 0}, body, {-5, 10, 0}, slack);
        add_rope(scene, frame, seat + Vec3{5, 10, 0}, body, {5, 10, 0}, slack);
        if (rider.down_tics <= kFootWalksBack) walk_foot_to_bike(rider, roll);
    }
    if (rider.down_tics <= 0) {
        rider.down_tics = 0;
        seat_rider(rider);
    }
}

// `value` rounded down to a multiple of `step`.
int32_t floor_to_multiple(int32_t value, int32_t step) {
    int32_t q = value / step;
    if (value % step != 0 && value < 0) --q;
    return q * step;
}

// Sit/dab and the stopped bike: walking it backwards, or the automatic dab, which puts a foot
// down when slowing, leaning or stopped, and holds a stopped bike with both brakes.
void sit_and_dab(const RiderScene& scene, Rider& rider, const FrameMotion& m) {
    ControlState& c = rider.effective;
    const bool down = rider.down_tics > 0;
    dBodyID frame = rider.bodies[BodyFrame];
    const double lean = std::fabs(m.roll);

    if (c.back_up > 0 && m.speed < kLowSpeed) {
        // A push once a second; before the start, only one second in four.
        int32_t phase = scene.tic & 127;
        double w = (1 - std::cos(phase * 0.0494739)) / 2;
        if (scene.tic < floor_to_multiple(scene.start_tic + 128, 128) && (scene.tic & 384) != 0)
            w = 0;
        c.sit_dab = down ? 0 : 1;
        Vec3 backwards = column(dBodyGetRotation(frame), 2);
        hold_velocity(frame, kWalkBackForce, backwards * (kWalkBackSpeed * w));
        add_turning_motor(scene, frame, backwards, 0, kUprightHold);
        return;
    }

    if (!has_option(rider.setup, OptionAutoDab) || m.speed > dab_speed_limit(rider)) return;
    // Riding on at speed with no more lean than the speed allows: nothing to do.
    if (m.speed > kHighSpeed && lean < clamp01((m.speed - kHighSpeed) / 15) * kPi / 4) return;
    const bool coasting = c.throttle == 0 || c.clutch == 0;
    if (!(coasting || m.speed < kLowSpeed || lean > kPi / 16)) return;
    c.sit_dab = down ? 0.0f
                     : std::max(c.sit_dab,
                                float(clamp01(1 - m.speed / rider.setup.max_dab_speed)));
    if (m.speed < kLowSpeed && coasting && touches(rider.wheels[FrontWheel]) &&
        touches(rider.wheels[RearWheel])) {
        c.front_brake = c.rear_brake = 1;
        hold_velocity(frame, kStandStillForce, {});
    }
}

// The rider body held on the seat: a fore-aft and a vertical spring toward a rest point that
// sitting lowers and leaning moves, stiff once the rider is far off it, and joint 5 as a
// damper along its soft axis.
void mount(const RiderScene& scene, Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    const RiderSetup& setup = rider.setup;
    const ControlState& c = rider.effective;
    dBodyID frame = rider.bodies[BodyFrame];
    dBodyID body = rider.bodies[BodyRider];
    const dReal* r = dBodyGetRotation(frame);
    Vec3 y_axis = column(r, 1), z_axis = column(r, 2);
    Vec3 p = to_vec3(dBodyGetPosition(body));
    Vec3 d = world_point(frame, seat_offset(def)) - p;
    double dz = dot(d, z_axis), dy = dot(d, y_axis);
    double m = double(def.rider_mass) * 0.21333333;  // 1 for a rider of 4.6875 slugs

    double target_z = std::clamp((c.sit_dab * 0.5 + 0.5) * dy - c.lean, -kMountTravel,
                                 kMountTravel);
    double ez = dz - target_z;
    double kp = 0, kd = 0;
    if (std::fabs(dz) > kMountTravel) kp = kd = kMountStiff;
    else kp = std::fabs(ez) * 100 + setup.rider_forward_spring * 600;
    if (kp > 0) add_spring(scene, body, frame, p, z_axis, ez, kp * m, kd * m);

    double ey = dy + 0.125 - c.sit_dab * 0.5;  // sitting lowers the rider by half a foot
    if (dy > 0.5 || dy < -0.75) {
        kp = kd = kMountStiff;
    } else {
        kp = setup.rider_vertical_spring * 400;
        kd = setup.rider_vertical_damping * 100;
    }
    if (kp + kd > 0) add_spring(scene, body, frame, p, y_axis, ey, kp * m, kd * m);

    dJointID hinge = rider.joints[JointRiderMount];
    dJointSetHinge2Param(hinge, dParamSuspensionERP, 0);
    dJointSetHinge2Param(hinge, dParamSuspensionCFM,
                         1 / ((setup.rider_forward_damping * 30 + 5) * m));
}

// The tic of the rider's latest crossing of a lap's last gate; -1 when none.
int32_t last_lap_end_crossing(const TimingGates& gates, const Rider& rider) {
    for (int k = rider.gates_passed - 1; k >= 0; --k)
        if (lap_end(gates, k)) return gate_crossing(rider, k);
    return -1;
}

// Turns a fallen bike toward where the course goes on. Returns whether the dab support goes on
// this tic (the target is ahead, within about 14° of straight on).
bool realign(const RiderScene& scene, Rider& rider) {
    Vec3 target;
    if (!scene.realign_target || !scene.realign_target(rider, target)) return true;
    dBodyID frame = rider.bodies[BodyFrame];
    Vec3 d = target - to_vec3(dBodyGetPosition(frame));
    Vec3 back = column(dBodyGetRotation(frame), 2);
    double n = back.x, o = back.z;
    double flat2 = n * n + o * o;
    if (flat2 <= 1.0 / 1024) return true;
    double flat = std::sqrt(flat2);
    n /= flat;
    o /= flat;
    double ahead = d.x * n + d.z * o;  // negative when the target lies in front
    double side = d.x * o - d.z * n;   // positive when it lies to the right

    double speed = rider.bump_timer < 0 ? kPi : kPi / 2;
    double turn = side >= 0 ? -speed : speed;  // turning right is negative about +y
    const double mass = rider.mass_value;
    if (ahead >= 0 || std::fabs(side) >= -ahead / 4) {
        add_turning_motor(scene, frame, {0, 1, 0}, turn, 320 * mass);
        // Lighten the wheels on the ground so they slide round.
        for (const WheelContact& wheel : rider.wheels)
            if (touches(wheel)) dBodyAddForce(wheel.body, 0, 32 * mass, 0);
        return false;
    }
    add_turning_motor(scene, frame, {0, 1, 0}, turn, 4 * std::fabs(side) / std::fabs(ahead) * 320 * mass);
    return true;
}

void raise_dab(Rider& rider) {
    rider.dab_amount = std::min(1.0f, float(rider.dab_amount + kDabRise * kTicSeconds));
}

// The foot pushing a leaning bike up toward a small roll rate back to upright; at speed only
// when the lean is past what the speed allows or the rider steers into it.
void foot_torque(Rider& rider, const FrameMotion& m) {
    const RiderSetup& setup = rider.setup;
    const double lean = std::fabs(m.roll);
    double r = m.roll >= 0 ? -kPi / 8 : kPi / 8;
    if (has_option(setup, OptionAutoDab) && rider.bump_timer < 0) r *= 3;
    if (lean < kPi / 16) r = lean * r * 16 / kPi;
    double p = 0;
    if (r > 0 && r > m.roll_rate) p = -kFootForce;
    else if (r < 0 && r < m.roll_rate) p = kFootForce;
    if (lean < kPi / 32) p = lean * p * 32 / kPi;

    if (rider.effective.back_up < 0.125 || m.speed > kLowSpeed) {
        const double dab = setup.max_dab_speed;
        const double v2 = m.speed * m.speed;
        double limit;
        if (m.speed >= dab) limit = 2 * kPi;
        else if (m.speed < kHighSpeed) limit = (1 - std::pow(1 - clamp01(v2 / (dab * dab)), 32)) *
                                               setup.roll_limit_angle;
        else limit = setup.roll_limit_angle + (2 * kPi - setup.roll_limit_angle) *
                                                  clamp01((v2 - 225) / (dab * dab - 225));
        limit *= 1.25;
        // Into the lean as the bars go: positive steer turns them left, toward a left lean.
        double into_lean = m.roll >= 0 ? rider.effective.steer : -rider.effective.steer;
        double s = clamp01(2 * (into_lean - 0.5));
        double q = clamp01((lean - limit) / 0.25);
        p *= q + (1 - q) * s;
        if (m.speed > kLowSpeed) p *= rider.steer_slide;
    }
    if (p == 0) return;

    dBodyID frame = rider.bodies[BodyFrame];
    dVector3 up;
    dBodyVectorToWorld(frame, 0, 1, 0, up);
    if (up[1] >= 0.707) {
        dBodyAddRelForceAtRelPos(frame, p, 0, 0, 0, kFootHeight, 0);
        dBodyAddForceAtRelPos(frame, 0, std::fabs(p) / 8, 0, 0, kFootHeight, 0);
    } else {
        // Lying over by more than about 45°: the foot lifts the bike.
        dBodyAddForceAtRelPos(frame, 0, std::fabs(p), 0, 0, kFootHeight, 0);
    }
}

// A foot on the ground holding the bike up, and after a fall turning it back to the course.
void dab_support(const RiderScene& scene, Rider& rider, const FrameMotion& m) {
    // A fallen rider's foot goes down too (as a replayed fallen rider's does), and that is all.
    if (rider.down_tics > 0) {
        raise_dab(rider);
        return;
    }
    if (!(rider.effective.sit_dab > 0)) return;
    // In the air the foot must be able to reach the ground.
    if (!touches(rider.wheels[FrontWheel])) {
        if (!scene.terrain) return;
        double reach = bike_def(rider.bike).rider_centre[1] + kDabReach;
        Vec3 p = to_vec3(dBodyGetPosition(rider.bodies[BodyRider]));
        if (!sphere_terrain_contact(*scene.terrain, p, reach).touching) return;
    }
    const double lean = std::fabs(m.roll);
    if (m.speed > dab_speed_limit(rider)) return;
    bool both_down = touches(rider.wheels[FrontWheel]) && touches(rider.wheels[RearWheel]);
    if (m.speed > kHighSpeed && !(both_down && lean >= 3 * kPi / 16)) return;

    raise_dab(rider);
    if (rider.setup.arcade) return;

    if (m.speed >= kLowSpeed && rider.bump_timer > 0) return;
    const TimingGates* gates = scene.gates;
    if (m.speed < kLowSpeed && lean > kPi / 8 && lean < 7 * kPi / 20 && gates &&
        gates->timing_active && rider.gates_passed > 0 && !rider.finished_dab) {
        // Past the finish the rider stops where it is; otherwise the bike is turned back to
        // the course.
        if (scene.leader_finish_tic != kNeverTic &&
            last_lap_end_crossing(*gates, rider) >= scene.leader_finish_tic) {
            rider.finished_dab = true;
        } else if (has_option(rider.setup, OptionAutoRealign) &&
                   rider.effective.back_up <= 0.125) {
            if (!realign(scene, rider)) return;
        }
    }
    foot_torque(rider, m);
}

}  // namespace

double roll_angle(dBodyID body) {
    // c: how far the bike's right side points down. Upright it is 0; leaning left the right
    // side rises and the roll is positive.
    double c = -column(dBodyGetRotation(body), 0).y;
    return std::acos(std::clamp(c, -1.0, 1.0)) - kPi / 2;
}

double grip_factor(const Rider& rider) {
    if (!rider.setup.arcade) return 1.0;
    double lean = std::fabs(roll_angle(rider.bodies[BodyFrame]));
    return 1 - 0.375 * clamp01(4 * lean / kPi);
}

double ejection_tolerance(const Rider& rider, int32_t tic) {
    if (rider.last_airborne_tic == kNeverTic || rider.last_landing_tic <= rider.last_airborne_tic)
        return kEjectTolerance;
    double air = double(rider.last_landing_tic - rider.last_airborne_tic) * kTicSeconds;
    double since = double(tic - rider.last_landing_tic) * kTicSeconds;
    double a = clamp01((air - 0.559) * 7.9365087);
    double b = clamp01((since - 0.25) * -8);
    return kEjectTolerance - 0.5 * a * b;
}

void crash(const RiderScene& scene, Rider& rider) {
    if (rider.down_tics > 0 || rider.bump_timer < 0) return;
    dJointAttach(rider.joints[JointRiderMount], nullptr, nullptr);
    set_feet_as_at_crash(rider, scene.terrain);
    int32_t knocked_out = scene.knockout ? scene.knockout[std::min(rider.crash_count, 15)] : 0;
    rider.down_tics = kDownTics + std::max(0, knocked_out);
    rider.crash_count += 1;
}

void rider_physics_tic(const RiderScene& scene, Rider& rider) {
    rider.effective = rider.controls;
    dBodyID body = rider.bodies[BodyRider];
    if (rider.solidity <= 0.25f) {
        update_feet(rider, scene.terrain);
        // Kept up to date so that a rider woken by a touch is not thrown by a stale history.
        rider.rider_velocity_history[scene.tic & 3] = to_vec3(dBodyGetLinearVel(body));
        return;
    }
    FrameMotion m = frame_motion(rider);

    if (scene.tic - scene.start_tic > kGroundTouchAfterStart && m.speed < kLowSpeed)
        rider.ground_touched = true;
    if (rider.bump_timer >= 1) rider.bump_timer -= 1;
    else if (rider.bump_timer <= -1) rider.bump_timer += 1;
    else rider.bump_timer = 0;

    track_air_time(scene, rider);
    if (rider.down_tics == 0 && !rider.setup.arcade && thrown_off(scene, rider))
        crash(scene, rider);
    if (rider.down_tics > 0) down_state(scene, rider, m.roll);

    sit_and_dab(scene, rider, m);
    // A fallen rider is held by the down state's ropes, not by the seat springs.
    if (rider.down_tics == 0) mount(scene, rider);
    suspension_tic(rider);
    steering_tic(scene, rider);
    dab_support(scene, rider, m);
    drivetrain_tic(rider, scene.tic);
    steering_damping(rider);

    ControlState& c = rider.effective;
    c.sit_dab = rider.down_tics > 0 ? 0.0f : std::clamp(c.sit_dab, 0.0f, 1.0f);
    c.front_brake = std::clamp(c.front_brake, 0.0f, 1.0f);
    c.rear_brake = std::clamp(c.rear_brake, 0.0f, 1.0f);
    update_feet(rider, scene.terrain);
    rider.rider_velocity_history[scene.tic & 3] = to_vec3(dBodyGetLinearVel(body));
}
