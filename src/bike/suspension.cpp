/*
 * Turns suspension clicker values into physical fork and shock settings, and each tic turns the
 * joints' positions and speeds into forces applied through the joints' motors. set_fork and
 * set_shock scale the bike definition's base damping, spring and preload by clamped clickers into
 * rider.setup. suspension_tic reads those settings through fork_force and shock_torque and sets
 * the fork slider's and swingarm hinge's motors. The shock acts through a linkage curve that maps
 * swingarm travel to shock compression and leverage. fork_state and shock_state report
 * compression, speed and the low-speed share of damping from the same joints.
 */
#include "bike/suspension.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider.h"

namespace {

// The adiabatic air column above the fork oil: 82.46169 lbf per unit of (L / (L - c))^1.4 - 1.
constexpr float kAirSpringScale = 82.46169f;
constexpr float kAirExponent = 1.4f;
// A motor target speed no suspension reaches, so the motor pushes with its full force.
constexpr double kMotorPushSpeed = 100.0;

// NaN counts as the low end.
float clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// Over the last 1/32 of travel before full extension the force fades to nothing, so a
// topped-out fork or shock never kicks.
float top_out_fade(float force, float extension_left, float full_travel) {
    // For 1 ft of travel, 1/64 ft left before full extension gives k = 0.5, so half the force;
    // past full extension k is negative and the force is 0.
    float k = extension_left / (full_travel / 32.0f);
    if (k < 0) return 0.0f;
    return k <= 1 ? force * k : force;
}

// High-speed clickers scale the base by 0.25..4, and low-speed clickers by −1..1 so that the
// offset can change sign; spring and preload move linearly from their soft or minimum value to
// their hard or maximum value over 0..1.
void set_suspension(SuspensionSettings& out, const SuspensionClickers& c, const float bases[4],
                    float spring_soft, float spring_hard, float preload_min, float preload_max) {
    out.high_speed_compression = bases[HighSpeedCompression] * clamp(c.high_speed_compression,
                                                                     0.25f, 4);
    out.low_speed_compression = bases[LowSpeedCompression] * clamp(c.low_speed_compression, -1, 1);
    out.high_speed_rebound = bases[HighSpeedRebound] * clamp(c.high_speed_rebound, 0.25f, 4);
    out.low_speed_rebound = bases[LowSpeedRebound] * clamp(c.low_speed_rebound, -1, 1);
    out.spring_rate = spring_soft + (spring_hard - spring_soft) * clamp(c.spring, 0, 1);
    out.preload = preload_min + (preload_max - preload_min) * clamp(c.preload, 0, 1);
}

// A motor that pushes toward extension with a positive force and otherwise only brakes.
void set_motor(dJointID joint, bool slider, float force) {
    // An ODE motor reaches its target velocity using at most FMax, so a far-off target makes it
    // push with the whole force, and a target of 0 makes it only resist motion.
    double speed = force >= 0 ? kMotorPushSpeed : 0.0;
    double fmax = std::fabs(force);
    if (slider) {
        dJointSetSliderParam(joint, dParamVel, speed);
        dJointSetSliderParam(joint, dParamFMax, fmax);
    } else {
        dJointSetHingeParam(joint, dParamVel, speed);
        dJointSetHingeParam(joint, dParamFMax, fmax);
    }
}

// How much of the damping is the low-speed part: 1 at rest, toward 0 at speed.
float damping_share(const float bases[4], float speed) {
    // A negative speed is compression; for example ls 10, hs 5 and speed 2 give 10 / (10 + 10) =
    // 0.5.
    float hs = speed < 0 ? bases[HighSpeedCompression] : bases[HighSpeedRebound];
    float ls = speed < 0 ? bases[LowSpeedCompression] : bases[LowSpeedRebound];
    return ls / (std::fabs(speed) * hs + ls);
}

}  // namespace

void set_fork(Rider& rider, const SuspensionClickers& clickers) {
    const BikeDef& def = bike_def(rider.bike);
    SuspensionSettings& fork = rider.setup.fork;
    set_suspension(fork, clickers, def.fork_damping, def.fork_spring_soft, def.fork_spring_hard,
                   def.fork_preload_min, def.fork_preload_max);
    fork.air_gap = def.fork_air_gap_max +
                   (def.fork_air_gap_min - def.fork_air_gap_max) * clamp(clickers.oil_level, 0, 1);
}

void set_shock(Rider& rider, const SuspensionClickers& clickers) {
    const BikeDef& def = bike_def(rider.bike);
    set_suspension(rider.setup.shock, clickers, def.shock_damping, def.shock_spring_soft,
                   def.shock_spring_hard, def.shock_preload_min, def.shock_preload_max);
    rider.setup.shock.air_gap = 0;
}

float damping_force(const SuspensionSettings& s, float speed) {
    if (speed >= 0) {  // rebound: the force holds the extension back
        // In rebound d ≤ 0, so the clamp keeps the force between 8 and 1/8 of the high-speed term:
        // hsr 10 at speed 1 with lsr 5 gives −15, inside −80..−1.25. At speed 0 both bounds are 0,
        // so the low-speed offset does nothing at rest.
        float d = -speed * s.high_speed_rebound;
        return clamp(d - s.low_speed_rebound, 8 * d, d / 8);
    }
    // In compression d ≥ 0, and the low-speed offset is likewise held within d/8..8d.
    float d = -speed * s.high_speed_compression;
    return clamp(s.low_speed_compression + d, d / 8, 8 * d);
}

float fork_force(const SuspensionSettings& fork, float travel, float x, float v) {
    float damping = damping_force(fork, v);
    // Compression is capped at the full travel, so the column never shrinks below the air gap;
    // travel 1 ft, gap 0.5 ft and 0.5 ft compressed give 82.46 · (1.5^1.4 − 1) ≈ 63 lbf.
    float column = travel + fork.air_gap;
    float compressed = clamp(-x, 0, travel);
    float air = kAirSpringScale * (std::pow(column / (column - compressed), kAirExponent) - 1);
    // The slider position x is ≤ 0 when compressed, so the coil force grows as the fork sinks.
    float coil = (fork.preload - x) * fork.spring_rate;
    return top_out_fade(air + damping + coil, -x, travel);
}

// Maps swingarm travel p in 0..1 to shock compression along two cubic Hermite segments split at
// the knee, and returns the compression together with its derivative per unit of p. The derivative
// is used as the leverage.
LinkagePoint linkage_curve(const float linkage[7], float p) {
    float knee = linkage[LinkageKnee];
    float y0, y1, s0, s1, t, span;
    if (p <= knee) {
        y0 = 0;
        y1 = linkage[LinkageMid];
        // Slopes are given per unit of p and are scaled by the segment's span to become slopes per
        // unit of t.
        s0 = linkage[LinkageStartSlope] * knee;
        s1 = linkage[LinkageMidSlope] * knee;
        t = p / knee;
        span = knee;
    } else {
        y0 = linkage[LinkageMid];
        y1 = linkage[LinkageEnd];
        s0 = linkage[LinkageMidSlope] * (1 - knee);
        s1 = linkage[LinkageEndSlope] * (1 - knee);
        t = (p - knee) / (1 - knee);
        span = 1 - knee;
    }
    // A cubic Hermite segment from (0, y0) to (1, y1) with end slopes s0 and s1.
    float a = 3 * (y1 - y0) - 2 * s0 - s1;
    float b = 2 * (y0 - y1) + s0 + s1;
    // Dividing by the span turns the derivative per unit of t back into a derivative per unit of
    // p.
    return {y0 + s0 * t + a * t * t + b * t * t * t, (3 * b * t * t + 2 * a * t + s0) / span};
}

float shock_torque(const SuspensionSettings& shock, const float linkage[7], float a, float rate) {
    float range = linkage[LinkageRange];
    // The hinge angle is negative when compressed, so −a / range is the travel fraction.
    LinkagePoint at = linkage_curve(linkage, clamp(-a / range, 0, 1));
    // The shock's own speed is the swingarm rate times the leverage, and its force returns to the
    // swingarm as a torque times the same leverage.
    float damping = damping_force(shock, rate * at.leverage);
    float torque = ((at.compression + shock.preload) * shock.spring_rate + damping) * at.leverage;
    return top_out_fade(torque, -a, range);
}

void suspension_tic(Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    dJointID fork = rider.joints[JointFork];
    dJointID swingarm = rider.joints[JointSwingarmPivot];
    set_motor(fork, true,
              fork_force(rider.setup.fork, def.fork_travel, float(dJointGetSliderPosition(fork)),
                         float(dJointGetSliderPositionRate(fork))));
    set_motor(swingarm, false,
              shock_torque(rider.setup.shock, def.linkage, float(dJointGetHingeAngle(swingarm)),
                           float(dJointGetHingeAngleRate(swingarm))));
}

SuspensionState fork_state(const Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    float x = float(dJointGetSliderPosition(rider.joints[JointFork]));
    float v = float(dJointGetSliderPositionRate(rider.joints[JointFork]));
    // The fork reports compression as a fraction of travel; the shock instead reports the linkage
    // curve's value.
    return {-x / def.fork_travel, v, damping_share(def.fork_damping, v)};
}

SuspensionState shock_state(const Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    float a = float(dJointGetHingeAngle(rider.joints[JointSwingarmPivot]));
    float rate = float(dJointGetHingeAngleRate(rider.joints[JointSwingarmPivot]));
    LinkagePoint at = linkage_curve(def.linkage, clamp(-a / def.linkage[LinkageRange], 0, 1));
    float u = rate * at.leverage;
    return {at.compression, u, damping_share(def.shock_damping, u)};
}
