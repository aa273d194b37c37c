// A race recorded to a demo and played back through the race itself: the replayed riders take
// the recorded poses again, the ground ends up with the same ruts, and skip and rewind move the
// playback without digging anything twice or learning a line across the jump in time.
#include "race/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bike/rider_snapshot.h"
#include "core/tic.h"
#include "race/demo.h"
#include "race/line_learning.h"
#include "race/rider_placement.h"
#include "race_test_support.h"

namespace {

constexpr int kRaceTics = 60 * kTicsPerSecond + 16;  // a minute, ending on a demo block

// (slot, tic) -> the snapshot packed at that tic.
using Poses = std::map<std::pair<int, int>, RiderSnapshot>;

// Where two snapshots of the same pose may differ: the quaternions and the rider body's offset
// are decoded, normalised and encoded again, which may move a code by one, and a wheel angle of
// half a turn is stored as either end of its range. A posed rider stands on its rear tyre, so a
// bike whose tyre had sunk into the soft ground is shown lifted by that much, and its foot goes
// down and comes up at its own pace after the recorded dab flag. Everything else repacks
// exactly.
void expect_same_pose(const RiderSnapshot& replayed, const RiderSnapshot& recorded,
                      double terrain_size, const std::string& where) {
    auto u16 = [](const RiderSnapshot& s, int at) { return int(s.bytes[at] | s.bytes[at + 1] << 8); };
    auto u24 = [](const RiderSnapshot& s, int at) {
        return int(s.bytes[at] | s.bytes[at + 1] << 8 | s.bytes[at + 2] << 16);
    };
    EXPECT_EQ(u24(replayed, 0), u24(recorded, 0)) << where << " x";
    EXPECT_EQ(u24(replayed, 6), u24(recorded, 6)) << where << " z";
    const double lift = (u24(replayed, 3) - u24(recorded, 3)) * terrain_size / 16777215.0;
    EXPECT_TRUE(lift >= 0 && lift < 0.25) << where << " lifted by " << lift;
    for (int at : {9, 11, 13, 15, 20, 22, 24, 26, 28, 30, 32})
        EXPECT_LE(std::abs(u16(replayed, at) - u16(recorded, at)), 1) << where << " field " << at;
    for (int at : {17, 18, 19, 37, 38})
        EXPECT_EQ(replayed.bytes[at], recorded.bytes[at]) << where << " byte " << at;
    constexpr uint8_t kDabBit = 8;
    EXPECT_EQ(replayed.bytes[36] & ~kDabBit, recorded.bytes[36] & ~kDabBit) << where << " state";
    for (int at : {34, 35}) {
        const int turn = std::abs(replayed.bytes[at] - recorded.bytes[at]);
        EXPECT_TRUE(turn <= 1 || turn >= 254) << where << " wheel " << at;
    }
}

// The ground once every queued rut has been dug.
std::vector<float> settled_ground(Track& track, int erosion) {
    for (int32_t tic = 0; track.erosion.count > 0; ++tic)
        apply_erosion(track.erosion, track.hf, float(erosion) / 1024.0f, nullptr, tic);
    return track.hf.heights;
}

class Playback : public RaceTrack {
protected:
    void SetUp() override {
        RaceTrack::SetUp();
        // A finer grid than the race fixture's, so that ruts reach its vertices.
        TrackFiles files = race_track_files();
        files["terrain.hf"] = terrain_hf(4, 4.0f, 0.0f, 10.0f, std::vector<uint16_t>(33 * 33, 0));
        files["shadingx2.ppm"] = flat_pnm(33, 33, 3, 100);
        files["tilemap"] = std::string(16 * 16, '\0');
        files.erase("shadows.pgm");
        // Soft dirt: it gives under a wheel that barely moves, so a fallen bike digs too.
        files["tileinfo"] =
            "name dirt\ntexture @dirt.png\nerode_off_speed 0\nerode_on_speed 1\n"
            "erode_lower 5\nerode_upper 60\naddtile\n";
        install(files);
    }

    // The riders do not balance yet: one that has toppled, or is about to leave the field, is
    // stood up again where it is, facing the middle of the field, and rides on.
    void keep_riding(Rider& rider) {
        const Vec3 at = body_position(rider, BodyFrame);
        const dReal* rotation = dBodyGetRotation(rider.bodies[BodyFrame]);
        const bool upright = rotation[5] > 0.7;
        const bool inside = at.x > 24 && at.x < 104 && at.z > 24 && at.z < 104;
        if (!(upright && inside)) {
            const double x = std::clamp(at.x, 32.0, 96.0), z = std::clamp(at.z, 32.0, 96.0);
            // Facing direction d means heading atan2(-d.x, -d.z).
            const double heading = std::atan2(x - 64, z - 64);
            place_rider(race, rider, x, elevation_at(track.hf, float(x), float(z)), z, heading);
        }
        set_clutch(rider, 1);
        set_throttle(rider, 1);
        // The player's controls come from the axes its pilot shapes in the race tic.
        race.slots[size_t(rider.slot)].human.axes.throttle = 1;
    }

    // A minute of a player and a computer rider at full throttle, recorded with ruts on.
    void record_race() {
        LineUp line_up{};
        line_up[0] = LineUpPlayer;
        line_up[1] = LineUpRobot;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 3;
        request.record_demo = true;
        race.tic = 0;
        ASSERT_TRUE(reset(request));
        ASSERT_GT(race.erosion, 0);
        for (int slot = 0; slot < 2; ++slot) keep_pose(slot);
        while (race.tic < kRaceTics) {
            for (int slot = 0; slot < 2; ++slot) keep_riding(*race.slots[size_t(slot)].rider);
            race_tic(race);
            for (int slot = 0; slot < 2; ++slot) keep_pose(slot);
        }
        demo_stop_recording(race);
        recorded_ground = settled_ground(track, race.erosion);
        ASSERT_NE(recorded_ground, track.hf.base_heights) << "the riders dug ruts";
        ASSERT_EQ(recorded.size(), 2u * (kRaceTics / 4 + 1));
    }

    // The recorder's snapshot of this tic, from the slot's history.
    void keep_pose(int slot) {
        const StateHistory& history = race.slots[size_t(slot)].history;
        const HistoryEntry& newest = history_entry(history, history.head);
        if (newest.tic == race.tic) recorded[{slot, newest.tic}] = newest.snapshot;
    }

    // Plays "@demos/default.qxdemo" from the start on freshly loaded ground, with the player's
    // ruts setting at `erode_scale`.
    void start_playback(int erode_scale = RaceOptions{}.erode_scale) {
        LineUp nobody{};
        RaceReset request;
        request.line_up = &nobody;
        request.playback = true;
        request.options.erode_scale = erode_scale;
        race.reload_track = true;
        ASSERT_TRUE(reset(request));
    }

    // Runs the race up to `last`, checking after every tic whose snapshot was recorded that the
    // replayed riders stand as recorded (a tic's race_tic poses from the snapshot of its start).
    void play_until(int32_t last) {
        while (race.tic < last) {
            const int32_t shown = race.tic;
            race_tic(race);
            for (int slot = 0; slot < 2; ++slot) check_pose(slot, shown);
        }
    }

    void check_pose(int slot, int32_t tic) {
        auto found = recorded.find({slot, tic});
        if (found == recorded.end()) return;
        RiderSnapshot replayed;
        snapshot_pack(*race.slots[size_t(slot)].rider, snapshot_space(track.hf), replayed);
        expect_same_pose(replayed, found->second, track.hf.extent,
                         "slot " + std::to_string(slot) + " tic " + std::to_string(tic));
        ++poses_checked;
    }

    Poses recorded;
    std::vector<float> recorded_ground;
    int poses_checked = 0;
};

TEST_F(Playback, ARecordedMinuteReplaysItsPosesAndItsRuts) {
    record_race();
    const int erosion = race.erosion;
    start_playback(0);  // the demo's own setting replaces the player's
    ASSERT_EQ(race.tic, 0) << "the demo's first block sets the clock";
    ASSERT_EQ(race.slots[0].kind, SlotKind::Replay);
    ASSERT_EQ(race.slots[1].kind, SlotKind::Replay);
    EXPECT_EQ(race.slots[2].rider, nullptr) << "no computer rider joins a playback";
    EXPECT_EQ(race.laps_to_run, 3) << "the demo's laps";

    play_until(kRaceTics + 1);
    EXPECT_EQ(poses_checked, int(recorded.size())) << "every recorded pose";
    EXPECT_EQ(race.erosion, erosion);
    EXPECT_EQ(settled_ground(track, race.erosion), recorded_ground);
}

TEST_F(Playback, RewindingFiveSecondsAndPlayingOnGivesTheSameRaceAndGround) {
    record_race();
    start_playback();
    play_until(40 * kTicsPerSecond);

    // Gates crossed after the tic the race goes back to (or missed) are taken back, and the
    // results are no longer final.
    Rider& rider = *race.slots[0].rider;
    rider.gate_crossings = {100, race.tic - 200, race.tic - 10, -1};
    rider.gates_passed = 4;
    race.results_final = true;

    // Skip and rewind leave a race alone while anyone in it rides for real.
    race.slots[1].kind = SlotKind::Robot;
    EXPECT_FALSE(playback_seekable(race));
    EXPECT_FALSE(seek_playback(race, -1, false));
    race.slots[1].kind = SlotKind::Replay;
    ASSERT_TRUE(playback_seekable(race));
    for (int second = 0; second < 5; ++second) {
        const int32_t before = race.tic;
        ASSERT_TRUE(seek_playback(race, -1, false));
        EXPECT_EQ(race.tic, before - kTicsPerSecond) << "the race shows the tic one second back";
        if (second == 0) {
            EXPECT_EQ(rider.gates_passed, 2);
            EXPECT_EQ(rider.gate_crossings, (std::vector<int32_t>{100, before - 200}));
            EXPECT_FALSE(race.results_final);
            // The line learning starts over: no passage that spans the jump back is learned.
            const LineRecorder& recorder = race.lines.recorders[0];
            EXPECT_EQ(recorder.first_gate, 2);
            EXPECT_LE(recorder.buffers[0].size() + recorder.buffers[1].size(), 1u);
        }
    }
    EXPECT_EQ(race.tic, 35 * kTicsPerSecond);

    // Played on, every pose comes back as recorded and no rut is dug a second time.
    poses_checked = 0;
    play_until(kRaceTics + 1);
    EXPECT_GT(poses_checked, 2 * 25 * 32 - 2);
    EXPECT_EQ(settled_ground(track, race.erosion), recorded_ground);

    // A skip forward runs the race on by a second.
    const int32_t before = race.tic;
    ASSERT_TRUE(seek_playback(race, +1, false));
    EXPECT_EQ(race.tic, before + kTicsPerSecond);
}

TEST_F(Playback, OldDemosSkipBySeekingUnlessAccurate) {
    // A version-5 demo of one rider: a snapshot for every tic, found by its position in the file.
    std::string demo = "QX05 1 0 3\noval\nyz250f(2017)||||\n7\nPat\n\n";
    for (int t = 0; t < 2000; ++t) demo += std::string(size_t(kSnapshotBytes), char(0x80));
    put_data_file("demos/default.qxdemo", demo);
    LineUp nobody{};
    RaceReset request;
    request.line_up = &nobody;
    request.playback = true;
    ASSERT_TRUE(reset(request));
    ASSERT_EQ(race.slots[0].kind, SlotKind::Replay);
    for (int i = 0; i < 300; ++i) race_tic(race);

    // The oldest state a slot's history holds.
    auto oldest = [this] {
        int32_t tic = INT32_MAX;
        for (const HistoryEntry& e : race.slots[0].history.entries)
            if (e.tic >= 0) tic = std::min(tic, e.tic);
        return tic;
    };
    // Skipped by seeking, the histories start again at the new place.
    ASSERT_TRUE(seek_playback(race, +1, false));
    EXPECT_EQ(race.tic, 300 + 128);
    EXPECT_EQ(oldest(), 300 + 127);
    // --accurate-skip runs the race through the second instead.
    ASSERT_TRUE(seek_playback(race, +1, true));
    EXPECT_EQ(race.tic, 300 + 256);
    EXPECT_LT(oldest(), 300 + 256 - 100);
    ASSERT_TRUE(seek_playback(race, -1, true));
    EXPECT_EQ(race.tic, 300 + 128) << "backwards it always seeks";
    EXPECT_FALSE(seek_playback(race, +20, false)) << "past the end of the demo";
    EXPECT_EQ(race.tic, 300 + 128);
}

}  // namespace
