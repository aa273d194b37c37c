// Roost in the race: the wheels of the riders throw it in the wheel-contact step, it flies after
// the world step, every copy of a race throws the same, and the Roost Density sets how much.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tic.h"
#include "race/demo.h"
#include "race/rider_placement.h"
#include "race_test_support.h"

namespace {

// The flat race field with two grounds: dirt (the default roost set, thrown as it spins) on the
// west half (x < 64) and hard-pack on the east half.
class RoostRace : public RaceTrack {
protected:
    void SetUp() override {
        RaceTrack::SetUp();
        TrackFiles files = race_track_files();
        files["tileinfo"] =
            "name dirt\ntexture @dirt.png\nroost r=104 g=76 b=52\naddtile\n"
            "name hardpack\ntexture @hardpack.png\nroost count=4 size=0.18\naddtile\n";
        files["tilemap"] = std::string("\0\0\1\1\0\0\1\1\0\0\1\1\0\0\1\1", 16);
        install(files);
    }

    // The player alone, standing still at (x, z) facing -z.
    Rider& player_at(double x, double z, int roost_frequency = 1000) {
        LineUp line_up{};
        line_up[0] = LineUpPlayer;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 1;
        request.options.roost_frequency = roost_frequency;
        EXPECT_TRUE(reset(request));
        Rider& rider = *race.slots[0].rider;
        place_rider(race, rider, x, 0, z, 0);
        return rider;
    }

    std::vector<const RoostParticle*> in_the_air() const {
        std::vector<const RoostParticle*> list;
        for (int32_t i = race.roost.active_head; i != kNoParticle;
             i = race.roost.particles[size_t(i)].next)
            list.push_back(&race.roost.particles[size_t(i)]);
        return list;
    }

    // One race tic, then no particle may still be falling below the ground.
    void tic() {
        race_tic(race);
        for (const RoostParticle* p : in_the_air())
            ASSERT_FALSE(p->velocity[1] < 0 &&
                         elevation_at(track.hf, p->position[0], p->position[2]) > p->position[1])
                << "tic " << race.tic;
    }
};

// The rider's facing direction: heading 0 faces -z.
Vec3 facing(const Rider& rider) {
    return -column(dBodyGetRotation(rider.bodies[BodyFrame]), 2);
}

// Revved with the clutch pulled, then the clutch dropped at full throttle: the rear tyre spins
// on the dirt and throws roost behind the wheel, back and up, within a tenth of a second. With
// the Roost Density at 0 the same launch throws nothing.
TEST_F(RoostRace, ALaunchOnDirtThrowsRoostBehindTheRearWheelAtOnce) {
    for (int density : {1000, 0}) {
        SCOPED_TRACE(density);
        Rider& rider = player_at(32, 40, density);
        HumanAxes& axes = race.slots[0].human.axes;
        for (int t = 0; t < 64; ++t) tic();  // settled on its wheels
        axes.throttle = 1;
        axes.clutch = 1;
        for (int t = 0; t < 64; ++t) tic();
        ASSERT_EQ(race.roost.active_count, 0) << "nothing thrown while standing";
        axes.clutch = 0;
        for (int t = 0; t < 13; ++t) tic();
        if (density == 0) {
            EXPECT_EQ(race.roost.active_count, 0);
            continue;
        }
        ASSERT_GT(race.roost.active_count, 0);
        const Vec3 ahead = facing(rider);
        const Vec3 wheel = to_vec3(dBodyGetPosition(rider.wheels[RearWheel].body));
        double along = 0, back = 0, up = 0;
        for (const RoostParticle* p : in_the_air()) {
            along += dot(to_vec3(p->position) - wheel, ahead);
            back -= dot(to_vec3(p->velocity), ahead);
            up += p->velocity[1];
        }
        const double n = race.roost.active_count;
        EXPECT_LT(along / n, -0.3) << "behind the rear axle, ft";
        EXPECT_GT(back / n, 2) << "thrown back, ft/s";
        EXPECT_GT(up / n, 2) << "and up, ft/s";
        EXPECT_EQ(race.track->billboards.billboards[size_t(race.roost.active_head)].colour[0], 104)
            << "in the dirt's colour";
    }
}

// A bike pushed along hard-pack at walking pace, its wheels rolling, throws nothing: its tyres do
// not slip. Pushed the same with the rear wheel locked, that tyre slides and throws.
TEST_F(RoostRace, RollingOnHardPackAtWalkingPaceThrowsNothing) {
    constexpr double kWalk = 4.5;  // ft/s, above the hard-pack's slip threshold of 4
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "rear wheel locked" : "rolling");
        Rider& rider = player_at(96, 100);
        for (int t = 0; t < 64; ++t) tic();
        int touching = 0, thrown = 0;
        for (int t = 0; t < 128; ++t) {
            const Vec3 v = facing(rider) * kWalk;
            for (dBodyID body : rider.bodies) dBodySetLinearVel(body, v.x, v.y, v.z);
            for (int w : {FrontWheel, RearWheel}) {
                const WheelContact& wheel = rider.wheels[w];
                const double spin = kWalk / (wheel.ring_radius + wheel.tube_radius);
                const Vec3 axle = column(dBodyGetRotation(wheel.body), 0);
                const Vec3 turn = axle * (locked && w == RearWheel ? 0 : -spin);
                dBodySetAngularVel(wheel.body, turn.x, turn.y, turn.z);
            }
            tic();
            if (rider.wheels[RearWheel].depth > 0) ++touching;
            thrown = std::max(thrown, race.roost.active_count);
        }
        EXPECT_EQ(touching, 128) << "on the ground all along";
        if (locked)
            EXPECT_GT(thrown, 0);
        else
            EXPECT_EQ(thrown, 0);
    }
}

// The roost in the air after one tic: a digest of every particle's position and velocity
// (newest first), how many there are and where their middle is.
struct RoostTic {
    uint64_t digest = 0;
    int count = 0;
    Vec3 centre;
    bool operator==(const RoostTic& o) const { return digest == o.digest; }
};

RoostTic roost_tic(const RoostPool& pool) {
    RoostTic t;
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            h ^= static_cast<const uint8_t*>(data)[i];
            h *= 0x100000001b3ull;
        }
    };
    for (int32_t i = pool.active_head; i != kNoParticle; i = pool.particles[size_t(i)].next) {
        const RoostParticle& p = pool.particles[size_t(i)];
        mix(p.position, sizeof p.position);
        mix(p.velocity, sizeof p.velocity);
        t.centre += to_vec3(p.position);
    }
    t.digest = h;
    t.count = pool.active_count;
    if (t.count > 0) t.centre = t.centre * (1.0 / t.count);
    return t;
}

// Ten seconds of the player launching again and again on the dirt, stood back at the start every
// two seconds, recorded to a demo; and its playback. Each gives the roost after every tic.
class RoostReplay : public RoostRace {
protected:
    static constexpr int kTics = 10 * kTicsPerSecond;

    std::vector<RoostTic> record() {
        LineUp line_up{};
        line_up[0] = LineUpPlayer;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 1;
        request.record_demo = true;
        race.tic = 0;
        race.reload_track = true;
        EXPECT_TRUE(reset(request));
        Rider& rider = *race.slots[0].rider;
        HumanAxes& axes = race.slots[0].human.axes;
        std::vector<RoostTic> digests;
        while (race.tic < kTics) {
            const int phase = race.tic % 256;
            if (phase == 0) place_rider(race, rider, 32, 0, 100, 0);
            axes.throttle = phase >= 64 ? 1 : 0;
            axes.clutch = phase >= 64 && phase < 128 ? 1 : 0;  // revved, then dropped
            tic();
            digests.push_back(roost_tic(race.roost));
            thrown = std::max(thrown, race.roost.active_count);
        }
        demo_stop_recording(race);
        return digests;
    }

    std::vector<RoostTic> play() {
        LineUp nobody{};
        RaceReset request;
        request.line_up = &nobody;
        request.playback = true;
        race.reload_track = true;
        EXPECT_TRUE(reset(request));
        EXPECT_EQ(race.slots[0].kind, SlotKind::Replay);
        std::vector<RoostTic> digests;
        while (race.tic < kTics) {
            tic();
            digests.push_back(roost_tic(race.roost));
            thrown = std::max(thrown, race.roost.active_count);
        }
        return digests;
    }

    int thrown = 0;
};

// The roost is part of the race: two runs of the same race throw the same particles tic for
// tic, and so do two playbacks of its demo. The playback's riders are posed from the demo's
// packed snapshots, so their tyres slip a little differently from the race's: the replayed roost
// is as much and in the same place, though not the same particles.
TEST_F(RoostReplay, TheSameRaceThrowsTheSameRoost) {
    const std::vector<RoostTic> raced = record();
    ASSERT_GT(thrown, 500) << "the launches threw roost";
    EXPECT_EQ(record(), raced);

    const std::vector<RoostTic> played = play();
    EXPECT_EQ(play(), played);
    ASSERT_EQ(played.size(), raced.size());
    // Second by second: as many particles in the air, about the same middle.
    for (size_t second = 0; second < 10; ++second) {
        SCOPED_TRACE(second);
        double raced_count = 0, played_count = 0;
        Vec3 raced_centre, played_centre;
        for (size_t i = second * kTicsPerSecond; i < (second + 1) * kTicsPerSecond; ++i) {
            raced_count += raced[i].count;
            played_count += played[i].count;
            raced_centre += raced[i].centre * raced[i].count;
            played_centre += played[i].centre * played[i].count;
        }
        EXPECT_NEAR(played_count, raced_count, 0.1 * raced_count);
        if (raced_count == 0 || played_count == 0) continue;
        const Vec3 offset = played_centre * (1 / played_count) - raced_centre * (1 / raced_count);
        EXPECT_LT(length(offset), 2.0) << "ft";
    }
}

}  // namespace
