#pragma once
// A small flat track for race tests, written into a temporary data root: 128 x 128 ft, a
// starting gate of two segments turned by kGateHeading near the south edge, and a lap of four
// checkpoints round the middle. The fixture owns a physics world, the race and the track.
#include <string>

#include "bike/physics_world.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "track/track.h"
#include "../track/track_test_support.h"

inline constexpr double kGateHeading = 0.3;

Vec3 body_position(const Rider& rider, RiderBody body);
// Where the rider's bike coordinates have their origin, for a rider turned by `heading`.
Vec3 bike_origin(const Rider& rider, double heading);

TrackFiles race_track_files();

class RaceTrack : public TrackData {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the files as the track "oval" and lists the tracks.
    void install(const TrackFiles& files);
    // Resets the race on "oval".
    bool reset(const RaceReset& request);
    // A race of `robots` computer riders in slots 0.. and nobody else.
    bool reset_robots(int robots);

    PhysicsWorld physics;
    RaceState race;
    Track track;
    TrackList list;
    int viewed_slot = 0;
};
