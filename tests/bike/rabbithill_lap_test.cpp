// A full lap of the default track by a simple scripted rider with the player's default setup:
// steering toward the next timing gate, with throttle toward a pace that drops the further it
// has to turn. Computer riders' lines play no part. It must finish the lap, recover from any fall, and keep every body finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bike/bike_def.h"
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
    ASSERT_TRUE(ride.gates.timing_active);

    Rider& r = *ride.rider;
    const WheelDef& rear = bike_def(r.bike).rear_wheel;
    bool finite = true, was_down = false;
    int falls = 0;
    ride.ride(150, [&] {
        finite = finite && ride.all_finite();
        if (!finite) return false;
        const dReal* wheel = dBodyGetPosition(r.bodies[BodyFrontWheel]);
        update_gate_crossings(ride.gates, float(wheel[0]), float(wheel[2]), ride.tic,
                              r.gates_passed, r.gate_crossings);
        if (r.gates_passed >= ride.gates.first_lap_gates) return false;
        if (r.down_tics > 0 && !was_down) ++falls;
        was_down = r.down_tics > 0;

        const Vec3 p = ride.frame_position();
        const float* next = ride.gates.checkpoints[size_t(gate_of(ride.gates, r.gates_passed))].centre;
        double want = std::atan2(-(next[0] - p.x), -(next[2] - p.z));
        double error = std::remainder(want - ride.heading(), 2 * kPi);
        double limit = std::clamp(ride.speed() / 20, 0.3, 1.0);
        ride.input.steer = float(std::clamp(-2 * error, -limit, limit));

        // 30 ft/s heading straight for the gate, down to 12 when it must turn 0.6 rad or more.
        double target = 30 - 18 * std::clamp(std::fabs(error) / 0.6, 0.0, 1.0);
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
    EXPECT_EQ(r.down_tics, 0) << falls << " falls";
}

}  // namespace
