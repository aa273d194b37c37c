// A full lap of the default track by a simple scripted rider: the player's default setup, throttle
// toward a speed the next bends allow, steering toward a point 20 ft ahead on the course's centre
// line. It must finish the lap, recover from any fall, and keep every body finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bike/bike_def.h"
#include "course.h"
#include "files/file_index.h"
#include "ride_support.h"
#include "support/temp_dir.h"
#include "track/statues.h"
#include "track/track.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The default track as the program finds it beside itself.
bool load_rabbithill(Track& track) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    setenv("QX_HOME", TARVEX_GAME_DIR, 1);
    free_file_index();
    TrackServices services;
    TrackList list;
    track.dir = "rabbithill";
    bool loaded = find_tracks(list, services) && load_track(track, list, services);
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
    return loaded;
}

// How far along `path` the sample nearest `p` lies.
double distance_along(const CoursePath& path, Vec3 p) {
    double best = INFINITY, s = 0;
    for (const PathSample& sample : path.samples) {
        double dx = sample.p.x - p.x, dz = sample.p.z - p.z;
        if (dx * dx + dz * dz < best) {
            best = dx * dx + dz * dz;
            s = sample.s;
        }
    }
    return s;
}

TEST(RabbithillLap, AScriptedRiderCompletesALap) {
    Track track;
    ASSERT_TRUE(load_rabbithill(track));
    const StartPosition& gate = track.gates.start_positions[track.gates.start_positions.size() / 2];
    const Vec3 ahead = {-std::sin(gate.heading), 0, -std::cos(gate.heading)};
    Vec3 at = Vec3{gate.x, 0, gate.z} - ahead * 6.0;
    at.y = elevation_at(track.hf, float(at.x), float(at.z)) + 0.05;

    BikeSetup setup;  // the player's defaults
    Ride ride(std::move(track.hf), "yz250f(2017)", &setup, at, gate.heading);
    ride.gates = track.gates;
    ride.statues = std::move(track.statues);
    unload_track(track);
    // The gate is down: its segments lie flat.
    for (const StartPosition& position : ride.gates.start_positions)
        if (position.statue >= 0)
            pose_gate_segment(ride.statues.statues[size_t(position.statue)], ride.ground, 0);
    statue_buckets_fill(ride.statues, ride.ground.extent);

    Rider& r = *ride.rider;
    const Course course = make_rabbithill_course();
    const WheelDef& rear = bike_def(r.bike).rear_wheel;
    bool on_lap = false, finite = true, was_down = false;
    int crashes = 0;
    ride.ride(150, [&] {
        finite = finite && ride.all_finite();
        if (!finite) return false;
        const dReal* wheel = dBodyGetPosition(r.bodies[BodyFrontWheel]);
        update_gate_crossings(ride.gates, float(wheel[0]), float(wheel[2]), ride.tic,
                              r.gates_passed, r.gate_crossings);
        if (r.gates_passed >= ride.gates.first_lap_gates) return false;
        if (r.down_tics > 0 && !was_down) ++crashes;
        was_down = r.down_tics > 0;

        // Path 0 leads from the gate onto the lap, path 1.
        const Vec3 p = ride.frame_position();
        const CoursePath* path = &course.paths[on_lap ? 1 : 0];
        double here = distance_along(*path, p);
        if (!on_lap && here > path->length - 25) {
            on_lap = true;
            path = &course.paths[1];
            here = distance_along(*path, p);
        }
        const PathSample& aim = sample_at(*path, here + 20);
        double want = std::atan2(-(aim.p.x - p.x), -(aim.p.z - p.z));
        double error = std::remainder(want - ride.heading(), 2 * kPi);
        double limit = std::clamp(ride.speed() / 20, 0.3, 1.0);
        ride.input.steer = float(std::clamp(-2 * error, -limit, limit));

        // As fast as the tightest bend in the next 50 ft allows (1/2 g across it), 12..40 ft/s.
        double curvature = 0;
        for (double further = 0; further < 50; further += 5)
            curvature = std::max(curvature, std::fabs(sample_at(*path, here + further).curvature));
        double target = std::clamp(std::sqrt(16 / std::max(curvature, 1e-3)), 12.0, 40.0);
        double spin = std::fabs(dJointGetHingeAngleRate(r.joints[JointRearAxle])) *
                      (rear.ring_radius + rear.tube_radius);
        double throttle = std::clamp((target - ride.speed()) * 0.3 + 0.2, 0.0, 1.0);
        if (spin > ride.speed() + 6) throttle = 0.15;  // the rear tyre has broken loose
        ride.input.throttle = float(throttle);
        ride.input.front_brake = ride.speed() > target + 5 ? 0.5f : 0.0f;
        return true;
    });
    ASSERT_TRUE(finite) << "at tic " << ride.tic;
    EXPECT_EQ(r.gates_passed, ride.gates.first_lap_gates) << "in " << ride.tic / 128.0 << " s";
    EXPECT_EQ(r.down_tics, 0) << crashes << " falls";
}

}  // namespace
