#include "bike/steering.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bike/bike_def.h"
#include "bike/rider_model.h"
#include "core/math.h"
#include "core/tic.h"
#include "track/height_field.h"

namespace {

constexpr double kFullLock = kPi / 4;          // the steering stops
constexpr double kCentring = 50;               // lbf·ft per rad, bars straightened in the air
constexpr double kTorqueScale = 1.5;
constexpr double kLeanRateGain = 2.5;          // per second, lean error to wanted lean rate
constexpr double kLeanRateDeadBand = 0.125;    // rad/s
constexpr double kBumpDampingLimit = 200;      // lbf·ft, just after running into someone
constexpr double kSlideSteerAngle = 0.2617994; // 15°
constexpr double kArcadeLeanPerSteer = kPi / 4;
constexpr double kArcadeLeanGain = 4;          // per second: the motor's lean rate per rad of error
constexpr double kArcadeLeanTorque = 1000;     // lbf·ft
constexpr double kArcadeYawArm = 20;           // ft behind the frame centre
constexpr double kArcadeYawDamping = 0.25;     // lbf per ft/s

// The front tyre's speed and slip, and how far it may slip.
struct SteeringLock {
    double front_speed;  // ft/s at the tyre's rim, from the axle's rate
    double slip_angle;   // the front wheel's path against its line, positive to the left
    double lock;         // the slip angle the tyre may reach (rad)
};


// `v` moved toward 0 by `by`, stopping at 0.
double shrink(double v, double by) {
    return v > by ? v - by : v < -by ? v + by : 0.0;
}

bool touches(const WheelContact& wheel) { return wheel.depth > 0; }

double outer_radius(const WheelDef& wheel) {
    return double(wheel.ring_radius) + wheel.tube_radius;
}

// Grip of the ground under the front tyre; the restricted lock widens on slippery ground.
double front_grip(const RiderScene& scene, const Rider& rider) {
    const HeightField* hf = scene.terrain;
    if (!hf || hf->tiles.empty()) return 1.0;
    const dReal* p = dBodyGetPosition(rider.bodies[BodyFrontWheel]);
    const TileInfo& tile = hf->tiles[size_t(tile_index_at(*hf, float(p[0]), float(p[2])))];
    return std::max(0.125, double(tile.friction[0].coefficient));
}

// A torque of `torque` lbf·ft about the steering axis: on the front wheel, and its opposite on
// the frame.
void apply_steering_torque(Rider& rider, double torque) {
    dVector3 axis;
    dJointGetHingeAxis(rider.joints[JointSteeringHead], axis);
    Vec3 t = to_vec3(axis) * torque;
    dBodyAddTorque(rider.bodies[BodyFrontWheel], t.x, t.y, t.z);
    dBodyAddTorque(rider.bodies[BodyFrame], -t.x, -t.y, -t.z);
}

}  // namespace

double front_slip_angle(const Rider& rider) {
    // The front wheel's velocity in the steering's own frame: forward is -z, left is -x. The
    // slip is measured against the wheel's line whichever way it rolls, so that a bike walked
    // backwards reads no slip rather than half a turn.
    const dReal* v = dBodyGetLinearVel(rider.bodies[BodyFrontWheel]);
    dVector3 local;
    dBodyVectorFromWorld(rider.bodies[BodyUpperFork], v[0], v[1], v[2], local);
    return length(to_vec3(v)) < 1 ? 0.0 : std::atan2(-local[0], std::fabs(local[2]));
}

namespace {

// The steering limits for this tic, from the front tyre's speed and the ground under it.
SteeringLock steering_lock(const RiderScene& scene, const Rider& rider) {
    const RiderSetup& setup = rider.setup;
    SteeringLock s;
    s.front_speed = outer_radius(bike_def(rider.bike).front_wheel) *
                    dJointGetHingeAngleRate(rider.joints[JointFrontAxle]);

    s.slip_angle = front_slip_angle(rider);

    // Full lock at walking pace, narrowing to the restricted lock (wider on slippery ground)
    // at speed.
    // A driver's own lock (the auto pilot's) narrows from 1 ft/s to 50 ft/s.
    const bool own_lock = rider.effective.steering_lock >= 0;
    double speed = std::max(1.0, s.front_speed);
    double full = own_lock ? 1.0 : setup.full_lock_speed;
    double restricted_speed = std::max(full + 1, own_lock ? 50.0 : double(setup.restricted_lock_speed));
    double blend = clamp01((1 / speed - 1 / restricted_speed) / (1 / full - 1 / restricted_speed));
    const float lock_angle = own_lock ? rider.effective.steering_lock : setup.restricted_lock_angle;
    double restricted = std::min(kFullLock, lock_angle / front_grip(scene, rider));
    s.lock = restricted + (kFullLock - restricted) * blend;
    return s;
}

// The factor a steering torque limit keeps when the slip angle has passed the lock L: all of it
// at L, reversing to a quarter of the other way at 1.125 L (plus a little), so the bars are pushed
// back toward the direction of travel.
double past_lock_factor(double slip, double lock) {
    double e = 1.125 * lock + 0.015;
    return clamp01((slip - e) / (lock - e)) * 1.25 - 0.25;
}

// The normal model's torque for this tic.
double normal_steering_torque(const RiderScene& scene, Rider& rider, const SteeringLock& s) {
    const RiderSetup& setup = rider.setup;
    dBodyID frame = rider.bodies[BodyFrame];
    const double steer = rider.effective.steer;
    const double max_force = setup.max_steering_force;
    double u = double(setup.steering_strength) * steer * setup.direct_steering;
    double lowest = -max_force, highest = max_force;

    const double roll = roll_angle(frame);
    const double angle = dJointGetHingeAngle(rider.joints[JointSteeringHead]);

    // Near the ground and rolling, the bars may not turn the tyre further across its path than
    // the lock (which opens up to full lock as the tyre leaves the ground).
    const WheelDef& front = bike_def(rider.bike).front_wheel;
    if (s.front_speed > 1 && scene.terrain) {
        const dReal* p = dBodyGetPosition(rider.bodies[BodyFrontWheel]);
        double height = p[1] - elevation_at(*scene.terrain, float(p[0]), float(p[2])) -
                        outer_radius(front);
        if (height < 0.5) {
            double lock = s.lock + (kFullLock - s.lock) * clamp01(2 * height);
            if (s.slip_angle > lock) lowest *= past_lock_factor(s.slip_angle, lock);
            if (s.slip_angle < -lock) highest *= past_lock_factor(-s.slip_angle, lock);
        }
    }

    double damping;
    const double axle_rate = dJointGetHingeAngleRate(rider.joints[JointFrontAxle]);
    if (!touches(rider.wheels[FrontWheel]) || axle_rate <= kPi / 4) {
        // In the air (or all but stopped): the bars centre themselves; the steer input acts
        // only with air steering.
        rider.landing_damping = setup.land_damping_factor;
        damping = -kCentring * angle;
        if (!has_option(setup, OptionAirSteering)) u = 0;
    } else {
        dVector3 spin;
        const dReal* w = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, w[0], w[1], w[2], spin);
        const double roll_rate = spin[2];
        damping = roll_rate * setup.roll_damping * rider.landing_damping;
        if (rider.landing_damping > 1) {
            float fade = setup.land_damping_falloff > 0
                             ? float((setup.land_damping_factor - 1) * kTicSeconds /
                                     setup.land_damping_falloff)
                             : rider.landing_damping;
            rider.landing_damping = std::max(1.0f, rider.landing_damping - fade);
        }
        double leveling = roll * setup.leveling;
        const double speed = length(to_vec3(dBodyGetLinearVel(frame)));
        if (speed < setup.slow_damping_speed) {
            double k = setup.slow_damping_factor +
                       (1 - setup.slow_damping_factor) * clamp01(speed / setup.slow_damping_speed);
            leveling *= k;
            damping *= k;
        }
        // Past the roll limit, a lean that is still growing meets a much stiffer damper.
        bool lean_growing = roll >= 0 ? roll_rate >= 0 : roll_rate < 0;
        if (lean_growing && std::fabs(roll) > setup.roll_limit_angle)
            damping *= (std::fabs(roll) - setup.roll_limit_angle) * setup.roll_limit_factor + 1;
        damping += leveling;

        // Lean-rate steering: steer asks for a lean, and the bars are turned to reach the lean
        // rate that gets there.
        if (setup.direct_steering < 1) {
            double wanted_lean = -steer * setup.roll_limit_angle;
            double rate_limit = (wanted_lean - roll) * roll < 0 ? 25 * kPi / 8 : 5 * kPi / 4;
            double target = std::clamp((wanted_lean - roll) * kLeanRateGain, -rate_limit,
                                       rate_limit);
            double e = std::clamp(target - roll_rate, -kLeanRateDeadBand, kLeanRateDeadBand);
            double c = std::clamp((roll_rate - (target - e)) * 4, -1.0, 1.0) *
                       setup.steering_strength;
            u = (u - c) * setup.direct_steering + c;
        }
    }

    // Just after running into someone the assists are held back.
    if (rider.bump_timer > 0) {
        double limit = kBumpDampingLimit * clamp01((128 - rider.bump_timer) / 128.0);
        damping = std::clamp(damping, -limit, limit);
    }

    // How far the front tyre slides: pushing wide while leaning, or the bars turned far into
    // the lean.
    double a = clamp01((s.front_speed - 5) / 10);
    double lo = 0.25 * a * s.lock, hi = (0.625 * a + 0.125) * s.lock;
    double side = roll >= 0 ? 1 : -1;  // into the lean is +angle leaning left, -angle right
    double pushing = hi > lo ? clamp01((-side * s.slip_angle - lo) / (hi - lo))
                             : (-side * s.slip_angle > lo ? 1.0 : 0.0);
    double turned_in = clamp01((side * angle - kSlideSteerAngle) * 3.8197186);
    rider.steer_slide = float(std::max(pushing, turned_in));

    return std::clamp((u + damping) * kTorqueScale, lowest, highest);
}

// A jump: the front wheel is off the ground and the frame will still be well clear of it a
// second from now.
bool in_a_jump(const RiderScene& scene, const Rider& rider) {
    if (touches(rider.wheels[FrontWheel]) || !scene.terrain) return false;
    dBodyID frame = rider.bodies[BodyFrame];
    Vec3 later = to_vec3(dBodyGetPosition(frame)) + to_vec3(dBodyGetLinearVel(frame)) -
                 Vec3{0, 16, 0};
    double clearance = later.y - elevation_at(*scene.terrain, float(later.x), float(later.z));
    return clearance >= bike_def(rider.bike).frame_centre[1];
}

void arcade_steering(const RiderScene& scene, Rider& rider, const SteeringLock& s) {
    const RiderSetup& setup = rider.setup;
    dBodyID frame = rider.bodies[BodyFrame];
    const double steer = rider.effective.steer;
    const double angle = dJointGetHingeAngle(rider.joints[JointSteeringHead]);
    rider.steer_slide = 0;

    if (in_a_jump(scene, rider)) {
        double u = has_option(setup, OptionAirSteering)
                       ? double(setup.steering_strength) * steer * setup.direct_steering
                       : 0.0;
        apply_steering_torque(rider, (-kCentring * angle + u) * kTorqueScale);
        return;
    }

    // The lean the steer asks for, held by a motor about the frame's long axis.
    const double roll = roll_angle(frame);
    const double wanted_lean = -kArcadeLeanPerSteer * steer;
    Vec3 long_axis = column(dBodyGetRotation(frame), 2);
    dJointID motor = dJointCreateAMotor(scene.joints.world, scene.joints.group);
    dJointAttach(motor, frame, nullptr);
    dJointSetAMotorMode(motor, dAMotorUser);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, long_axis.x, long_axis.y, long_axis.z);
    dJointSetAMotorParam(motor, dParamVel, (wanted_lean - roll) * kArcadeLeanGain);
    dJointSetAMotorParam(motor, dParamFMax, kArcadeLeanTorque);

    // The bars follow the steer (and the front tyre's slide) with a gentle PD.
    double rate = dJointGetHingeAngleRate(rider.joints[JointSteeringHead]);
    double x = shrink(std::clamp((s.slip_angle - steer * 0.5) - angle, -0.25, 0.25), 0.03125);
    double y = std::clamp(shrink(x * 8 - rate, 0.00041666668) * 0.5, -2.0 / 3, 2.0 / 3);
    apply_steering_torque(rider, y * setup.steering_strength);

    // Yaw damping: a drag on a point far behind the bike keeps it from spinning round.
    dVector3 p, v;
    dBodyGetRelPointPos(frame, 0, 0, kArcadeYawArm, p);
    dBodyGetRelPointVel(frame, 0, 0, kArcadeYawArm, v);
    dBodyAddForceAtPos(frame, -kArcadeYawDamping * v[0], -kArcadeYawDamping * v[1],
                       -kArcadeYawDamping * v[2], p[0], p[1], p[2]);
}

}  // namespace

void steering_tic(const RiderScene& scene, Rider& rider) {
    if (rider.down_tics > 0) {
        rider.steer_slide = 0;
        return;
    }
    SteeringLock lock = steering_lock(scene, rider);
    if (rider.setup.arcade) arcade_steering(scene, rider, lock);
    else apply_steering_torque(rider, normal_steering_torque(scene, rider, lock));
}

void steering_damping(Rider& rider) {
    // The wheel's turning in the world, not against the frame: in a steady turn it also pushes
    // the bars out of the turn, so on normal steering the rider keeps steering for the lean he
    // wants; left alone, the bike does not right itself.
    dBodyID wheel = rider.bodies[BodyFrontWheel];
    Vec3 w = to_vec3(dBodyGetAngularVel(wheel));
    Vec3 axle = column(dBodyGetRotation(wheel), 0);
    Vec3 torque = (w - axle * dot(axle, w)) * -double(rider.setup.steering_damping);
    dBodyAddTorque(wheel, torque.x, torque.y, torque.z);
    dBodyAddTorque(rider.bodies[BodyFrame], -torque.x, -torque.y, -torque.z);
}
