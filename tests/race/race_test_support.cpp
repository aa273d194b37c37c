/*
 * Builds the oval track used by the race tests and the fixture around it. race_track_files
 * replaces the shared fixture track's terrain, shading and gate files with a flat 9 x 9 grid and a
 * lap of four checkpoints. SetUp writes a one-sphere shape for every bike part, wires the race to
 * the fixture's physics world, shapes and track, then installs those files so each reset loads
 * them.
 */
#include "race_test_support.h"

#include <cmath>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"

Vec3 body_position(const Rider& rider, RiderBody body) {
    const dReal* p = dBodyGetPosition(rider.bodies[body]);
    return Vec3{p[0], p[1], p[2]};
}

Vec3 bike_origin(const Rider& rider, double heading) {
    const Vec3 local = body_start_position(bike_def(rider.bike), BodyFrame);
    const double c = std::cos(heading), s = std::sin(heading);
    // Turns the frame's start offset about the vertical axis by heading, so subtracting it from
    // the frame's world position leaves the bike origin.
    const Vec3 turned{local.x * c + local.z * s, local.y, -local.x * s + local.z * c};
    return body_position(rider, BodyFrame) - turned;
}

TrackFiles race_track_files() {
    TrackFiles files = fixture_track();
    // 81 zero heights make a 9 x 9 grid of eight 16 ft cells each way, which is 128 ft.
    files["terrain.hf"] = terrain_hf(2, 16.0f, 0.0f, 10.0f, std::vector<uint16_t>(81, 0));
    files["shadingx2.ppm"] = flat_pnm(9, 9, 3, 100);
    files["shadows.pgm"] = flat_pnm(9, 9, 1, 55);
    files["tilemap"] = std::string(16, '\0');
    files.erase("statues");
    char gate[256];
    snprintf(gate, sizeof gate, "startinggate:\n[ 50 0 96 ] %f\n[ 58 0 96 ] %f\n", kGateHeading,
             kGateHeading);
    files["timing_gates"] = std::string(gate) +
                            "checkpoints:\n"
                            "8 [ 64 0 80 ] [ 0 0 -1 ]\n8 [ 64 0 32 ] [ 0 0 -1 ]\n"
                            "8 [ 32 0 48 ] [ 0 0 1 ]\n8 [ 96 0 48 ] [ 0 0 1 ]\n"
                            "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n";
    return files;
}

void RaceTrack::SetUp() {
    TrackData::SetUp();
    // Every part of a bike collides through one sphere round its body's centre.
    for (const char* part : {"generic_frame", "generic_fork_upper", "generic_fork_lower",
                             "generic_swingarm", "front_wheel", "rear_wheel", "generic_rider"})
        put_data_file(std::string(part) + ".shp", "1\n0 0 0 0.5 1 25000 2500\n");
    physics = create_physics_world();
    race.physics = &physics;
    race.shapes = &shapes;
    race.track = &track;
    install(race_track_files());
}

void RaceTrack::TearDown() {
    // Riders are freed first, while the track and physics world they use still exist.
    free_all_riders(race);
    unload_track(track);
    destroy_physics_world(physics);
    TrackData::TearDown();
}

void RaceTrack::install(const TrackFiles& files) {
    write_track("oval", files);
    list = TrackList{};
    find_tracks(list, services);
    // Makes the next reset load the track again, so the rewritten files take effect.
    race.reload_track = true;
}

bool RaceTrack::reset(const RaceReset& request) {
    track.dir = "oval";
    return reset_race(race, request, list, RaceServices{.track = services}, &viewed_slot);
}

bool RaceTrack::reset_robots(int robots) {
    LineUp line_up{};
    // Slots from robots onward keep their value-initialized line-up entry.
    for (int slot = 0; slot < robots; ++slot) line_up[size_t(slot)] = LineUpRobot;
    RaceReset request;
    request.line_up = &line_up;
    request.laps = 3;
    return reset(request);
}
