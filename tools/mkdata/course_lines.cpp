#include "course_lines.h"

#include <algorithm>
#include <cmath>

#include "bike/bike_def.h"
#include "bike/drivetrain.h"
#include "bike/rider_assembly.h"
#include "course_terrain.h"
#include "exact_math.h"
#include "track/height_field.h"

namespace {

constexpr double kStep = 0.25;           // ft along the course between speed evaluations
constexpr double kSampleSeconds = 0.25;  // one sample every 32 tics
constexpr double kGravity = 32;
constexpr double kSlowest = 4;               // ft/s, so that time always moves on
constexpr int32_t kGateWaitTics = 1792;      // the start waits 14 s on average for the gate
constexpr double kLapOffsets[] = {0, -2.5, 2.5};  // ft to the left of the racing line
// A field from the gate stays spread up to this far either side of the racing line through the
// first turns: squeezed onto the lap's lines there, the pack piles up.
constexpr double kGateSpread = 6;
constexpr double kGateRowOffset = 0.625;       // the first row stands this far behind the gate
constexpr int kAssumedRuns = 5;
constexpr double kRunUp = 6;  // ft before a lip where the jump's speed is held
// Under braking the front tyre does most of the work and the rear skips: less than the grip.
constexpr double kBrakingShare = 0.7;
// A rider brakes with the bike nearly upright: braking fades out as the turn takes this share of
// the grip (braking hard while leaned over slides the tyres out from under the bike).
constexpr double kTurnInShare = 0.8;
// Driving, only the rear tyre pushes, with about 60 % of the weight on it.
constexpr double kDriveShare = 0.6;
constexpr double kDrivelineEfficiency = 0.9;
// The racing line: a point every 2 ft of the lap, kept 5 ft inside the track's edges (room for
// the lines beside it), within 2 ft of the centre over a jump's mound and 5 ft either side of
// it, and on the centre where the start straight joins the lap, widening a foot every 10 ft
// from there.
constexpr double kLineSpacing = 2;
constexpr double kEdgeRoom = 5;
constexpr double kJumpRoom = 2;
constexpr double kJumpApproach = 5;
constexpr double kJoinWidening = 0.1;
constexpr double kSideLineRoom = 2;  // ft the lines beside the racing line keep from the edge
constexpr double kBendSpan = 2;      // ft either side of a point over which a ride's bend is measured

// One point of a ride: where along which path.
struct RoutePoint {
    int path = 0;
    double s = 0;
};

// The ride from where a rider's frame stands in the starting gate: the start straight, then the
// lap twice round and on to the finish line once more, far enough for the first lap and one
// normal lap.
struct Route {
    const Course* course = nullptr;
    double start = 0;  // along the start straight
    double lead = 0;   // length of the start straight from there
    double lap = 0;
    double length = 0;
    // The speed each of the course's jumps wants at its lip (0: none lands it well).
    std::vector<double> lip_speeds;
    // The racing line round the lap: offsets left of the centre line every kLineSpacing ft.
    std::vector<double> racing;
    RoutePoint at(double d) const {
        if (d < lead) return {0, start + d};
        return {1, std::fmod(d - lead, lap)};
    }
    double racing_offset(double s) const {
        const double f = s / kLineSpacing;
        const size_t i = size_t(f) % racing.size();
        const double w = f - std::floor(f);
        return racing[i] * (1 - w) + racing[(i + 1) % racing.size()] * w;
    }
};

// How far to the left of the centre line a ride runs: from its gate place it drifts over to its
// place beside the racing line before the start straight narrows. The start straight leads
// straight onto the lap, so the racing line's offset where they join holds along it.
struct RideLine {
    double gate_offset;
    double lap_offset;  // left of the racing line
    double at(const Route& route, double d) const {
        const RoutePoint p = route.at(d);
        const double edge = route.course->half_width - kSideLineRoom;
        const double lap =
            std::clamp(route.racing_offset(p.path == 1 ? p.s : 0) + lap_offset, -edge, edge);
        return lap + (gate_offset - lap) * (1 - smoothstep(30, 120, d));
    }
};

// Where a ride runs, every kStep along the route, and how sharply it bends there (> 0 to the
// left), measured on the ride itself: beside the centre line a turn is tighter on its inside and
// wider on its outside, and crossing the track bends the ride too.
struct RideShape {
    std::vector<Vec2> points;
    std::vector<double> offsets;
    std::vector<double> curvature;
};

struct RideSample {
    double d;  // along the route
    double t;  // seconds after the gate drop
    double speed;
};

// How steeply the ground leans into the turn at p for a rider `offset` ft left of the centre
// line: a berm's bank (0 on the flat, and on a berm's inside), negative where an off-camber turn
// falls away to its outside.
double bank_at(const Course& course, RoutePoint p, double offset) {
    double bank = 0;
    for (const Berm& berm : course.berms) {
        if (berm.path != p.path || p.s < berm.s_in || p.s > berm.s_out) continue;
        // The bank rises from its start toward the edge; a line on the centre rides its middle.
        // Only half of it is counted: the bike still slides on the loose face of a berm.
        const double outward = offset * berm.outside;
        const double half = course.half_width;
        const double share = std::clamp((outward - berm.bank_start) / (half - berm.bank_start), 0.0, 1.0);
        bank = std::max(bank, 0.5 * berm.edge_angle * share);
    }
    for (const Camber& camber : course.cambers)
        if (camber.path == p.path && p.s >= camber.s_in && p.s <= camber.s_out)
            bank = std::min(bank, -std::atan(camber.gradient));
    return bank;
}

// The bike's best acceleration at speed v, full throttle in the gear that pulls hardest, with
// the rider aboard; the tyre's grip on the course limits it and the ground's drag takes from it.
double bike_acceleration(const BikeDef& def, double v, const Course& course) {
    const WheelDef& rear = def.rear_wheel;
    const double radius = rear.ring_radius + rear.tube_radius;
    const double mass = def.frame_mass + def.fork_mass + 2 * def.swingarm_mass +
                        def.front_wheel.tyre_mass + def.front_wheel.hub_mass + rear.tyre_mass +
                        rear.hub_mass + def.rider_mass;
    double best = 0;
    for (int gear = 0; gear < kGearCount; ++gear) {
        const double ratio = def.gear_ratios[gear] * def.primary_ratio *
                             std::fmax(3.0, std::floor(def.rear_sprocket)) /
                             std::fmax(3.0, std::floor(def.front_sprocket));
        if (!(ratio > 0)) continue;
        const double rpm = std::max(v / radius * ratio * kRadPerSecToRpm, 0.5 * def.shift_down_rpm);
        if (rpm > def.redline_rpm) continue;
        const double torque = torque_map(def, float(rpm), 1);
        best = std::max(best, torque * ratio * kDrivelineEfficiency / radius / mass);
    }
    return std::min(best, kDriveShare * course.grip * kGravity) - course.drag;
}

// Whether the point `s` along `path` is on the mound, or within `margin` of its ends.
bool on_mound(const Mound& mound, int path, double s, double margin = 0) {
    return mound.path == path && s >= mound.s0 - margin && s <= mound.s0 + mound.length() + margin;
}

// Whether the jump takes off from the mound.
bool takes_off_from(const Jump& jump, const Mound& mound) {
    return on_mound(mound, jump.path, jump.lip);
}

// Whether any jump takes off from the mound.
bool jumped(const Course& course, const Mound& mound) {
    for (const Jump& jump : course.jumps)
        if (takes_off_from(jump, mound)) return true;
    return false;
}

// Whether p is on ground built up without a jump over it (whoops, rollers), ridden slower.
bool rough(const Course& course, RoutePoint p) {
    for (const Mound& mound : course.mounds)
        if (on_mound(mound, p.path, p.s) && !jumped(course, mound)) return true;
    return false;
}

// Up the face and through the air a jump is ridden at the speed that lands it, and so is the
// rest of the mound it is built on: a rhythm section at one steady pace, a landing rolled out.
double jump_speed_limit(const Route& route, RoutePoint p) {
    double limit = INFINITY;
    const Course& course = *route.course;
    for (size_t j = 0; j < course.jumps.size(); ++j) {
        const Jump& jump = course.jumps[j];
        if (jump.path != p.path || route.lip_speeds[j] <= 0) continue;
        double end = jump.knuckle;
        for (const Mound& mound : course.mounds)
            if (takes_off_from(jump, mound)) end = std::max(end, mound.s0 + mound.length());
        if (p.s >= jump.lip - kRunUp && p.s <= end) limit = std::min(limit, route.lip_speeds[j]);
    }
    return limit;
}

bool airborne(const Course& course, RoutePoint p) {
    for (const Jump& jump : course.jumps)
        if (jump.path == p.path && p.s > jump.lip && p.s < jump.knuckle) return true;
    return false;
}

// Distances along the route at which the gates of the first lap and of the normal lap after it
// are crossed: entries 0..F-1, then F..F+N-1.
std::vector<double> gate_distances(const Route& route) {
    const Course& course = *route.course;
    std::vector<double> at;
    // On the first lap the finish line (on the start straight of the lap) is passed once on the
    // way to the first turn before it counts.
    auto lap_distance = [&](const CourseCheckpoint& c, int laps_done) {
        if (c.path == 0) return c.s - route.start;
        return route.lead + laps_done * route.lap + c.s;
    };
    for (int gate : course.first_lap) {
        const CourseCheckpoint& c = course.checkpoints[size_t(gate)];
        double d = lap_distance(c, 0);
        if (!at.empty() && d <= at.back()) d += route.lap;
        at.push_back(d);
    }
    for (int gate : course.normal_lap) {
        const CourseCheckpoint& c = course.checkpoints[size_t(gate)];
        double d = lap_distance(c, 0);
        while (d <= at.back()) d += route.lap;
        at.push_back(d);
    }
    return at;
}

RideShape ride_shape(const Route& route, const RideLine& line, size_t steps) {
    RideShape shape;
    for (size_t i = 0; i < steps; ++i) {
        const double d = double(i) * kStep;
        const RoutePoint p = route.at(d);
        const PathSample& at = sample_at(route.course->paths[size_t(p.path)], p.s);
        shape.offsets.push_back(line.at(route, d));
        shape.points.push_back(at.p + left_of(at.t) * shape.offsets.back());
    }
    const size_t span = size_t(kBendSpan / kStep);
    shape.curvature.assign(steps, 0);
    for (size_t i = span; i + span < steps; ++i) {
        // The bend of the circle through the points either side (positive to the left).
        const Vec2 a = shape.points[i] - shape.points[i - span];
        const Vec2 b = shape.points[i + span] - shape.points[i];
        const Vec2 c = a + b;
        const double lengths = std::sqrt(dot(a, a) * dot(b, b) * dot(c, c));
        if (lengths > 0) shape.curvature[i] = -2 * cross(a, b) / lengths;
    }
    return shape;
}

// The speed the pace allows at every step of a ride: through turns the share of the grip the
// skill dares (a berm's bank holds the bike up as well), full throttle out of them as hard as the
// bike pulls with what grip the turn leaves, and braking into the next in time, mostly before it.
std::vector<double> speed_profile(const Route& route, const RideShape& shape, const RidingPace& pace) {
    const size_t steps = shape.points.size();
    const BikeDef& bike = bike_def(0);
    std::vector<double> v(steps), cornering(steps);
    for (size_t i = 0; i < steps; ++i) {
        const RoutePoint p = route.at(double(i) * kStep);
        const double curvature = std::fabs(shape.curvature[i]);
        const double bank = bank_at(*route.course, p, shape.offsets[i]);
        const double friction = pace.grip * route.course->grip;
        cornering[i] = kGravity * (std::sin(bank) + friction * std::cos(bank)) /
                       std::max(std::cos(bank) - friction * std::sin(bank), 0.5);
        const double top = rough(*route.course, p) ? pace.rough_speed : pace.top_speed;
        v[i] = curvature > 0 ? std::min(top, std::sqrt(cornering[i] / curvature)) : top;
        v[i] = std::min(v[i], jump_speed_limit(route, p));
    }
    // The share of the tyres' grip left along the ride when the turn takes `turning` of `usable`.
    auto straight_share = [&](size_t i, double speed, double usable) {
        const double turning = speed * speed * std::fabs(shape.curvature[i]) / cornering[i];
        return std::sqrt(std::max(0.0, 1 - (turning / usable) * (turning / usable)));
    };
    v[0] = 0;  // from standing at the gate
    for (size_t i = 1; i < steps; ++i) {
        const double a = pace.power * bike_acceleration(bike, v[i - 1], *route.course) *
                         straight_share(i, v[i - 1], 1);
        v[i] = std::min(v[i], std::sqrt(std::max(0.0, v[i - 1] * v[i - 1] + 2 * a * kStep)));
    }
    const double braking = pace.grip * kBrakingShare * route.course->grip * kGravity;
    for (size_t i = steps - 1; i-- > 0;) {
        const double a = braking * straight_share(i, v[i + 1], kTurnInShare);
        v[i] = std::min(v[i], std::sqrt(v[i + 1] * v[i + 1] + 2 * a * kStep));
    }
    return v;
}

// The ride sampled every quarter second (`d` still counts along the route's centre line).
std::vector<RideSample> ride(const RideShape& shape, const std::vector<double>& speeds) {
    std::vector<RideSample> samples;
    double t = 0, next = 0;
    for (size_t i = 0; i + 1 < speeds.size(); ++i) {
        const double d = double(i) * kStep;
        if (t >= next) {
            samples.push_back({d, t, speeds[i]});
            next += kSampleSeconds;
        }
        const Vec2 step = shape.points[i + 1] - shape.points[i];
        t += std::sqrt(dot(step, step)) / std::max((speeds[i] + speeds[i + 1]) / 2, kSlowest);
    }
    samples.push_back({double(speeds.size() - 1) * kStep, t, speeds.back()});
    return samples;
}

// Seconds after the gate drop at distance d (linear between the ride's samples).
double time_at(const std::vector<RideSample>& samples, double d) {
    auto after = std::lower_bound(samples.begin(), samples.end(), d,
                                  [](const RideSample& s, double x) { return s.d < x; });
    if (after == samples.begin()) return 0;
    if (after == samples.end()) return samples.back().t;
    const RideSample& a = *(after - 1);
    const RideSample& b = *after;
    return a.t + (b.t - a.t) * (d - a.d) / (b.d - a.d);
}

LineSample line_sample(const BuiltTrack& track, const Route& route, const RideSample& ride,
                       const RideShape& shape, float frame_height) {
    const RoutePoint p = route.at(ride.d);
    const size_t i = size_t(std::lround(ride.d / kStep));
    const Vec2 place = shape.points[i];
    const float ground = elevation_at(track.hf, float(place.x), float(place.z));
    // Leaning into the turn: positive (to the left) in a left turn.
    const double roll = exact_atan2(ride.speed * ride.speed * shape.curvature[i], kGravity);
    const double speed = airborne(track.course, p) ? -ride.speed : ride.speed;
    return LineSample{float(place.x), ground + frame_height, float(place.z), float(speed),
                      float(roll)};
}

int32_t tics(double seconds) { return int32_t(std::lround(seconds * 128)); }

}  // namespace

// Found by descending the summed squared bend of the line's points, first over long spans
// (which settles a whole turn quickly), then over short ones.
std::vector<double> racing_line(const Course& course) {
    const CoursePath& lap = course.paths[1];
    const size_t n = size_t(lap.length / kLineSpacing);
    std::vector<Vec2> centre(n), left(n);
    std::vector<double> room(n), offset(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const double s = double(i) * kLineSpacing;
        const PathSample& at = sample_at(lap, s);
        centre[i] = at.p;
        left[i] = left_of(at.t);
        const double from_join = std::min(s, lap.length - s);
        room[i] = std::min(course.half_width - kEdgeRoom,
                           kJoinWidening * std::max(0.0, from_join - 10));
        for (const Mound& mound : course.mounds)
            if (on_mound(mound, 1, s, kJumpApproach) && jumped(course, mound))
                room[i] = std::min(room[i], kJumpRoom);
    }
    std::vector<Vec2> point(n), bend(n);
    auto wrap = [n](size_t i, ptrdiff_t k) {
        return size_t((ptrdiff_t(i) + k + ptrdiff_t(n)) % ptrdiff_t(n));
    };
    for (ptrdiff_t span : {16, 8, 4, 2, 1}) {
        for (int iteration = 0; iteration < 3000; ++iteration) {
            for (size_t i = 0; i < n; ++i) point[i] = centre[i] + left[i] * offset[i];
            for (size_t i = 0; i < n; ++i)
                bend[i] = point[wrap(i, -span)] + point[wrap(i, span)] - point[i] * 2;
            for (size_t i = 0; i < n; ++i) {
                const Vec2 push = bend[wrap(i, -span)] + bend[wrap(i, span)] - bend[i] * 2;
                offset[i] = std::clamp(offset[i] - 0.05 * dot(push, left[i]), -room[i], room[i]);
            }
        }
    }
    return offset;
}

RidingPace riding_pace(int skill) {
    // The expert's margins; the amateur and the novice keep a larger share of them in hand.
    const RidingPace expert{80, 28, 0.78, 1.0};
    const double share[] = {0.6, 0.82, 1.0};
    const double f = share[std::clamp(skill, 0, 2)];
    return {expert.top_speed * f, expert.rough_speed * f, expert.grip * f, expert.power * f};
}

LineStore course_lines(const BuiltTrack& track, int skill, const std::vector<double>& racing) {
    LineStore store;
    size_line_store(store, track.gates);
    store.skill = skill;
    if (!have_line_store(store)) return store;
    const Course& course = track.course;
    // A bike at the gate stands with its frame behind the gate point by the wheel's distance.
    const Vec3 frame = body_start_position(bike_def(0), BodyFrame);
    const Vec3 wheel = body_start_position(bike_def(0), BodyFrontWheel);
    Route route;
    route.course = &course;
    route.start = course.gate_s - (frame.z - wheel.z) - kGateRowOffset;
    route.lead = course.paths[0].length - route.start;
    route.lap = course.paths[1].length;
    const std::vector<double> gates = gate_distances(route);
    route.length = gates.back() + route.lap / 4;  // on past the last gate
    route.racing = racing;
    const size_t steps = size_t(route.length / kStep) + 1;
    // Each jump at the middle of the speeds that land it.
    for (const Jump& jump : course.jumps) {
        const JumpSpeeds speeds = jump_speeds(track.hf, course, jump);
        route.lip_speeds.push_back((speeds.slowest + speeds.fastest) / 2);
    }
    const float frame_height = float(frame.y);

    // The start and the section after it are ridden from every gate place, the lap on the
    // centre line and on either side of it. Section i runs from boundary i - 1 (the gate for
    // i = 0) to boundary i; all gates of the default course are boundaries.
    const double gate_left = (course.gate_segments - 1) * 0.5 * course.gate_spacing;
    std::vector<RideLine> rides;
    for (double offset : kLapOffsets) rides.push_back({offset, offset});
    for (int i = 0; i < course.gate_segments; ++i) {
        const double offset = gate_left - i * course.gate_spacing;
        rides.push_back({offset, std::clamp(offset, -kGateSpread, kGateSpread)});
    }
    const int first = track.gates.first_lap_gates;
    const int sections = int(store.sections.size());
    for (size_t r = 0; r < rides.size(); ++r) {
        const bool from_gate = r >= std::size(kLapOffsets);
        const RideShape shape = ride_shape(route, rides[r], steps);
        const std::vector<RideSample> samples =
            ride(shape, speed_profile(route, shape, riding_pace(skill)));
        std::vector<int32_t> crossing;
        for (double d : gates) crossing.push_back(tics(time_at(samples, d)) + kGateWaitTics);
        for (int s = 0; s < sections; ++s) {
            if ((s < 2) != from_gate) continue;
            const double from = s == 0 ? 0 : gates[size_t(s - 1)];
            const double to = gates[size_t(s)];
            Line line;
            for (const RideSample& sample : samples)
                if (sample.d >= from && sample.d < to)
                    line.samples.push_back(
                        line_sample(track, route, sample, shape, frame_height));
            // The section after the last one is the normal lap's first.
            const int next = s + 1 < sections ? s + 1 : first;
            const int32_t start = s == 0 ? 0 : crossing[size_t(s - 1)];
            const int32_t next_time = crossing[size_t(next)] - crossing[size_t(next - 1)];
            line.time_a = crossing[size_t(s)] - start;
            line.time_b = line.time_a + next_time;
            line.runs = kAssumedRuns;
            line.best_a = line.time_a;
            line.best_b = line.time_b;
            line.sum_a = kAssumedRuns * line.time_a;
            line.sum_b = kAssumedRuns * line.time_b;
            line.id = new_line_id(store);
            for (Line& slot : store.sections[size_t(s)]) {
                if (!slot.samples.empty()) continue;
                slot = std::move(line);
                break;
            }
        }
    }
    return store;
}
