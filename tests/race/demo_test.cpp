/*
 * Exercises the demo recorder and player on two small tracks held by the fixture, one ridden while
 * recording and one only replayed on, so their ground and rider states can be compared.
 * record_until moves riders, advances the tic, sends any deformation packets, runs
 * demo_record_step and keeps the states that landed at history heads. play_until advances the tic,
 * runs demo_playback_step and gathers every history entry. Both give maps from (slot, stamp) to
 * raw snapshot bytes, so a recording and its playback compare with one equality. Other tests
 * hand-write headers and blocks, walk the block chain both ways, rotate backups and replay damaged
 * files.
 */
#include "race/demo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "race/race_state.h"
#include "race/ruts.h"
#include "support/temp_dir.h"
#include "track/track.h"

namespace {

// Snapshots by (slot, stamp).
using Snapshots = std::map<std::pair<int, int>, std::vector<uint8_t>>;

// Copies exactly kSnapshotBytes, so two snapshots compare equal only when every byte of the state
// matches.
std::vector<uint8_t> bytes_of(const RiderSnapshot& s) {
    return std::vector<uint8_t>(s.bytes, s.bytes + kSnapshotBytes);
}

// The state of `slot` stamped `tic`, or nothing.
std::vector<uint8_t> at(const Snapshots& s, int slot, int tic) {
    // An empty vector stands for no entry; tests check absence with empty().
    auto found = s.find({slot, tic});
    return found == s.end() ? std::vector<uint8_t>() : found->second;
}

// Entries with a negative tic are skipped, and an entry already in the map is overwritten, so
// reading the same state twice adds nothing.
void collect_histories(const RaceState& race, Snapshots& out) {
    for (int slot = 0; slot < kRiderSlots; ++slot)
        for (const HistoryEntry& e : race.slots[size_t(slot)].history.entries)
            if (e.tic >= 0) out[{slot, e.tic}] = bytes_of(e.snapshot);
}

// An absent file reads as the plain text "(missing)", so EXPECT_EQ can show it as an ordinary
// value.
std::string file_bytes(const std::string& path) {
    return std::filesystem::exists(path) ? read_text_file(path) : std::string("(missing)");
}

// A packet of a few points near (x, 100) on the 512 ft test field.
ErosionPacket test_packet(float x) {
    RutBuilder b;
    // Five points 1.5 ft apart along x starting at `x`, all at z = 100; test_packet(70) spans x =
    // 70 to 76.
    for (int k = 0; k < 5; ++k) b.points[k] = {x + 1.5f * float(k), 100.0f, 0.8f, -0.3f, k + 2};
    // Both step bounds equal the spacing of the points above.
    b.step_min_x = b.step_max_x = 1.5f;
    // The 512 matches the size of the field that make_track builds.
    return encode_erosion_packet(b, 5, 512.0f);
}

// The events waiting in a queue, oldest first.
std::vector<ErosionEvent> events_in(const ErosionQueue& q) {
    std::vector<ErosionEvent> out;
    // Reads `count` events from index `read` on, wrapping at kErosionQueueEvents, so a queue whose
    // read index sits near the ring's end still lists oldest first.
    for (int i = 0; i < q.count; ++i) out.push_back(q.ring[size_t((q.read + i) % kErosionQueueEvents)]);
    return out;
}

void apply_all(ErosionQueue& q, HeightField& hf, float rate) {
    // Loops with a rising tic until count is zero, so it ends only as apply_erosion takes events
    // off the queue.
    for (int tic = 0; q.count > 0; ++tic) apply_erosion(q, hf, rate, nullptr, tic);
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points both data roots into the temporary directory; home() builds paths under the same
        // xdg folder, so demos written by the code under test are found there.
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        // Runs after the variables change and again in TearDown, so no test starts with an index
        // built over another test's folders.
        free_file_index();
        make_parent_directories(home("demos/"));
        make_parent_directories(dir / "data/");
        // Keeps up to 1000 message lines, starting empty, so tests can search message_ring for the
        // chat and warnings a demo produces.
        set_message_lines(1000);
        clear_messages();
        physics = create_physics_world();
        // `track` is ridden while recording and `replay_track` only receives playback, so the
        // ground each ends with can be compared.
        make_track(track);
        make_track(replay_track);
        // Lists the demo's track as installed; opening a demo whose track is absent from this list
        // fails, as the end of EveryBlockTypeFromAHandWrittenDemo checks.
        tracks.dirs = {"rabbithill"};
        tracks.names = {"Rabbit Hill"};
    }
    void TearDown() override {
        for (Rider* r : riders) free_rider(r);
        destroy_physics_world(physics);
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
        clear_messages();
    }

    static void make_track(Track& t) {
        // Both tracks use this directory, which is the track name headers are written with and
        // checked against.
        t.dir = "rabbithill";
        init_height_field(t.hf, 6, 4.0f, 0.0f, 0.0f);  // 512 ft
        t.hf.tiles.resize(1);
        finish_height_field(t.hf);
        t.loaded = true;
    }

    std::string home(const std::string& name) const { return dir / ("xdg/Tarvex/" + name); }

    // These values reach the recording: the header's start tic 1800 and 3 laps, and a first block
    // reading "erode 1024".
    std::unique_ptr<RaceState> new_race(Track& on) {
        auto race = std::make_unique<RaceState>();
        race->track = &on;
        race->erosion = 1024;
        race->start_tic = 1800;
        race->extra_laps = 3;
        return race;
    }

    Rider* add_rider(RaceState& race, int slot, SlotKind kind, const char* number) {
        RiderDef def;
        // slot % 3 gives slots 0, 1 and 2 different bikes.
        def.bike_name = bike_name(slot % 3);
        def.slot = slot;
        def.gear.body_texture = "@rider_body-alt1.png";
        def.gear.number = number;
        Rider* rider = create_rider(physics, def);
        // Riders start 20 ft apart in x: slot 0 at x = 100, slot 2 at x = 140.
        move_rider(*rider, 100 + 20 * slot, 5, 100);
        riders.push_back(rider);
        race.slots[size_t(slot)].rider = rider;
        // The kind decides whether the recorder writes this slot; Replay slots stay out of
        // recordings.
        race.slots[size_t(slot)].kind = kind;
        return rider;
    }

    // Runs tics up to `last` as the race tic does for demos: riders move, the tic moves on, the
    // recorder runs. Deformation packets go out at the tics in `packets`. Returns what the
    // recorder put into the histories of the recorded riders.
    Snapshots record_until(RaceState& race, int last, const std::vector<int>& packet_tics = {}) {
        Snapshots recorded;
        while (race.tic < last) {
            for (int slot = 0; slot < kRiderSlots; ++slot)
                if (Rider* r = race.slots[size_t(slot)].rider) move_rider(*r, 0.25 * (slot + 1), 0, 0.1);
            // The tic advances before packets and the recorder run, so both are stamped with the
            // new tic.
            race.tic += 1;
            for (int t : packet_tics)
                if (t == race.tic) send_erosion_packet(race, test_packet(50.0f + float(t)));
            demo_record_step(race, false);
            for (int slot = 0; slot < kRiderSlots; ++slot) {
                SlotKind kind = race.slots[size_t(slot)].kind;
                // Replay slots are never written, so their history heads are not the recorder's.
                if (!race.slots[size_t(slot)].rider || kind == SlotKind::Replay) continue;
                const HistoryEntry& e = history_entry(race.slots[size_t(slot)].history,
                                                      race.slots[size_t(slot)].history.head);
                // Only a head stamped with this very tic is kept, so older entries never enter the
                // map; over 320 tics this yields 80 states per rider, as the 2 × 80 check shows.
                if (e.tic == race.tic) recorded[{slot, e.tic}] = bytes_of(e.snapshot);
            }
        }
        return recorded;
    }

    // Plays from the race's tic up to `last`, collecting every state that reached a history.
    Snapshots play_until(RaceState& race, int last) {
        Snapshots played;
        while (race.tic < last) {
            // Incremented first, as record_until does, so tic N is played in the step that reaches
            // N.
            race.tic += 1;
            demo_playback_step(race);
            // Collects after every step, so states read ahead of the race tic are gathered too.
            collect_histories(race, played);
        }
        return played;
    }

    // A recording of a player and a computer rider, with a ghost beside them that is not
    // recorded, run to tic 320 with three deformation packets.
    Snapshots record_two_riders(const std::vector<int>& packet_tics = {20, 40, 90}) {
        auto race = new_race(track);
        add_rider(*race, 0, SlotKind::Human, "7");
        add_rider(*race, 1, SlotKind::Robot, "21");
        // Slot 2 is a Replay ghost, so only two riders are recorded and only two names are given.
        add_rider(*race, 2, SlotKind::Replay, "99");
        DemoRecordingSetup setup;
        setup.names = {"Pat", "Roborider"};
        EXPECT_TRUE(demo_start_recording(*race, setup));
        Snapshots recorded = record_until(*race, 320, packet_tics);
        demo_stop_recording(*race);
        return recorded;
    }

    TempDir dir;
    PhysicsWorld physics;
    Track track, replay_track;
    TrackList tracks;
    std::vector<Rider*> riders;
};

TEST_F(DemoTest, HeaderRoundTripCleansNamesAndRefusesTexturesOutsideTheData) {
    DemoHeader header;
    header.race_length_tics = 76800;
    header.laps = 2;
    header.start_tic = 1700;
    // A pipe or newline would break the line-based, pipe-separated layout; both are dropped on
    // writing, giving "rabbithill".
    header.track = "rabbit|hill\n";
    DemoRider a;
    a.bike = "yz250f";
    a.body_texture = "@rider_body-alt2.png";
    a.helmet_texture = "@helmet|x.png";
    a.number = "1234";
    // Cleaned the same way: "Evil\nName|" is written and read back as "EvilName".
    a.name = "Evil\nName|";
    header.riders = {a, DemoRider{}};
    std::string path = home("demos/h.qxdemo");
    {
        UniqueStream out(stream_open(path.c_str(), "wb"));
        ASSERT_TRUE(write_demo_header(out.get(), header));
    }
    const std::string text = read_text_file(path);
    // The first line holds the version after QX, then rider count, race length in tics, laps and
    // start tic. Then come the track and, per rider, a line of bike and four textures, the number,
    // the name and a blank line.
    EXPECT_EQ(text,
              "QX06 2 76800 2 1700\nrabbithill\n"
              "yz250f|@rider_body-alt2.png|||@helmetx.png\n1234\nEvilName\n\n"
              "||||\n\n\n\n");

    UniqueStream in(stream_open(path.c_str(), "rb"));
    DemoHeader got;
    ASSERT_TRUE(read_demo_header(in.get(), got));
    EXPECT_EQ(got.version, 6);
    EXPECT_EQ(got.race_length_tics, 76800);
    EXPECT_EQ(got.laps, 2);
    EXPECT_EQ(got.start_tic, 1700);
    EXPECT_EQ(got.track, "rabbithill");
    ASSERT_EQ(got.riders.size(), 2u);
    EXPECT_EQ(got.riders[0].bike, "yz250f");
    EXPECT_EQ(got.riders[0].body_texture, "@rider_body-alt2.png");
    EXPECT_EQ(got.riders[0].helmet_texture, "@helmetx.png");
    EXPECT_EQ(got.riders[0].number, "123");  // three characters are kept
    EXPECT_EQ(got.riders[0].name, "EvilName");
    // length is the byte offset where blocks begin; with no blocks it equals the file size.
    EXPECT_EQ(got.length, int64_t(text.size()));

    // Headers from elsewhere.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        size_t riders;
        int start_tic;
    };
    const std::string rider = "kx125|@a.png|||\n20\nRoborider\n\n";
    // Version 3, version 7 and a wrong magic are refused. A missing start tic gives 1792 (14 s at
    // 128 tics a second). The rider count is capped by the riders actually written and never drops
    // below zero, and a huge start tic is clamped to kMaxDemoTic.
    const Case cases[] = {
        {"empty", "", false, 0, 0},
        {"too few numbers", "QX06 1\nt\n" + rider, false, 0, 0},
        {"unknown version", "QX07 1 0 0 0\nt\n" + rider, false, 0, 0},
        {"old version 3", "QX03 1 0 0 0\nt\n" + rider, false, 0, 0},
        {"not a demo", "XX06 1 0 0 0\nt\n" + rider, false, 0, 0},
        {"no start tic: 14 s", "QX06 1 0 3\nt\n" + rider, true, 1, 1792},
        {"three numbers are enough", "QX05 1 0\nt\n" + rider, true, 1, 1792},
        {"more riders claimed than written", "QX06 999 0 0 5\nt\n" + rider + rider, true, 2, 5},
        {"negative rider count", "QX06 -4 0 0 5\nt\n" + rider, true, 0, 5},
        {"huge numbers", "QX06 1 99999999999999999999 -7 4000000000\nt\n" + rider, true, 1,
         kMaxDemoTic},
        {"rider lines cut short", "QX06 2 0 0 0\nt\n" + rider + "kx125|||\n20\nRob", true, 1, 0},
        {"a line too long to be a header's", "QX06 1 0 0 0\nt\n" + std::string(3000, 'a'), true,
         0, 0},
    };
    // Each case rewrites the same file and reads it through a fresh stream.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text_file(path, c.text);
        UniqueStream s(stream_open(path.c_str(), "rb"));
        DemoHeader h;
        ASSERT_EQ(read_demo_header(s.get(), h), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(h.riders.size(), c.riders);
        EXPECT_EQ(h.start_tic, c.start_tic);
        // Whatever the input, length and laps never come back negative, even from "-7".
        EXPECT_GE(h.race_length_tics, 0);
        EXPECT_GE(h.laps, 0);
    }

    // Texture names become file names: only plain names of the game data are kept.
    clear_messages();
    // Body, bike and wheel names climb out of the folder, give an absolute path or hold a
    // backslash; each is blanked and only "@ok.png" survives.
    write_text_file(path, "QX06 1 0 0 0\nt\nkx125|../../x.png|/etc/passwd|@a\\b.png|@ok.png\n"
                          "1\nA\n\n");
    UniqueStream s(stream_open(path.c_str(), "rb"));
    DemoHeader h;
    ASSERT_TRUE(read_demo_header(s.get(), h));
    ASSERT_EQ(h.riders.size(), 1u);
    EXPECT_EQ(h.riders[0].body_texture, "");
    EXPECT_EQ(h.riders[0].bike_texture, "");
    EXPECT_EQ(h.riders[0].wheel_texture, "");
    EXPECT_EQ(h.riders[0].helmet_texture, "@ok.png");
    // The three refused names yield a single message between them.
    EXPECT_EQ(message_ring.shown, 1);
}

TEST_F(DemoTest, RecordingWritesABlockEvery16TicsAndWalksBothWays) {
    record_two_riders();
    const std::string path = home("demos/default.qxdemo");
    UniqueStream file(stream_open(path.c_str(), "rb"));
    DemoHeader header;
    ASSERT_TRUE(read_demo_header(file.get(), header));
    ASSERT_EQ(header.riders.size(), 2u) << "the replayed ghost is not recorded";
    EXPECT_EQ(header.riders[0].name, "Pat");
    EXPECT_EQ(header.riders[0].number, "7");
    EXPECT_EQ(header.riders[0].bike, bike_name(0));
    EXPECT_EQ(header.riders[0].body_texture, "@rider_body-alt1.png");
    EXPECT_EQ(header.riders[1].name, "Roborider");
    EXPECT_EQ(header.start_tic, 1800);
    EXPECT_EQ(header.laps, 3);
    EXPECT_EQ(header.track, "rabbithill");

    // Block reading starts at header.length, right after the header.
    DemoReader reader{std::move(file), header.length};
    using Block = std::tuple<int64_t, int32_t, int, uint32_t>;  // position, tic, type, length
    std::vector<Block> forwards;
    // The cursor pairs a position with the previous block's length, which demo_step_back needs to
    // find the block before.
    DemoCursor cursor{header.length, 0};
    DemoBlockHeader block;
    while (read_demo_block_header(reader, cursor, block) == DemoRead::Ok) {
        forwards.emplace_back(cursor.position, block.tic, block.type, block.length);
        std::vector<uint8_t> payload(block.length);
        // A block header takes 9 bytes and the payload follows it.
        ASSERT_TRUE(demo_read_at(reader, cursor.position + 9, payload.data(), block.length));
        if (block.type == DemoErode) {
            EXPECT_EQ(std::string(payload.begin(), payload.end()), "erode 1024");
        }
        if (block.type == DemoSnapshots) {
            // 4 entries per rider, oldest first, the first rider's before the second's.
            ASSERT_EQ(block.length, 8u * kDemoEntryBytes);
            for (int i = 0; i < 8; ++i) {
                const uint8_t* e = payload.data() + i * kDemoEntryBytes;
                EXPECT_EQ(e[0], i / 4);
                int32_t stamp;
                memcpy(&stamp, e + 1, 4);
                // Each entry is an ordinal byte, a 4-byte stamp and the snapshot; the block at tic
                // 16 holds stamps 4, 8, 12 and 16 for rider 0, then the same for rider 1.
                EXPECT_EQ(stamp, block.tic - 12 + 4 * (i % 4));
            }
        }
        // Moves past the header and payload and keeps this payload's length for the backward walk.
        cursor.position += 9 + block.length;
        cursor.previous_length = block.length;
    }
    // The erosion setting first, then snapshots every 16 tics with the packets in between.
    ASSERT_EQ(forwards.size(), 1u + 20u + 3u);
    // The count is 1 + 20 + 3: the erosion setting at tic 0, 320 / 16 = 20 snapshot blocks, and
    // one block for each of the three packets.
    EXPECT_EQ(std::get<2>(forwards[0]), int(DemoErode));
    EXPECT_EQ(std::get<1>(forwards[0]), 0);
    std::vector<int32_t> snapshot_tics, packet_tics;
    for (const Block& b : forwards)
        (std::get<2>(b) == DemoSnapshots ? snapshot_tics : packet_tics).push_back(std::get<1>(b));
    // The erosion block's tic 0 lands with the packets because only snapshot blocks are split off.
    EXPECT_EQ(packet_tics, (std::vector<int32_t>{0, 20, 40, 90}));
    for (size_t i = 0; i < snapshot_tics.size(); ++i) EXPECT_EQ(snapshot_tics[i], 16 * int(i + 1));

    std::vector<Block> backwards;
    int32_t tic;
    // Each backward step must land on a readable block whose tic equals the one reported.
    while (demo_step_back(reader, cursor, header.length, &tic)) {
        ASSERT_EQ(read_demo_block_header(reader, cursor, block), DemoRead::Ok);
        EXPECT_EQ(block.tic, tic);
        backwards.emplace_back(cursor.position, block.tic, block.type, block.length);
    }
    EXPECT_EQ(cursor.position, header.length);
    // The backward walk ends at header.length and visits the same blocks in reverse order.
    EXPECT_EQ(std::vector<Block>(backwards.rbegin(), backwards.rend()), forwards);
}

// Without backups the old default demo stays whole while the new one is recorded, and a
// recording that stops between blocks still ends with the riders' last states.
TEST_F(DemoTest, TheOldDemoSurvivesARecordingUntilItEndsAndTheLastStatesAreWritten) {
    // With no backups this text must stay in place until the recording stops.
    write_text_file(home("demos/default.qxdemo"), "the previous race");
    auto race = new_race(track);
    add_rider(*race, 0, SlotKind::Human, "7");
    ASSERT_TRUE(demo_start_recording(*race, DemoRecordingSetup{}));
    record_until(*race, 45);  // blocks at tics 16 and 32; states of 36 to 44 still pending
    EXPECT_EQ(file_bytes(home("demos/default.qxdemo")), "the previous race");
    demo_stop_recording(*race);
    // No temporary file is left behind once the recording has finished.
    EXPECT_FALSE(std::filesystem::exists(home("demos/default.qxdemo.tmp")));

    auto replay = new_race(replay_track);
    // A null path opens the default demo that was just written.
    ASSERT_TRUE(demo_open_playback(*replay, nullptr, tracks));
    Snapshots played = play_until(*replay, 60);
    // Tics 36 to 44 were still pending when recording stopped, and 45 falls off the 4-tic grid,
    // yet stopping stores all of them.
    for (int tic : {36, 40, 44, 45}) EXPECT_FALSE(at(played, 0, tic).empty()) << tic;
}

TEST_F(DemoTest, PlaybackReplaysStatesAndRutsAndRewindsWithoutDiggingTwice) {
    // Two recorded riders, with one state every 4 tics over 320 tics.
    Snapshots recorded = record_two_riders();
    ASSERT_EQ(recorded.size(), 2u * 80u);
    // The recorded race queued its packets as they were made; its ground once they are applied.
    std::vector<ErosionEvent> recorded_ruts = events_in(track.erosion);
    ASSERT_EQ(recorded_ruts.size(), 15u);
    // Applies the recorded race's ruts so its ground can be compared with the replay's.
    apply_all(track.erosion, track.hf, 1.0f);

    auto race = new_race(replay_track);
    // Zero here shows that the demo's erosion block, not this field, supplies the 1024 checked
    // below.
    race->erosion = 0;  // the demo's setting replaces the player's
    ASSERT_TRUE(demo_open_playback(*race, nullptr, tracks));
    EXPECT_EQ(race->start_tic, 1800);
    EXPECT_EQ(race->extra_laps, 3);
    Snapshots played = play_until(*race, 400);
    EXPECT_EQ(race->erosion, 1024);
    // Playback yields exactly the recorded states, none missing and none extra, and nothing for
    // the unrecorded ghost.
    EXPECT_EQ(played, recorded);
    EXPECT_EQ(demo_snapshot_version(*race), 6);

    std::vector<ErosionEvent> replayed_ruts = events_in(replay_track.erosion);
    ASSERT_EQ(replayed_ruts.size(), recorded_ruts.size());
    for (size_t i = 0; i < replayed_ruts.size(); ++i) {
        EXPECT_EQ(replayed_ruts[i].x, recorded_ruts[i].x);
        EXPECT_EQ(replayed_ruts[i].z, recorded_ruts[i].z);
        EXPECT_EQ(replayed_ruts[i].dx, recorded_ruts[i].dx);
        EXPECT_EQ(replayed_ruts[i].weight, recorded_ruts[i].weight);
    }
    apply_all(replay_track.erosion, replay_track.hf, 1.0f);
    // The replayed ruts changed the ground and left it equal to the recorded race's ground.
    EXPECT_NE(replay_track.hf.heights, replay_track.hf.base_heights);
    EXPECT_EQ(replay_track.hf.heights, track.hf.heights);

    // Rewind as the rewind key does: seek, empty the histories, set the tic, play on.
    ASSERT_TRUE(demo_seek(*race, 120));
    DemoBlockHeader block;
    ASSERT_EQ(read_demo_block_header(race->demo.playback.reader, race->demo.playback.cursor, block),
              DemoRead::Ok);
    // With target 120: 120 - 64 = 56, and 48 is the last block tic at or before 56, since the next
    // block is at 64.
    EXPECT_EQ(block.tic, 48) << "the last block at or before 64 tics ahead of the target";
    for (RaceSlot& s : race->slots) clear_history(s.history);
    race->tic = 120;
    demo_playback_step(*race);
    Snapshots again = play_until(*race, 400);
    // The packet at tic 90 lies after the seek point, yet nothing is queued again while replaying
    // past it.
    EXPECT_EQ(replay_track.erosion.count, 0) << "deformation blocks are applied once";
    // Only states after the target are compared; those up to 120 need not reach the histories
    // again.
    for (const auto& [key, snapshot] : recorded)
        if (key.second > 120) {
            EXPECT_EQ(again[key], snapshot) << key.first << " " << key.second;
        }

    // A rewind to before the first block starts from the top.
    ASSERT_TRUE(demo_seek(*race, 10));
    // 10 - 64 lies before the first block at tic 16, so the cursor returns to the start of the
    // block chain.
    EXPECT_EQ(race->demo.playback.cursor.position, race->demo.playback.header.length);
}

TEST_F(DemoTest, BackupsRotateAndTheSaveNameIsAppliedAtTheEnd) {
    const char* names[] = {"demos/default.qxdemo", "demos/default00.qxdemo",
                           "demos/default01.qxdemo", "demos/default02.qxdemo"};
    for (const char* n : names) write_text_file(home(n), n);

    auto race = new_race(track);
    add_rider(*race, 0, SlotKind::Human, "7");
    // Naming is refused before any recording starts, and the refusal comes back as text.
    EXPECT_STREQ(demo_set_save_name(*race, "late"), "Not currently recording a demo");
    DemoRecordingSetup setup;
    setup.backups = 3;
    ASSERT_TRUE(demo_start_recording(*race, setup));
    // With three backups: default moves to 00, 00 to 01 and 01 to 02, and the old 02 is dropped
    // rather than moved to 03.
    EXPECT_EQ(file_bytes(home(names[1])), names[0]);
    EXPECT_EQ(file_bytes(home(names[2])), names[1]);
    EXPECT_EQ(file_bytes(home(names[3])), names[2]);
    EXPECT_EQ(file_bytes(home("demos/default03.qxdemo")), "(missing)");

    struct Case {
        const char* argument;
        const char* message;
        const char* save_name;
    };
    // Leading spaces and any words after the first are dropped, and ".qxdemo" is added unless
    // already present. Paths, an empty name and a 72-character name are refused and keep the
    // previous name.
    const Case cases[] = {
        {"  first second", "Demo name updated", "first.qxdemo"},
        {"run.qxdemo", "Demo name updated", "run.qxdemo"},
        {"../escape", "Bad demo name", "run.qxdemo"},
        {"sub/dir", "Bad demo name", "run.qxdemo"},
        {"", "Bad demo name", "run.qxdemo"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Name too long",
         "run.qxdemo"},
        {"best", "Demo name updated", "best.qxdemo"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(demo_set_save_name(*race, c.argument), c.message) << c.argument;
        EXPECT_EQ(race->demo.recording.save_name, c.save_name) << c.argument;
    }
    // Two 16-tic blocks are enough for a file to be saved under the chosen name.
    record_until(*race, 32);
    demo_stop_recording(*race);
    // The old default went to default00 at start and the new one was saved as best.qxdemo, so no
    // default remains.
    EXPECT_FALSE(std::filesystem::exists(home("demos/default.qxdemo")));
    const std::string saved = file_bytes(home("demos/best.qxdemo"));
    EXPECT_EQ(saved.compare(0, 5, "QX06 "), 0);

    // Online there is nothing to name; with no backups the old default demo is replaced.
    ASSERT_TRUE(demo_start_recording(*race, DemoRecordingSetup{}));
    // While connected online, naming is refused as if nothing were recording.
    race->online.connected = true;
    EXPECT_STREQ(demo_set_save_name(*race, "x"), "Not currently recording a demo");
    race->online.connected = false;
    demo_stop_recording(*race);
    // Without backups nothing rotates, so default00 still holds the text from the first rotation.
    EXPECT_EQ(file_bytes(home("demos/default00.qxdemo")), names[0]);

    // The time trial records its lap in the track's folder and leaves the default demos alone.
    race->time_trial = true;
    // The time trial ignores the three backups and the default name.
    ASSERT_TRUE(demo_start_recording(*race, setup));
    // The '@' prefix puts the lap under the track's own folder in the data home, as the existence
    // check below shows.
    EXPECT_EQ(race->demo.recording.name, "@rabbithill/lastlap.qxdemo");
    demo_set_save_name(*race, "lap");
    demo_stop_recording(*race);
    EXPECT_TRUE(std::filesystem::exists(home("rabbithill/lastlap.qxdemo")));
    EXPECT_FALSE(std::filesystem::exists(home("demos/lap.qxdemo")));
    // The time trial recording leaves default00 as it was.
    EXPECT_EQ(file_bytes(home(names[1])), names[0]);
}

TEST_F(DemoTest, TheGhostFollowsTheRaceClockAndLeavesTheGroundAlone) {
    auto recorder = new_race(track);
    recorder->time_trial = true;
    add_rider(*recorder, 0, SlotKind::Human, "7");
    ASSERT_TRUE(demo_start_recording(*recorder, DemoRecordingSetup{}));
    // The lap starts far from tic 0 so that playback's move onto another clock can be seen.
    recorder->tic = 40000;
    // The true argument writes the lap's first block at tic 40000.
    demo_record_step(*recorder, true);  // the lap's first block
    record_until(*recorder, 40100, {40050});
    demo_stop_recording(*recorder);
    // Playback below opens with no path, after the lap is copied to fastlap.qxdemo.
    std::filesystem::copy_file(home("rabbithill/lastlap.qxdemo"),
                               home("rabbithill/fastlap.qxdemo"));

    auto race = new_race(replay_track);
    race->time_trial = true;
    race->tic = 90000;
    race->erosion = 0;
    race->slots[0].kind = SlotKind::Human;
    TrackList none;  // the ghost plays on the current track whatever the list holds
    ASSERT_TRUE(demo_open_playback(*race, nullptr, none));
    EXPECT_EQ(race->ghost_count, 1);
    demo_playback_step(*race);
    Snapshots played = play_until(*race, 90100);
    ASSERT_FALSE(played.empty());
    // Every played state lands in slot 1, leaving slot 0 to the player, and stamps move onto the
    // race clock from 90000 instead of 40000.
    for (const auto& [key, snapshot] : played) {
        EXPECT_EQ(key.first, 1) << "the ghost plays in slot 1";
        EXPECT_GE(key.second, 90000);
    }
    EXPECT_FALSE(at(played, 1, 90000).empty());
    EXPECT_EQ(race->tic, 90100);
    // The packet recorded at tic 40050 is not applied: the erosion setting and the queue both stay
    // at zero.
    EXPECT_EQ(race->erosion, 0);
    EXPECT_EQ(replay_track.erosion.count, 0);
}

TEST_F(DemoTest, EveryBlockTypeFromAHandWrittenDemo) {
    const std::string path = home("demos/blocks.qxdemo");
    int p_length = 0;
    {
        DemoWriter w{UniqueStream(stream_open(path.c_str(), "wb")), 0};
        DemoHeader header;
        header.track = "rabbithill";
        header.riders.resize(2);
        ASSERT_TRUE(write_demo_header(w.file.get(), header));
        // Writes a string's bytes as the payload, with no terminating zero.
        auto text = [&](uint8_t type, int32_t tic, const std::string& s) {
            write_demo_block(w, type, tic, s.data(), uint32_t(s.size()));
        };
        // Only "erode" followed by a number and nothing more is taken, so this block sets erosion
        // to 512.
        text(DemoErode, 0, "erode 512");
        text(DemoErode, 0, "erode 512x");      // not exactly "erode %d"
        text(DemoErode, 0, "erode  77");       // likewise
        text(DemoChat, 0, "hello\nworld");
        // Type 9 is unknown to the player and is passed over.
        text(9, 0, "a block of a kind this program does not know");
        // Snapshots: one good entry each for both riders, one naming a third rider, and a
        // block whose length is no whole number of entries.
        std::vector<uint8_t> entries(3 * kDemoEntryBytes, 0);
        for (int i = 0; i < 3; ++i) {
            uint8_t* e = entries.data() + i * kDemoEntryBytes;
            // The entries carry ordinals 0, 1 and 7, stamps 30 + i and snapshots filled with 0x40
            // + i, so each can be told by its first byte.
            e[0] = uint8_t(i == 2 ? 7 : i);
            int32_t stamp = 30 + i;
            memcpy(e + 1, &stamp, 4);
            memset(e + 5, 0x40 + i, kSnapshotBytes);
        }
        write_demo_block(w, DemoSnapshots, 32, entries.data(), uint32_t(entries.size()));
        // 50 bytes are no whole number of entries; the stamp 45 is written in, so its absence
        // later proves the block was skipped whole.
        std::vector<uint8_t> ragged(entries.begin(), entries.begin() + 50);
        int32_t late = 45;
        memcpy(ragged.data() + 1, &late, 4);
        write_demo_block(w, DemoSnapshots, 48, ragged.data(), uint32_t(ragged.size()));
        // An empty snapshot block carries nothing and must be read past.
        write_demo_block(w, DemoSnapshots, 150, nullptr, 0);
        // Read back clamped to 100 × 1024 = 102400.
        text(DemoErode, 200, "erode 99999999");  // beyond what --erode allows
        ErosionPacket p = test_packet(100);
        // The deformation block sits at tic 210, beyond 32 + 64, so the first step leaves it
        // unread.
        write_demo_block(w, DemoDeformation, 210, p.bytes, uint32_t(p.length));
        p_length = p.length;
    }
    auto race = new_race(replay_track);
    ASSERT_TRUE(demo_start_recording(*race, DemoRecordingSetup{}));  // riding against the demo
    ASSERT_TRUE(demo_open_playback(*race, path.c_str(), tracks));
    // Sends rider ordinal 1 to slot 5, so its entry shows up as (5, 31).
    race->demo.playback.ordinal_slot[1] = 5;
    demo_playback_step(*race);
    // Starting from tic 0, the first step jumps to the first snapshot block's tic.
    EXPECT_EQ(race->tic, 32) << "the first snapshot block sets the race's clock";
    EXPECT_EQ(race->erosion, 512);
    Snapshots played;
    collect_histories(*race, played);
    // Ordinal 0 lands in slot 0 and ordinal 1 in slot 5; ordinal 7 names no rider of the two-rider
    // header.
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(at(played, 0, 30), std::vector<uint8_t>(kSnapshotBytes, 0x40));
    EXPECT_EQ(at(played, 5, 31), std::vector<uint8_t>(kSnapshotBytes, 0x41));
    EXPECT_TRUE(at(played, 0, 45).empty()) << "a block of part entries is skipped whole";
    bool chat = false, named = false;
    for (int i = 0; i < message_ring.shown; ++i) {
        chat |= std::string(shown_message(i)) == "hello world";
        // Chat newlines become spaces, and the entry with ordinal 7 produces a warning.
        named |= std::string(shown_message(i)).find("riders it does not name") != std::string::npos;
    }
    EXPECT_TRUE(chat);
    EXPECT_TRUE(named);
    EXPECT_EQ(replay_track.erosion.count, 0) << "blocks more than 64 tics ahead wait";
    play_until(*race, 300);
    EXPECT_EQ(race->erosion, 100 * 1024);
    // By tic 300 the block at 210 has been reached and queues its five points.
    EXPECT_EQ(replay_track.erosion.count, 5);

    // The race recorded meanwhile holds the erosion settings and the ruts it was ridden with.
    demo_stop_recording(*race);
    // Reads back the default demo that the race wrote while riding against the played one.
    DemoReader reader{UniqueStream(stream_open(kDefaultDemoName, "rb")), 0};
    DemoHeader header;
    ASSERT_TRUE(read_demo_header(reader.file.get(), header));
    reader.offset = header.length;
    std::vector<std::string> blocks;
    DemoCursor cursor{header.length, 0};
    DemoBlockHeader block;
    while (read_demo_block_header(reader, cursor, block) == DemoRead::Ok) {
        std::string payload(block.length, '\0');
        ASSERT_TRUE(demo_read_at(reader, cursor.position + 9, payload.data(), block.length));
        blocks.push_back(std::to_string(block.type) + ":" +
                         (block.type == DemoErode ? payload : std::to_string(block.length)));
        cursor = {cursor.position + 9 + block.length, block.length};
    }
    // The chain holds the race's own setting of 1024, the accepted 512, the clamped 102400 and the
    // deformation packet at its full length, and nothing else.
    EXPECT_EQ(blocks, (std::vector<std::string>{"3:erode 1024", "3:erode 512", "3:erode 102400",
                                                 "5:" + std::to_string(p_length)}));

    // A track that is not installed is refused.
    tracks.dirs = {"elsewhere"};
    // A track directory missing from the list makes opening fail, and so does a file that does not
    // exist.
    EXPECT_FALSE(demo_open_playback(*race, path.c_str(), tracks));
    EXPECT_FALSE(demo_open_playback(*race, home("demos/none.qxdemo").c_str(), tracks));
}

// Version 5 (and 4): one snapshot per rider for every tic, no blocks.
TEST_F(DemoTest, FixedRecordDemosPlayAndSeekByPosition) {
    // The old formats have no blocks: a header with three numbers, then one record per rider for
    // every tic.
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        // Version 4 records are shorter, yet the player hands out kSnapshotBytes, as checked
        // below.
        const int size = version == 4 ? kSnapshotBytesV4 : kSnapshotBytes;
        const int tics = 50;
        std::string text = "QX0" + std::to_string(version) + " 2 0 0\nrabbithill\n";
        for (int r = 0; r < 2; ++r) text += "kx125||||\n" + std::to_string(r) + "\nR\n\n";
        const size_t header_length = text.size();
        // Every byte of a record is t * 2 + r, so the first byte gives tic and rider: 17 is rider
        // 1 at tic 8.
        for (int t = 0; t < tics; ++t)
            for (int r = 0; r < 2; ++r) text += std::string(size_t(size), char(t * 2 + r));
        const std::string path = home("demos/old.qxdemo");
        write_text_file(path, text);

        auto race = new_race(replay_track);
        race->tic = 0;
        ASSERT_TRUE(demo_open_playback(*race, path.c_str(), tracks));
        // header.length is where the first record starts.
        EXPECT_EQ(race->demo.playback.header.length, int64_t(header_length));
        EXPECT_EQ(demo_snapshot_version(*race), version);
        demo_playback_step(*race);
        Snapshots played;
        collect_histories(*race, played);
        EXPECT_EQ(played.size(), 2u * 9u) << "tics 0 to 8 are read ahead";
        EXPECT_EQ(at(played, 1, 8)[0], 17);

        // Seek to tic 30: its records are at header + 30 * 2 * size.
        ASSERT_TRUE(demo_seek(*race, 30));
        // As on a rewind, histories are emptied before playing from the new tic.
        for (RaceSlot& s : race->slots) clear_history(s.history);
        race->tic = 30;
        demo_playback_step(*race);
        played.clear();
        collect_histories(*race, played);
        EXPECT_EQ(played.begin()->first, std::make_pair(0, 30));
        // Rider 0 at tic 30 gives 30 × 2 + 0 = 60, and rider 1 at tic 38 gives 77, showing the
        // read-ahead covers 30 to 38.
        EXPECT_EQ(at(played, 0, 30)[0], 60);
        EXPECT_EQ(at(played, 1, 38)[0], 77);
        // A version 4 record comes back at the current snapshot size.
        EXPECT_EQ(at(played, 1, 38).size(), size_t(kSnapshotBytes));

        EXPECT_FALSE(demo_seek(*race, tics + 10)) << "past the end";
        // After the refused seek, the read position stays at 39, the tic after the 38 read ahead.
        EXPECT_EQ(race->demo.playback.fixed_tic, 39);
    }
}

// Random, truncated and bit-flipped demos are played, sought and rewound without harm.
TEST_F(DemoTest, DamagedDemosNeverHurt) {
    // A fourth packet at 200 gives the good demo one more deformation block to damage.
    record_two_riders({20, 40, 90, 200});
    const std::string good = read_text_file(home("demos/default.qxdemo"));
    // A fixed-record demo for three riders filled with one repeated byte serves as a base for bit
    // flips.
    std::string old = "QX05 3 0 0 0\nrabbithill\n";
    for (int r = 0; r < 3; ++r) old += "kx125||||\n1\nR\n\n";
    old += std::string(3 * 39 * 40, '\x55');

    // A fixed seed, so a failing variant index can be rerun.
    std::mt19937 random(1234);
    // Returns 0 to n - 1, and 0 for n = 0 instead of taking a remainder by zero.
    auto pick = [&](size_t n) { return size_t(random() % std::max<size_t>(n, 1)); };
    std::vector<std::string> variants;
    // 40 truncations at random lengths, some cutting into the header.
    for (int i = 0; i < 40; ++i) variants.push_back(good.substr(0, pick(good.size())));
    // 120 copies with 1 to 8 flipped bits each; every fourth starts from the old format.
    for (int i = 0; i < 120; ++i) {
        std::string v = (i % 4 == 0) ? old : good;
        for (int flips = 1 + int(pick(8)); flips > 0; --flips)
            v[pick(v.size())] ^= char(1 << pick(8));
        variants.push_back(v);
    }
    DemoHeader good_header;
    {
        UniqueStream s(stream_open(home("demos/default.qxdemo").c_str(), "rb"));
        ASSERT_TRUE(read_demo_header(s.get(), good_header));
    }
    // 30 intact headers followed by up to 3999 random bytes in place of blocks.
    for (int i = 0; i < 30; ++i) {
        std::string v = good.substr(0, size_t(good_header.length));
        for (size_t n = pick(4000); n > 0; --n) v += char(random());
        variants.push_back(v);
    }
    for (int i = 0; i < 10; ++i) {
        // 10 headers with a rider count from -100 to 299 and random bytes after them.
        std::string v = "QX06 " + std::to_string(int(random() % 400) - 100) + " 0 0 0\nrabbithill\n";
        for (size_t n = pick(3000); n > 0; --n) v += char(random());
        variants.push_back(v);
    }

    const std::string path = home("demos/fuzz.qxdemo");
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        write_text_file(path, variants[i]);
        auto race = new_race(replay_track);
        clear_erosion_queue(replay_track.erosion);
        // A variant refused at open is skipped; only opened ones are driven.
        if (!demo_open_playback(*race, path.c_str(), tracks)) continue;
        // Stops early once playback has closed the file.
        for (int step = 0; step < 300 && race->demo.playback.reader.file; ++step) {
            race->tic += 1;
            demo_playback_step(*race);
            // Halfway through, rewinds 128 tics as the rewind key does, so seeking into damaged
            // data is covered too.
            if (step == 150) {
                demo_seek(*race, race->tic - 128);
                for (RaceSlot& s : race->slots) clear_history(s.history);
            }
            // Applies ruts at the demo's erosion setting scaled by 1024, so 1024 is a rate of 1.0.
            if (race->erosion > 0)
                apply_erosion(replay_track.erosion, replay_track.hf, float(race->erosion) / 1024,
                              nullptr, race->tic);
            // After every step, tic and erosion must stay within these bounds whatever the file
            // holds.
            ASSERT_GE(race->tic, 0);
            ASSERT_LE(race->tic, kMaxDemoTic + 300);
            ASSERT_GE(race->erosion, 0);
            ASSERT_LE(race->erosion, 100 * 1024);
        }
        // Closes each demo before the next variant overwrites the same file.
        demo_close_playback(*race);
    }
}

}  // namespace
