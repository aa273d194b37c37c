#include "race/auto_pilot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "bike/rider_model.h"
#include "bike/steering.h"
#include "core/tic.h"
#include "core/math.h"
#include "platform/log.h"
#include "race/line_planner.h"
#include "race/race_state.h"
#include "track/track.h"

namespace {

constexpr Personality kPersonalityTable[kPersonalities] = {
    {"empty", 0, 0, 0, 0, 0},         {"brax", 0, 0, 1, 0.2f, 0.4f},
    {"orpell", 2, 1, 10, 0.2f, 0.4f}, {"zumo", 1, 0, 10, 0, 0.1f},
    {"tester", kExploringSkill, kExploringSkill, 1, 0.2f, 0.4f},
};

constexpr double kGravity = 32;
constexpr int kChoiceSections = 8;      // the line choice plans this far ahead
constexpr int kChoiceLead = 10;         // queue points left when the next line is chosen
constexpr int kKeptBehind = 30;         // queue points kept behind the target
constexpr int kStartCopies = 5;
constexpr int kJunctionPoints = 5;
constexpr double kTargetReach = 60;     // ft: the target runs this far ahead
constexpr double kRecoveryReach = 30;
constexpr int kRecovering = 3;
constexpr double kStuckSeconds = 3;     // without a target advance: recover
// A bike lying still on its side (knocked over in a pack, or tipped in a slow turn with its rider
// still aboard) is picked up after a second rather than after the stuck time.
constexpr double kToppledRoll = 1;      // rad
constexpr double kStandingSpeed = 1;    // ft/s: slower, a bike stands
constexpr double kToppledSeconds = 1;
constexpr double kWalkSeconds = 19;     // ... walk the bike
// ... or as soon as riding has not moved the bike for this long (it faces up a jump's face, or
// spins its tyre in a hole, or is caught on another bike).
constexpr double kStandingWalkSeconds = 2;
constexpr double kGiveUpSeconds = 40;   // ... jump the target elsewhere
constexpr double kLaunchSeconds = 2;
constexpr double kLineTolerance = 4;    // ft off its line and a rider is not on it
// The rider's own gear choice: as often as the automatic rule, in the same conditions, keeping
// the engine where it pulls with at least this share of its peak torque.
constexpr int kGearCheckTics = 32;
constexpr float kSuspensionLoadedAngle = -0.01f;
constexpr double kSlidingSpeedSquared = 4;
constexpr float kPullShare = 0.65f;
// The line follower's lean-rate gain and how many queue points (a quarter second each) ahead of
// the rider it aims. A bike leans over in about a third of a second: with twice this gain and an
// aim half a second nearer, riders weave through every turn, slide and fall.
constexpr double kSteeringGain = 2;
constexpr double kNearAim = 4, kFarAim = 5;
constexpr double kNearEnd2 = 9;         // lines ending within 3 ft count as used together

double seconds_of(int64_t tics) { return double(tics) * kTicSeconds; }

Vec3 sample_position(const LineSample& s) { return Vec3{s.x, s.y, s.z}; }

// Moves v toward 0 by `by`; 0 within it.
double shrink(double v, double by) {
    if (v > by) return v - by;
    if (v < -by) return v + by;
    return 0;
}

// Column c of a body's rotation: its axis c in the world.
Vec3 body_axis(dBodyID body, int c) { return column(dBodyGetRotation(body), c); }

// The frame's forward axis (its z axis points to the rear).
Vec3 forward_axis(dBodyID frame) { return -body_axis(frame, 2); }

Vec3 in_body(dBodyID body, Vec3 v) {
    dVector3 out;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, out);
    return to_vec3(out);
}

int clamp_index(const std::vector<LineSample>& queue, int i) {
    return std::clamp(i, 0, std::max(0, int(queue.size()) - 1));
}

double horizontal_distance2(Vec3 a, Vec3 b) {
    const double dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

double race_seconds(const RaceState& race) { return seconds_of(race.tic); }

double uniform(RaceState& race, double lo, double hi) {
    return lo + (hi - lo) * race_random_unit(race.random);
}

// The gear a launch starts in: the second, or the highest lower one the bike has.
void select_launch_gear(Rider& rider) {
    const BikeDef& def = bike_def(rider.bike);
    int gear = 1;
    while (gear > 0 && def.gear_ratios[gear] <= 0) --gear;
    rider.gear = gear;
}

// The lowest rpm at which the engine pulls with at least `share` of its peak full-throttle
// torque.
float pull_rpm(const BikeDef& def, float share) {
    float peak = 0;
    for (int i = 0; i < kTorqueSamples; ++i) peak = std::max(peak, def.full_throttle_torque[i]);
    for (int i = 0; i < kTorqueSamples; ++i)
        if (def.full_throttle_torque[i] >= share * peak) return float(i) * 500;
    return 0;
}

// The gear a computer rider picks on its line, in place of the automatic rule: the highest gear
// whose rpm at the rear wheel's speed is still in the engine's pull, so it short-shifts on the
// straights and carries a taller gear through turns and over jumps, where a tyre spun in first
// gear breaks loose. Like the automatic rule it looks four times a second, moves one gear at a
// time and only while the rear suspension carries the bike and the tyre grips.
void choose_gear(const RaceState& race, Rider& rider) {
    if (race.tic % kGearCheckTics != 0) return;
    const WheelContact& rear = rider.wheels[RearWheel];
    if (!(rear.depth > 0) || dot(rear.velocity, rear.velocity) > kSlidingSpeedSquared) return;
    if (!(dJointGetHingeAngle(rider.joints[JointSwingarmPivot]) < kSuspensionLoadedAngle)) return;
    const BikeDef& def = bike_def(rider.bike);
    const float wheel_rate = std::fabs(float(dJointGetHingeAngleRate(rider.joints[JointRearAxle])));
    const float pull = pull_rpm(def, kPullShare);
    int wanted = 0;
    for (int gear = 1; gear < kGearCount; ++gear) {
        const float ratio = bike_gear_ratio(rider.bike, gear) * def.primary_ratio * rider.setup.final_drive;
        if (ratio > 0 && wheel_rate * ratio * kRadPerSecToRpm >= pull) wanted = gear;
    }
    const float rpm = wheel_rate * overall_ratio(rider) * kRadPerSecToRpm;
    if (wanted < rider.gear && rpm < def.shift_up_rpm) rider.gear = usable_gear(rider.bike, rider.gear - 1);
    else if (wanted > rider.gear) rider.gear = usable_gear(rider.bike, rider.gear + 1);
}

void hold_still(Rider& rider) {
    set_throttle(rider, 0);
    set_clutch(rider, 0);
    set_front_brake(rider, 1);
    set_rear_brake(rider, 1);
    set_steer(rider, 0);
    set_sit_dab(rider, 1);
}

int section_of(const RaceState& race, int gates) {
    return section_of_gate_count(race.track->gates, gates);
}

// The skill a rider plans with now: its personality's, or its leading skill while it heads a
// race of several by its lead threshold.
int current_skill(const RaceState& race, const Rider& rider, const Personality& p) {
    const RunningOrder& order = race.running_order;
    if (order.count < 2 || order.entries[0].slot != rider.slot) return p.skill;
    const Rider* second = race.slots[size_t(order.entries[1].slot)].rider;
    if (!second || second->gates_passed < 1) return p.skill;
    const int gate = second->gates_passed - 1;
    const int32_t theirs = gate_crossing(*second, gate), ours = gate_crossing(rider, gate);
    if (theirs < 0 || ours < 0) return p.skill;
    return seconds_of(theirs - ours) >= p.lead_threshold ? p.leading_skill : p.skill;
}

// Chooses the line for the pilot's next section and appends it (step 3 of the tic).
void choose_line(RaceState& race, Rider& rider, RobotPilot& pilot, const Personality& p) {
    LineStore& store = race.lines.store;
    const int section = pilot.next_section;
    const int skill = current_skill(race, rider, p);
    plan_chain_into(pilot.chain, store, section, kChoiceSections, skill);
    const LineChain& chain = pilot.chain;
    SectionLines& lines = store_section(store, section);
    const int32_t planned =
        skill < kRobotSkills ? store.lap_plans[size_t(skill)][size_t(fold_section(store, section))]
                             : 0;
    const double plan_weight = clamp01((race_seconds(race) - 40) * 0.05);

    dBodyID frame = rider.bodies[BodyFrame];
    const Vec3 at = to_vec3(dBodyGetPosition(frame));
    const size_t n = pilot.queue.size();
    EndCircle circle;
    if (n >= 3) circle = circle_through(pilot.queue[n - 3], pilot.queue[n - 2], pilot.queue[n - 1]);

    int choice = -1;
    double best = 0;
    for (int i = 0; i < kLinesPerSection; ++i) {
        const Line& line = lines[size_t(i)];
        if (line.samples.empty() || chain.accumulated.empty()) continue;
        const int64_t cost = chain.accumulated[0][size_t(i)];
        double w = cost > 0 ? double(chain.cost) / double(cost) : 1;
        if (line.id == planned) w += (1 - w) * plan_weight;
        if (section == 0) w = 0.8 + 0.2 * w;
        double fit;
        if (n < 3) {
            const double near = clamp01((100 - length(at - sample_position(line.samples[0]))) / 96);
            fit = 10 * near * near * near;
        } else {
            fit = continuation_fit(circle, pilot.queue[n - 1].speed, line);
        }
        const double rested = clamp01(seconds_of(int64_t(race.tic) - line.last_used) / 3);
        const double score = w * rested + fit;
        if (choice < 0 || score > best) {
            choice = i;
            best = score;
        }
    }
    if (choice < 0) return;  // nothing learned here: the queue runs out and the rider stops
    Line& chosen = lines[size_t(choice)];
    // Riders spread over the lines: the chosen one and those ending near it rest a while.
    for (Line& line : lines) {
        if (line.samples.empty()) continue;
        const LineSample& a = line.samples.back();
        const LineSample& b = chosen.samples.back();
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (dx * dx + dy * dy + dz * dz <= kNearEnd2) line.last_used = race.tic;
    }
    chosen.last_used = race.tic;
    pilot.followed[size_t(section & 3)] = chosen.id;
    pilot.next_section = section + 1;
    const Vec3 forward = forward_axis(frame);
    const double p0[3] = {at.x, at.y, at.z}, f0[3] = {forward.x, forward.y, forward.z};
    append_line(pilot, chosen, p0, f0);
}

// Step 2 of the tic: the target moves on along the queue while it is within reach.
void advance_target(RaceState& race, Rider& rider, RobotPilot& pilot) {
    if (pilot.queue.empty()) return;
    dBodyID frame = rider.bodies[BodyFrame];
    const Vec3 at = to_vec3(dBodyGetPosition(frame));
    const int t = clamp_index(pilot.queue, pilot.target);
    const Vec3 target = sample_position(pilot.queue[size_t(t)]);
    const double reach = pilot.recovery == kRecovering ? kRecoveryReach : kTargetReach;
    const double d2 = horizontal_distance2(at, target);
    if (d2 > reach * reach) return;
    if (d2 > 16 && t > 0) {
        // A target the path reaches by coming back toward the rider stays until it is close.
        const Vec3 leading = target - sample_position(pilot.queue[size_t(t - 1)]);
        if (dot(leading, leading) > 1 && dot(leading, forward_axis(frame)) < 0) return;
    }
    ++pilot.target;
    pilot.target_advanced = race.tic;
    if (pilot.recovery > 0) --pilot.recovery;
    if (pilot.target >= int(pilot.queue.size())) {
        pilot.target = 0;
        pilot.queue.clear();
    }
}

// Where the frame is along the queue: the last point behind it, walking back from the target,
// and the fraction of the way to the next.
double queue_position(const RobotPilot& pilot, Vec3 at, Vec3 forward) {
    for (int i = std::min(pilot.target, int(pilot.queue.size())) - 1; i >= 0; --i) {
        const double d0 = dot(sample_position(pilot.queue[size_t(i)]) - at, forward);
        if (d0 >= 0) continue;
        const int next = clamp_index(pilot.queue, i + 1);
        const double d1 = dot(sample_position(pilot.queue[size_t(next)]) - at, forward);
        return i + (d1 > d0 ? clamp01(-d0 / (d1 - d0)) : 0.0);
    }
    return 0;
}

// The first jump (two airborne samples in a row) among the 20 points from k, or -1.
int next_jump(const std::vector<LineSample>& queue, int k) {
    const int end = std::min(k + 20, int(queue.size())) - 1;
    for (int i = k; i < end; ++i)
        if (queue[size_t(i)].speed < 0 && queue[size_t(i + 1)].speed < 0) return i;
    return -1;
}

// Throttle, brakes and clutch toward the speed `wanted` (the line follower's last step).
void control_speed(Rider& rider, double speed, double wanted) {
    const WheelContact& rear = rider.wheels[RearWheel];
    dBodyID frame = rider.bodies[BodyFrame];
    if (rear.depth <= 0) {
        // In the air: keep the wheel turning and level the bike with the throttle and brake.
        set_clutch(rider, 1);
        set_front_brake(rider, 0);
        set_rear_brake(rider, 0);
        const double pitch = in_body(frame, to_vec3(dBodyGetAngularVel(frame))).x;
        const double front_y = dBodyGetPosition(rider.bodies[BodyFrontWheel])[1];
        const double rear_y = dBodyGetPosition(rider.bodies[BodyRearWheel])[1];
        if ((rear_y <= front_y || pitch >= 0) && pitch >= -kPi / 4) {
            set_throttle(rider, 0);
            set_clutch(rider, 0.125f);
            if (front_y > rear_y + 1 && pitch >= -kPi / 8) {
                set_clutch(rider, 0);
                set_rear_brake(rider, 1);
            }
        } else {
            set_throttle(rider, 1);
            set_clutch(rider, 0.125f);
        }
        return;
    }
    const double d = speed - (wanted - 1);
    if (d < 1) {
        set_throttle(rider, float(d < 0 ? 1 : 1 - d));
        set_front_brake(rider, 0);
        set_rear_brake(rider, 0);
    } else {
        set_throttle(rider, 0);
        set_front_brake(rider, float(clamp01(d - 1)));
        set_rear_brake(rider, float(clamp01(d - 1)));
    }
    if (rider.gear == 0) {
        const double rpm = rider.engine_speed * kRadPerSecToRpm;
        set_clutch(rider, float(clamp01((rpm - (bike_def(rider.bike).shift_down_rpm - 1000)) / 1000)));
    } else {
        set_clutch(rider, 1);
    }
}

// The rider ahead among the others, when its footprint crosses this rider's, with the speed it
// makes along this rider's turn and the following gap.
void traffic(const RaceState& race, const Rider& rider, RobotPilot& pilot, Vec3 at, Vec3 travel,
             double speed, double turn_radius, Vec3 right, double& wanted) {
    const Footprint mine{at.x, at.z, travel.x, travel.z, speed};
    const Rider* ahead = nullptr;
    double nearest = 0;
    for (const RaceSlot& place : race.slots) {
        const Rider* other = place.rider;
        if (!other || other == &rider) continue;
        dBodyID frame = other->bodies[BodyFrame];
        const Vec3 p = to_vec3(dBodyGetPosition(frame)), v = to_vec3(dBodyGetLinearVel(frame));
        const double s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const Vec3 dir = s > 0 ? v * (1 / s) : Vec3{0, 0, -1};
        if (!footprints_cross(mine, Footprint{p.x, p.z, dir.x, dir.z, s})) continue;
        if (dot(p - at, travel + dir) <= 0) continue;
        const double d2 = horizontal_distance2(p, at);
        if (!ahead || d2 < nearest) {
            ahead = other;
            nearest = d2;
        }
    }
    if (!ahead) return;
    const double t = std::min(seconds_of(int64_t(race.tic) - race.start_tic), 100.0);
    const double f = clamp01((t - 3) / 2) * clamp01((120 - t) / 100);
    const double gap = 12 + 8 * f;
    dBodyID frame = ahead->bodies[BodyFrame];
    const Vec3 p = to_vec3(dBodyGetPosition(frame)), v = to_vec3(dBodyGetLinearVel(frame));
    const double d = length(p - at);
    const Vec3 centre = at + right * turn_radius;
    Vec3 offset = p - centre;
    const double o2 = dot(offset, offset);
    const Vec3 across = o2 > 0 ? v - offset * (dot(v, offset) / o2) : v;
    const double w = dot(across, -travel) < 0 ? length(across) : 0;
    if (d < gap) {
        wanted = std::min(wanted, (1 - f / 4) * w);
    } else if (w < wanted) {
        const double tau = 0.2 * (speed - w);
        const double closing = speed * tau - 2.5 * tau * tau - (w * tau + d);
        if (closing > -gap) {
            wanted += clamp01((closing + gap) / 3) * (w - wanted);
            pilot.followed.fill(0);  // riding behind someone proves nothing about a line
        }
    }
}

// Step 6: the recovery driver rides slowly toward the target, or walks the bike there.
void recovery_driver(RaceState& race, Rider& rider, RobotPilot& pilot) {
    dBodyID frame = rider.bodies[BodyFrame];
    const double stuck = seconds_of(int64_t(race.tic) - pilot.target_advanced);
    if (stuck > kGiveUpSeconds) {
        pilot.recovery = kRecovering;
        pilot.target = int(race.tic % int32_t(pilot.queue.size()));
        pilot.target_advanced = race.tic;
    }
    const Vec3 target = sample_position(pilot.queue[size_t(clamp_index(pilot.queue, pilot.target))]);
    const double roll = roll_angle(frame);
    if (stuck > kWalkSeconds ||
        seconds_of(int64_t(race.tic) - pilot.moving_tic) > kStandingWalkSeconds) {
        // Walk the bike: its frame is pushed at 5 ft/s toward the target and held up.
        Vec3 to = target - to_vec3(dBodyGetPosition(rider.bodies[BodyFrontWheel]));
        to.y = 0;
        const double l = length(to);
        const Vec3 goal = l > 0 ? to * (5 / l) : Vec3{};
        Vec3 error = to_vec3(dBodyGetLinearVel(frame)) - goal;
        error.y = 0;
        const double e = length(error);
        if (e >= 0.25) {
            const Vec3 force = error * (-2000 * clamp01((e - 0.25) * 0.8) / e);
            dBodyAddForce(frame, force.x, force.y, force.z);
        }
        dBodyAddForce(frame, 0, 16 * rider.mass_value, 0);
        const double angle = dJointGetHingeAngle(rider.joints[JointSteeringHead]);
        const double rate = dJointGetHingeAngleRate(rider.joints[JointSteeringHead]);
        set_steer(rider, float(std::clamp((-angle - rate) * 0.25, -1.0, 1.0)));
        set_sit_dab(rider, 1);
        set_clutch(rider, 0);
        set_throttle(rider, 0);
        set_front_brake(rider, 0);
        set_rear_brake(rider, 0);
        return;
    }
    const Vec3 v = to_vec3(dBodyGetLinearVel(frame));
    const double speed = length(v);
    const Vec3 local = in_body(frame, target - to_vec3(dBodyGetPosition(frame)));
    const double dx = local.x, dz = local.z;
    double goal = 15, limit = 0.5;
    if (speed < 10) {
        set_sit_dab(rider, 1);
        limit = 1.0 / 6;
        if (std::fabs(roll) > 1.0 / 6) goal = 5;
    } else if (speed < 20) {
        limit = (1.0 / 3 + (2.0 / 3) * (speed - 10) * 0.1) * 0.5;
    }
    double lean;
    if (std::fabs(dx) <= -dz) lean = std::clamp(0.5 * dx / dz, -limit, limit);
    else lean = dx < 0 ? limit : -limit;
    const int jump = next_jump(pilot.queue, int(pilot.position));
    if (-dz < 4 * std::fabs(dx) || (jump >= 0 && jump <= int(pilot.position) + 8))
        pilot.recovery = kRecovering;
    const double spin = in_body(frame, to_vec3(dBodyGetAngularVel(frame))).z;
    set_steer(rider, float(std::clamp(2 * (spin - std::clamp((lean - roll) * 4, -4.0, 4.0)), -1.0, 1.0)));
    control_speed(rider, speed, goal);
}

// The line follower, one tic.
void line_follower(RaceState& race, Rider& rider, RobotPilot& pilot) {
    const std::vector<LineSample>& queue = pilot.queue;
    dBodyID frame = rider.bodies[BodyFrame];
    const HeightField& hf = race.track->hf;
    set_sit_dab(rider, 0);

    // 2, 3: where the rider is along the queue and the speed the line was ridden at there.
    const Vec3 at = to_vec3(dBodyGetPosition(frame));
    const Vec3 velocity = to_vec3(dBodyGetLinearVel(frame));
    const double speed = length(velocity);
    const Vec3 travel = speed > 0 ? velocity * (1 / speed) : Vec3{0, 0, -1};
    const Vec3 right = speed > 0 ? Vec3{-travel.z, 0, travel.x} : Vec3{1, 0, 0};
    const double roll = roll_angle(frame);
    pilot.position = queue_position(pilot, at, forward_axis(frame));
    const double J = pilot.position;
    const int k = int(J);
    const auto point = [&](int i) { return queue[size_t(clamp_index(queue, i))]; };
    double wanted = std::fabs(point(k).speed) +
                    (J - k) * (std::fabs(point(k + 1).speed) - std::fabs(point(k).speed));

    // 4: the next jump.
    const int jump = next_jump(queue, k);
    const double to_jump =
        jump < 0 ? 1e6
                 : (jump - k) * 0.25 + length(sample_position(point(k)) - at) / std::max(speed, 1.0);

    // 5: load factor, steering gain and roll-rate limit; the current turn's radius.
    const double load = (rider.wheels[FrontWheel].feedback.f1[1] + rider.wheels[RearWheel].feedback.f1[1]) /
                        (kGravity * std::max(rider.mass_value, 1.0f));
    const double g = std::max(1.0, load - 1);
    double gain = kSteeringGain, rate_limit = kPi / g;
    const double tan_roll = std::tan(roll);
    // Upright the turn is a straight line, far to the side.
    const double turn_radius = std::fabs(tan_roll) > 1e-6 ? -speed * speed / (kGravity * g * tan_roll)
                                                          : (tan_roll >= 0 ? -1e6 : 1e6);

    // 6: the rider ahead.
    traffic(race, rider, pilot, at, travel, speed, turn_radius, right, wanted);

    // 7: the aim point.
    Vec3 aim;
    if (rider.gates_passed < 1) {
        aim = sample_position(queue_point(queue, J + 4));
    } else {
        int i = k + 1;
        const int end = std::min(k + 7, int(queue.size()));
        for (; i < end; ++i) {
            Vec3 d = sample_position(queue[size_t(i)]) - at;
            d.y = 0;
            const double ahead = -dot(d, -travel);
            if (ahead <= 0 || std::fabs(dot(d, right)) > ahead / 8) break;
        }
        const int straight = i - (k + 1);
        const double scale = clamp01((20 - straight) / 17.0);
        gain *= scale;
        rate_limit *= scale;
        if (to_jump >= 2) {
            const double ahead = straight < 5 || std::fabs(roll) >= kPi / 8 ? kNearAim : kFarAim;
            aim = sample_position(queue_point(queue, J + ahead));
        } else {
            const double a = clamp01(2 * (2 - to_jump));
            const Vec3 base = sample_position(point(k + 3));
            const Vec3 ramp = sample_position(point(jump + 3)) + at - sample_position(point(jump));
            aim = base + (ramp - base) * a;
        }
    }

    // 8, 9: the radius to the aim point and the lean it asks for.
    const Vec3 to_aim = aim - at;
    const double side = dot(to_aim, right), ahead = dot(to_aim, travel);
    double radius;
    if (ahead <= 0) {
        radius = side >= 0 ? 10 : -10;
    } else {
        // The nearest point of the current turning circle, then three times the way past it.
        const double cx = turn_radius, r = std::fabs(turn_radius);
        const double ox = side - cx, of = ahead;
        const double ol = std::hypot(ox, of);
        const double bx = ol > 0 ? cx + ox * r / ol : cx, bf = ol > 0 ? of * r / ol : 0;
        double ax = 3 * side - 2 * bx;
        const double af = 3 * ahead - 2 * bf;
        if (std::fabs(ax) < 1e-6) ax = ax < 0 ? -1e-6 : 1e-6;
        radius = (ax * ax + af * af) / (2 * ax);
    }
    double lean = std::atan2(-speed * speed / radius, kGravity * g);

    // 10: no more lean than the ground under the path can hold.
    const double before = lean;
    auto limit_by_grip = [&](Vec3 p) {
        const Vec3 normal = in_body(frame, triangle_normal_at(hf, float(p.x), float(p.z)));
        const double tilt = std::atan2(normal.x, normal.y);
        const int tile = tile_index_at(hf, float(p.x), float(p.z));
        const double mu = tile >= 0 && tile < int(hf.tiles.size())
                              ? hf.tiles[size_t(tile)].friction[0].coefficient
                              : 1.0;
        const double grip = std::min(std::atan(mu), 1.1780972);
        lean = std::clamp(lean, roll - tilt - grip, roll - tilt + grip);
    };
    for (int i = k + 4; i >= k; --i) limit_by_grip(sample_position(point(i)));
    dBodyID front = rider.bodies[BodyFrontWheel];
    limit_by_grip(to_vec3(dBodyGetPosition(front)) + to_vec3(dBodyGetLinearVel(front)) * 0.25);
    if (lean != before) {
        wanted = std::min(wanted, std::sqrt(std::tan(std::fabs(lean)) * g * std::fabs(radius) * kGravity));
        pilot.grip_limited = race.tic;
    }

    // 11: slow riding stays upright, and the throttle eases while the front tyre slides.
    const WheelContact& front_contact = rider.wheels[FrontWheel];
    double q = front_contact.depth >= 0 ? clamp01((16 - length(front_contact.velocity)) / 16) : 1;
    if (speed < 7.5) {
        lean = 0;
        q = 1;
    } else if (speed < 10) {
        const double c = (speed - 7.5) * 0.4;
        lean *= c;
        q = 1 - (1 - q) * c;
    }

    // 12: getting ready for a jump.
    if (to_jump < 3) {
        const double a = clamp01((3 - to_jump) / 2);
        q += (1 - q) * a;
        wanted += a * (std::max(speed, std::fabs(double(point(k).speed)) + 2) - wanted);
        const double most = kPi / 2 - 1.3744469 * a;
        lean = std::clamp(lean, -most, most);
        rate_limit += clamp01((3 - to_jump) / 3) * (kPi / 8 - rate_limit);
    }

    // 13, 14: the roll rate wanted, and the steering lock that allows it.
    const double e = (lean - roll) * gain;
    if ((roll >= 0 && e < 0) || (roll < 0 && e >= 0)) rate_limit *= 2;
    const double rate = std::clamp(e, -rate_limit, rate_limit);
    set_steering_lock(rider, float(std::clamp((1 + 4 * clamp01(std::fabs(rate) / kPi)) * kPi / 180,
                                              0.0, kPi / 4)));

    // 15: steering toward that roll rate, with the front tyre's slide caught.
    const double spin = in_body(frame, to_vec3(dBodyGetAngularVel(frame))).z;
    const double c = shrink(spin - rate, 0.125);
    const double steering_rate = dJointGetHingeAngleRate(rider.joints[JointSteeringHead]);
    const double slip = std::clamp(
        shrink(shrink(std::clamp(front_slip_angle(rider), -0.25, 0.25), 0.03125) * 8 - steering_rate,
               0.00041666668) / 2,
        -2.0 / 3, 2.0 / 3);
    double steer = slip;
    if (front_contact.depth > 0)
        steer = slip + (4 * c - slip) * clamp01((4 - length(front_contact.velocity)) / 4);
    set_steer(rider, float(std::clamp(steer, -1.0, 1.0)));

    // 16, 17: speed, with the throttle changing smoothly.
    control_speed(rider, speed, wanted);
    const double u = q * rider.controls.throttle;
    const bool grip_limited_lately = int64_t(race.tic) - pilot.grip_limited < 16;
    const double throttle = grip_limited_lately
                                ? std::clamp(u, 0.0, double(pilot.previous_throttle) + 0.03125)
                                : std::clamp(u, double(pilot.previous_throttle) - 0.03125, 1.0);
    set_throttle(rider, float(throttle));
    pilot.previous_throttle = rider.controls.throttle;
}

// Steps 4 and 5: waiting at the gate revving in bursts, then the launch. False once the launch
// is over.
bool start_procedure(RaceState& race, Rider& rider, RobotPilot& pilot, const Personality& p) {
    const double now = race_seconds(race);
    const bool before_mark = race.tic < race.five_second_tic;
    if (!before_mark && pilot.launch_tic == kNeverTic) {
        const double delay = uniform(race, p.reaction_min, p.reaction_max);
        pilot.launch_tic = race.start_tic + int32_t(std::lround(delay / kTicSeconds));
    }
    const int32_t launch_end = pilot.launch_tic == kNeverTic
                                   ? kNeverTic
                                   : std::min<int32_t>(pilot.launch_tic + int32_t(kLaunchSeconds * 128),
                                                       race.start_tic + 5 * 128);
    if (!before_mark && race.tic >= launch_end) return false;

    if (before_mark || race.tic < pilot.launch_tic) {
        hold_still(rider);
        set_auto_shift(rider, false);
        select_launch_gear(rider);
        set_throttle(rider, 0);
        if (before_mark) {
            if (pilot.rev_switch < 0) pilot.rev_switch = now + uniform(race, 0, 2);
            if (now >= pilot.rev_switch) {
                pilot.revving = !pilot.revving;
                pilot.rev_switch = now + (pilot.revving ? uniform(race, 0.25, 0.75) : uniform(race, 2, 2.5));
            }
            set_throttle(rider, pilot.revving ? 1.0f : 0.0f);
        }
        return true;
    }
    const double engaged = clamp01(seconds_of(int64_t(race.tic) - pilot.launch_tic) * 4);
    set_throttle(rider, 1);
    set_clutch(rider, float(engaged));
    set_sit_dab(rider, float(1 - engaged));
    set_front_brake(rider, 0);
    set_rear_brake(rider, 0);
    set_steer(rider, 0);
    if (engaged < 0.75) {
        set_auto_shift(rider, false);
        select_launch_gear(rider);
    } else {
        set_auto_shift(rider, true);
    }
    return true;
}

// The line the pilot follows in `section`, or null.
Line* followed_line(RaceState& race, const RobotPilot& pilot, int section) {
    return section < 0 ? nullptr : find_line(race.lines.store, pilot.followed[size_t(section & 3)]);
}

void add_failure(Line* line) {
    if (line && line->failures < INT32_MAX) ++line->failures;
}

int32_t saturating_add(int32_t a, int32_t b) {
    return int32_t(std::min<int64_t>(int64_t(a) + b, INT32_MAX));
}

// A fall (or a stop) marked by ground_touched is charged to the lines it happened on, once.
void report_fall(RaceState& race, const Rider& rider, RobotPilot& pilot) {
    if (!rider.ground_touched) {
        pilot.fall_handled = false;
        return;
    }
    if (pilot.fall_handled || !have_line_store(race.lines.store) || !race.options.learn_lines)
        return;
    pilot.fall_handled = true;
    const int section = section_of(race, rider.gates_passed);
    add_failure(followed_line(race, pilot, section));
    const int32_t last = gate_crossing(rider, rider.gates_passed - 1);
    if (last >= 0 && race.tic - last < 128) add_failure(followed_line(race, pilot, section - 1));
    pilot.followed.fill(0);
}

}  // namespace

const Personality& personality(int index) {
    return kPersonalityTable[size_t(std::clamp(index, 0, kPersonalities - 1))];
}

int personality_index(const char* name) {
    for (int i = 1; i < kPersonalities; ++i)
        if (strcmp(name, kPersonalityTable[i].name) == 0) return i;
    log_printf("auto pilot personality '%s' not found\n", name);
    return 1;
}

LineSample queue_point(const std::vector<LineSample>& queue, double u) {
    if (queue.empty()) return LineSample{};
    const int i = clamp_index(queue, int(std::floor(u)));
    const int j = clamp_index(queue, i + 1);
    const float f = float(std::clamp(u - i, 0.0, 1.0));
    const LineSample& a = queue[size_t(i)];
    const LineSample& b = queue[size_t(j)];
    return LineSample{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z),
                      a.speed, a.roll};
}

void append_line(RobotPilot& pilot, const Line& line, const double frame[3],
                 const double forward[3]) {
    if (line.samples.empty()) return;
    std::vector<LineSample>& queue = pilot.queue;
    if (pilot.target > kKeptBehind) {
        queue.erase(queue.begin(), queue.begin() + (pilot.target - kKeptBehind));
        pilot.target = kKeptBehind;
    }
    if (queue.empty()) queue.assign(kStartCopies, line.samples[0]);
    const int e = int(queue.size());
    const int a0 = std::max(e - kJunctionPoints, pilot.target);
    queue.insert(queue.end(), line.samples.begin(), line.samples.end());
    if (a0 + 1 >= e || queue[size_t(a0)].speed < 0 || queue[size_t(e)].speed < 0) return;

    // A cubic Hermite curve from point a0 (or the frame, for a fresh queue) into the line.
    const int n = e - a0;
    Vec3 p0, t0;
    if (a0 == 0) {
        p0 = Vec3{frame[0], frame[1], frame[2]};
        t0 = Vec3{forward[0], forward[1], forward[2]} * (7.5 * e);
    } else {
        p0 = sample_position(queue[size_t(a0)]);
        t0 = (p0 - sample_position(queue[size_t(a0 - 1)])) * double(n);
    }
    const Vec3 p1 = sample_position(queue[size_t(e)]);
    const Vec3 t1 = (sample_position(queue[size_t(clamp_index(queue, e + 1))]) - p1) * double(n);
    const Vec3 a = (p1 - p0) * 3.0 - t0 * 2.0 - t1;
    const Vec3 b = (p0 - p1) * 2.0 + t0 + t1;
    const LineSample start = queue[size_t(a0)], end = queue[size_t(e)];
    for (int i = a0 + 1; i < e; ++i) {
        const double t = double(i - a0) / n;
        const Vec3 p = p0 + t0 * t + a * (t * t) + b * (t * t * t);
        LineSample& s = queue[size_t(i)];
        s.x = float(p.x);
        s.y = float(p.y);
        s.z = float(p.z);
        s.roll = float(start.roll + (end.roll - start.roll) * t);
        s.speed = float(std::min(double(s.speed), start.speed + (end.speed - start.speed) * t));
    }
}

bool footprints_cross(const Footprint& a, const Footprint& b) {
    auto corners = [](const Footprint& f, double out[4][2]) {
        const double rx = -f.dir_z, rz = f.dir_x;  // to the right of the travel
        const double front = 4 + f.speed, back = -4;
        const double along[4] = {front, back, back, front};
        const double aside[4] = {-2, -2, 2, 2};  // front-left, back-left, back-right, front-right
        for (int i = 0; i < 4; ++i) {
            out[i][0] = f.x + f.dir_x * along[i] + rx * aside[i];
            out[i][1] = f.z + f.dir_z * along[i] + rz * aside[i];
        }
    };
    double ca[4][2], cb[4][2];
    corners(a, ca);
    corners(b, cb);
    auto side = [](const double* p, const double* q, const double* r) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    for (int i = 0; i < 4; ++i) {
        const double *p = ca[i], *q = ca[(i + 1) % 4], *r = cb[i], *s = cb[(i + 1) % 4];
        const double s1 = side(p, q, r), s2 = side(p, q, s), s3 = side(r, s, p), s4 = side(r, s, q);
        if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0)))
            return true;
    }
    return false;
}

void reset_auto_pilots(RaceState& race) {
    size_t longest = 0;
    for (const SectionLines& lines : race.lines.store.sections)
        for (const Line& line : lines) longest = std::max(longest, line.samples.size());
    // A new line joins a queue of at most this many points (those kept behind the target and
    // those left ahead of it when the line is chosen, or the start copies).
    const size_t kept = size_t(std::max(kKeptBehind + kChoiceLead, kStartCopies));
    for (RaceSlot& s : race.slots) {
        s.pilot = RobotPilot{};
        s.pilot.queue.reserve(kept + longest);
    }
}

void auto_pilot_tic(RaceState& race, Rider& rider) {
    if (!race.track || rider.slot < 0 || rider.slot >= kRiderSlots) return;
    RobotPilot& pilot = race.slots[size_t(rider.slot)].pilot;
    const Personality& p = personality(race.slots[size_t(rider.slot)].robot_personality);
    report_fall(race, rider, pilot);
    dBodyID frame = rider.bodies[BodyFrame];
    const bool moving = length(to_vec3(dBodyGetLinearVel(frame))) >= kStandingSpeed;
    if (moving) pilot.moving_tic = race.tic;
    if (moving || std::fabs(roll_angle(frame)) <= kToppledRoll) pilot.upright_tic = race.tic;

    // 2, 3: the target moves on, and the next line is chosen in good time.
    advance_target(race, rider, pilot);
    if (have_line_store(race.lines.store) && !rider.finished &&
        pilot.target >= int(pilot.queue.size()) - kChoiceLead) {
        if (pilot.queue.empty()) pilot.next_section = std::max(pilot.next_section, section_of(race, rider.gates_passed));
        choose_line(race, rider, pilot, p);
    }

    // 7: nothing to follow. A rider without lines does not leave the gate.
    if (pilot.queue.empty() && race.tic >= race.five_second_tic) {
        hold_still(rider);
        return;
    }
    // 4, 5: the start.
    if (start_procedure(race, rider, pilot, p)) return;
    // 6: stuck riders recover; others follow the line.
    if (pilot.recovery > 0) {
        set_auto_shift(rider, true);
        recovery_driver(race, rider, pilot);
        return;
    }
    if (seconds_of(int64_t(race.tic) - pilot.target_advanced) > kStuckSeconds ||
        seconds_of(int64_t(race.tic) - pilot.upright_tic) > kToppledSeconds) {
        pilot.recovery = kRecovering;
        pilot.moving_tic = race.tic;
        return;
    }
    set_auto_shift(rider, false);
    choose_gear(race, rider);
    line_follower(race, rider, pilot);
}

void credit_robot_line(RaceState& race, const Rider& rider) {
    if (!race.options.learn_lines || !have_line_store(race.lines.store) || rider.finished) return;
    RobotPilot& pilot = race.slots[size_t(rider.slot)].pilot;
    const TimingGates& gates = race.track->gates;
    const int k2 = rider.gates_passed - 1;
    if (!section_boundary(gates, k2)) return;
    int k1 = -1, k0 = -1;
    for (int j = k2 - 1; j >= 0 && k1 < 0; --j)
        if (section_boundary(gates, j)) k1 = j;
    for (int j = k1 - 1; j >= 0 && k0 < 0; --j)
        if (section_boundary(gates, j)) k0 = j;
    const int finished = section_of(race, k2);  // the section ending at k2

    // On its line: near the queue's segment at its place and at the speed it was ridden at.
    dBodyID frame = rider.bodies[BodyFrame];
    const Vec3 at = to_vec3(dBodyGetPosition(frame));
    const double speed = length(to_vec3(dBodyGetLinearVel(frame)));
    bool on_line = false;
    if (!pilot.queue.empty()) {
        const int i = clamp_index(pilot.queue, int(pilot.position));
        const LineSample& a = pilot.queue[size_t(clamp_index(pilot.queue, i - 1))];
        const LineSample& b = pilot.queue[size_t(i)];
        const double sx = b.x - a.x, sz = b.z - a.z, l = std::hypot(sx, sz);
        const double off = l > 0 ? std::fabs((at.x - a.x) * sz - (at.z - a.z) * sx) / l
                                 : std::sqrt(horizontal_distance2(at, sample_position(a)));
        on_line = off <= kLineTolerance &&
                  std::max(std::fabs(a.speed), std::fabs(b.speed)) >= 0.9375 * speed;
    }
    if (!on_line) {
        add_failure(followed_line(race, pilot, finished));
        pilot.followed.fill(0);
        return;
    }
    if (k1 < 0) return;
    Line* line = followed_line(race, pilot, finished - 1);
    bool recorded = true;
    for (int j = std::max(k0, 0); j <= k1; ++j) recorded = recorded && gate_crossing(rider, j) >= 0;
    if (!recorded) {
        add_failure(line);
        pilot.followed.fill(0);
        return;
    }
    if (!line) return;
    const int32_t l = k0 < 0 ? 0 : gate_crossing(rider, k0);
    const int32_t a = gate_crossing(rider, k1) - l, b = gate_crossing(rider, k2) - l;
    line->runs = saturating_add(line->runs, 1);
    line->best_a = std::min(line->best_a, a);
    line->best_b = std::min(line->best_b, b);
    line->sum_a = saturating_add(line->sum_a, a);
    line->sum_b = saturating_add(line->sum_b, b);
}

void robot_finished(RaceState& race, const Rider& rider) {
    RobotPilot& pilot = race.slots[size_t(rider.slot)].pilot;
    const double J = pilot.position;
    const int end = int(pilot.queue.size());
    if (end <= J) return;
    for (int k = int(std::ceil(J)); k < end; ++k)
        pilot.queue[size_t(k)].speed *= float(0.25 + 0.75 * (end - k) / (end - J));
}
