/*
 * Covers the track's billboards and flaggers. split_colour_prefix splits an optional '#rrggbb#'
 * tint off a texture field; read_billboards appends a file's billboards after the roost quads,
 * skipping bad records with a message, and save_billboards writes back only the track's own
 * entries. read_flaggers builds a start flagger, a lap board and gate flaggers, each with a
 * billboard in the same table, and save_flaggers or flaggers_text writes them so they read back
 * equal. animate_flaggers then sets each flagger's picture and position from a FlaggerRace
 * snapshot and reports picture changes through an optional callback.
 */
#include <gtest/gtest.h>

#include "files/file_index.h"
#include "files/stream.h"
#include "track/billboards.h"
#include "track/flaggers.h"
#include "track/height_field.h"
#include "track/loading_progress.h"
#include "track/timing_gates.h"
#include "track_test_support.h"

namespace {

TEST(Billboards, ColourPrefixes) {
    // Hex digits may be upper or lower case; the field needs exactly six of them between two '#'
    // signs, and whatever follows the second '#' is the name, even when empty.
    struct Case {
        const char* field;
        bool coloured;
        uint8_t r, g, b;
        const char* name;
    } cases[] = {
        {"#ff8000#@tree.png", true, 255, 128, 0, "@tree.png"},
        {"#FF8000#@tree.png", true, 255, 128, 0, "@tree.png"},
        {"#0a0b0c#", true, 10, 11, 12, ""},
        {"#ff80zz#@tree.png", false, 255, 255, 255, "#ff80zz#@tree.png"},
        {"#ff800#@tree.png", false, 255, 255, 255, "#ff800#@tree.png"},  // second '#' misplaced
        {"#ff8000", false, 255, 255, 255, "#ff8000"},                     // too short
        {"@tree.png", false, 255, 255, 255, "@tree.png"},
    };
    // The colour starts at all zeros, so the alpha check shows every call writes 255 there; a
    // failed parse leaves opaque white and the whole field as the name.
    for (const Case& c : cases) {
        uint8_t colour[4] = {0, 0, 0, 0};
        std::string name;
        EXPECT_EQ(split_colour_prefix(c.field, colour, name), c.coloured) << c.field;
        EXPECT_EQ(name, c.name) << c.field;
        EXPECT_EQ(colour[0], c.r) << c.field;
        EXPECT_EQ(colour[1], c.g) << c.field;
        EXPECT_EQ(colour[2], c.b) << c.field;
        EXPECT_EQ(colour[3], 255) << c.field;
    }
}

// Every test here sees a sloping height field and a billboard table holding only the roost quads.
class TrackObjects : public TrackData {
protected:
    void SetUp() override {
        TrackData::SetUp();
        hf = slope();
        reset_billboard_table(table);
    }
    UniqueStream open(const std::string& name, const std::string& text) {
        put_data_file(name, text);
        // The file index is dropped after each write, so a file written during the test is looked
        // up afresh.
        free_file_index();
        return UniqueStream(stream_open(("@" + name).c_str(), "rb"));
    }
    HeightField hf;
    BillboardTable table;
    LoadingProgress progress;
};

TEST_F(TrackObjects, BillboardsRoundTripAndBadRecordsAreSkipped) {
    UniqueStream in = open("hill/billboards",
                           "[10 2 4] 20 0.5 @tree.png\n"
                           "[12 0 4] 3 4 #ff8000#@banner.png\n"
                           "[14 0 4] 3 4 #ffffff#@white.png\n"
                           "[1 0 1] 3 4 /dev/zero\n"          // not a data name
                           "[1 0 1] 1e39 4 @big.png\n"        // not finite
                           "[1 0 1] -3 4 @upside_down.png\n"  // negative height
                           "[16 1 6] 5 1 @bush.png\n"
                           "[1 0 1] 3 @after_the_end.png\n");  // does not parse: the file ends
    // Marking where the track's billboards begin lets save_billboards write only the entries from
    // here on.
    table.first_track_billboard = int(table.billboards.size());
    // Records are numbered from 1 in the messages; records 4 to 6 are dropped, and the eighth
    // fails to parse and ends the reading without a message.
    read_billboards(in.get(), table, hf, services, progress);
    ASSERT_EQ(table.billboards.size(), size_t(kRoostBillboards + 4));
    const Billboard& tree = table.billboards[kRoostBillboards];
    EXPECT_FLOAT_EQ(tree.y, 5.0f + 2.0f);  // above the ground at x = 10
    EXPECT_FLOAT_EQ(tree.given_y, 2.0f);
    EXPECT_NE(tree.texture, 0u);
    const Billboard& banner = table.billboards[kRoostBillboards + 1];
    EXPECT_EQ(banner.texture_name, "@banner.png");
    EXPECT_EQ(banner.colour[1], 128);
    // Textures load only for kept records, in file order.
    EXPECT_EQ(textures_loaded, (std::vector<std::string>{"@tree.png", "@banner.png", "@white.png", "@bush.png"}));
    EXPECT_EQ(take_messages(), (std::vector<std::string>{
                                   "Texture '/dev/zero' refused: not a data name",
                                   "Bad billboard 4 in 'billboards' skipped",
                                   "Bad billboard 5 in 'billboards' skipped",
                                   "Bad billboard 6 in 'billboards' skipped",
                               }));

    // A roost quad given a texture is not the track's: it is not saved.
    table.billboards[3].texture_name = "@roost.png";
    // White is written without its prefix, while the orange banner keeps its own.
    ASSERT_TRUE(save_billboards(table, "@hill"));
    EXPECT_EQ(home_file("hill/billboards"),
              "[10.000000 2.000000 4.000000] 20.000000 0.500000 @tree.png\n"
              "[12.000000 0.000000 4.000000] 3.000000 4.000000 #ff8000#@banner.png\n"
              "[14.000000 0.000000 4.000000] 3.000000 4.000000 @white.png\n"
              "[16.000000 1.000000 6.000000] 5.000000 1.000000 @bush.png\n");

    BillboardTable back;
    reset_billboard_table(back);
    textures_loaded.clear();  // the same texture ids again
    UniqueStream saved(stream_open("@hill/billboards", "rb"));
    read_billboards(saved.get(), back, hf, services, progress);
    // Whole billboards are compared, so the saved file rebuilt the track's entries exactly.
    ASSERT_EQ(back.billboards.size(), table.billboards.size());
    for (size_t i = kRoostBillboards; i < back.billboards.size(); ++i)
        EXPECT_EQ(back.billboards[i], table.billboards[i]) << i;
    EXPECT_TRUE(take_messages().empty());
}

// The start line holds A, B, two numbers and a walk time of 2, then five pictures; the lap board
// has four pictures; each gate flagger names four checkpoints or -1, then two pictures.
constexpr const char* kFlaggersFile =
    "[2 0 4] [6 1 4] 6 0.5 2\n"
    "@start1.png @start2.png @start3.png @start4.png @start5.png\n"
    "[20 0 2] 4 1 @lap1.png @lap2.png @lap3.png @lap4.png\n"
    "[30 0 10] 6 0.5 2 -1 -1 -1 @green.png @yellow.png\n"
    "[40 0 10] 6 0.5 4 7 -5 3 @green.png @yellow.png\n"  // 7 and -5 name no checkpoint of 5
    "[1 0 1] 1e39 0.5 1 -1 -1 -1 @green.png @yellow.png\n"
    "[50 0 10] 6 0.5 1 -1 -1 -1 @green.png\n";  // incomplete: the file ends

TEST_F(TrackObjects, FlaggersRoundTrip) {
    Flaggers flaggers;
    UniqueStream in = open("hill/flaggers", kFlaggersFile);
    // The 5 is the checkpoint count the gate numbers are checked against: 7 and -5 become -1 while
    // 4 and 3 are kept.
    read_flaggers(in.get(), flaggers, table, hf, 5, services);
    // Only the infinite height gets a message; the incomplete last record ends the file quietly.
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"Bad gate flagger in 'flaggers' skipped"}));
    // Four billboards: start flagger, lap board and the two good gate flaggers, in file order.
    ASSERT_EQ(table.billboards.size(), size_t(kRoostBillboards + 4));
    EXPECT_EQ(flaggers.start.billboard, kRoostBillboards);
    EXPECT_EQ(flaggers.lap_board.billboard, kRoostBillboards + 1);
    ASSERT_EQ(flaggers.gate_flaggers.size(), 2u);
    EXPECT_EQ(flaggers.gate_flaggers[1].gates[0], 4);
    EXPECT_EQ(flaggers.gate_flaggers[1].gates[1], -1);
    EXPECT_EQ(flaggers.gate_flaggers[1].gates[2], -1);
    EXPECT_EQ(flaggers.gate_flaggers[1].gates[3], 3);
    // The start flagger stands at A on the ground with its first picture, loaded twice.
    const Billboard& start = table.billboards[kRoostBillboards];
    // The ground at x = 2 is 1 on this slope, just as it is 5 at x = 10 for the tree in the
    // billboards test.
    EXPECT_FLOAT_EQ(start.y, 1.0f);
    EXPECT_EQ(start.texture_name, "@start1.png");
    // All five start pictures are loaded, and the first is loaded once more for the billboard
    // itself.
    EXPECT_NE(flaggers.start.textures[4], 0u);
    EXPECT_EQ(textures_loaded[0], "@start1.png");
    EXPECT_EQ(textures_loaded[1], "@start1.png");

    ASSERT_TRUE(save_flaggers(flaggers, "@hill"));
    Flaggers back;
    BillboardTable back_table;
    reset_billboard_table(back_table);
    textures_loaded.clear();
    UniqueStream saved(stream_open("@hill/flaggers", "rb"));
    read_flaggers(saved.get(), back, back_table, hf, 5, services);
    // Reading the saved file into a fresh table rebuilds the same flaggers and the same
    // billboards.
    EXPECT_EQ(back, flaggers);
    EXPECT_EQ(back_table.billboards, table.billboards);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(TrackObjects, ShortOrBadFlaggersFilesKeepWhatWasRead) {
    // A start line without a usable walk time (missing or nan) drops the start flagger, pictures
    // stop at the first name that is not a data name, and short names such as '@a' are accepted.
    struct Case {
        const char* text;
        bool start;
        size_t start_pictures;
        bool lap_board;
    } cases[] = {
        {"", false, 0, false},
        {"[2 0 4] [6 1 4] 6 0.5\n@start1.png\n", false, 0, false},  // no walk time: ignored
        {"[2 0 4] [6 1 4] 6 0.5 nan\n@start1.png\n", false, 0, false},
        {"[2 0 4] [6 1 4] 6 0.5 2\n@start1.png @start2.png @start3.png\n", true, 3, false},
        {"[2 0 4] [6 1 4] 6 0.5 2\n@s1.png @s2.png /etc/passwd @s4.png @s5.png\n", true, 2, false},
        {"[2 0 4] [6 1 4] 6 0.5 2\n@a @b @c @d @e\n[20 0 2] 4 1 @lap1.png @lap2.png\n", true, 5, true},
    };
    for (const Case& c : cases) {
        Flaggers flaggers;
        BillboardTable billboards;
        reset_billboard_table(billboards);
        UniqueStream in = open("hill/flaggers", c.text);
        read_flaggers(in.get(), flaggers, billboards, hf, 5, services);
        // Messages are discarded here; only what survived is checked.
        take_messages();
        EXPECT_EQ(flaggers.start.billboard >= 0, c.start) << c.text;
        EXPECT_EQ(flaggers.start.texture_names.size(), c.start_pictures) << c.text;
        EXPECT_EQ(flaggers.lap_board.billboard >= 0, c.lap_board) << c.text;
        // The table grows by one billboard for a kept start flagger and one for a kept lap board,
        // the bools counting as 0 or 1.
        EXPECT_EQ(billboards.billboards.size(), size_t(kRoostBillboards) + c.start + c.lap_board) << c.text;
        // What was kept writes back and reads back the same.
        Flaggers back;
        BillboardTable back_billboards;
        reset_billboard_table(back_billboards);
        // The text of what was kept is read back into fresh objects and must give the same picture
        // names.
        UniqueStream again = open("hill/again", flaggers_text(flaggers));
        read_flaggers(again.get(), back, back_billboards, hf, 5, services);
        EXPECT_EQ(back.start.texture_names, flaggers.start.texture_names) << c.text;
        EXPECT_EQ(back.lap_board.texture_names, flaggers.lap_board.texture_names) << c.text;
    }
}

// Switches the flaggers' pictures announce, for the animated textures.
std::vector<std::array<int32_t, 3>> switches;
// Records each reported switch as old picture, new picture and tic.
void record_switch(TextureId from, TextureId to, int32_t tic) {
    switches.push_back({int32_t(from), int32_t(to), tic});
}

TEST_F(TrackObjects, FlaggersFollowTheRace) {
    // Five checkpoints; the first lap passes six gates (0 1 2 3 4 0), every later lap five.
    TimingGates gates;
    gates.checkpoints.resize(5);
    // Indices 0 to 5 are the first lap; every later index k reads order[6 + (k - 6) % 5], so the
    // marked entry at 9 is checkpoint 4 of lap 2 and index 12 is checkpoint 2 of lap 3.
    gates.order = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4 + kGateMark, 0};
    gates.first_lap_gates = 6;
    gates.gates_per_lap = 5;
    Flaggers flaggers;
    StartFlagger& start = flaggers.start;
    start.billboard = add_billboard(table, hf, TrackServices{}, 2, 0, 4, 6, 0.5f, "");
    // A is (2, 0, 4) and B is (6, 1, 4); the five start pictures are 11 to 15 and the lap board's
    // are 21 to 24.
    start.a[0] = 2, start.a[2] = 4;
    start.b[0] = 6, start.b[1] = 1, start.b[2] = 4;
    start.walk_time = 2;
    for (int t = 0; t < 5; ++t) start.textures[t] = TextureId(11 + t);
    LapBoard& board = flaggers.lap_board;
    board.billboard = add_billboard(table, hf, TrackServices{}, 20, 0, 2, 4, 1, "");
    for (int t = 0; t < 4; ++t) board.textures[t] = TextureId(21 + t);
    GateFlagger watching_2, watching_4;
    // Each gate flagger watches one checkpoint and shows its first picture normally, its second
    // while a fallen rider's next gate is that checkpoint: a rider down at index 2 or 12 waves 32,
    // one down at index 9 waves 42.
    watching_2.gates[0] = 2;
    watching_2.textures[0] = 31, watching_2.textures[1] = 32;
    watching_4.gates[2] = 4;
    watching_4.textures[0] = 41, watching_4.textures[1] = 42;
    watching_2.billboard = add_billboard(table, hf, TrackServices{}, 30, 0, 10, 6, 0.5f, "");
    watching_4.billboard = add_billboard(table, hf, TrackServices{}, 40, 0, 10, 6, 0.5f, "");
    flaggers.gate_flaggers = {watching_2, watching_4};

    struct Case {
        int32_t tic;
        int32_t leader_gates;
        int32_t down_gates;  // a fallen rider's gates passed; -1 = nobody down
        int32_t length;      // the race's time limit in tics
        TextureId start_picture;
        float start_x;
        TextureId lap_picture, flag_2, flag_4;
    } cases[] = {
        // The gate drops at 10 s (tic 1280); the flagger steps off a second later.
        {1280, 0, -1, 1 << 20, 11, 2, 21, 31, 41},
        {1300, 0, 2, 1 << 20, 12, 2, 21, 32, 41},    // down at gate 2 of the first lap
        {1350, 5, -1, 1 << 20, 13, 2, 21, 31, 41},   // lap 1 ends at the next gate
        {1536, 10, 9, 1 << 20, 14, 4, 22, 31, 42},   // half-way lap; down at marked gate 4 of lap 2
        {1792, 15, 12, 1 << 20, 15, 6, 23, 32, 41},  // two to go; gate 12 is gate 2 of lap 3
        {1792, 20, 8, 1 << 20, 15, 6, 24, 31, 41},   // the last lap; nobody watches checkpoint 3
        // Time is up: the leader on the final stretch of lap 2 gets one extra lap.
        {2000, 10, -1, 100, 15, 6, 23, 31, 41},
        {2000, 11, -1, 100, 15, 6, 22, 31, 41},  // past it: the full distance still counts
        {2000, 10, -1, 0, 15, 6, 22, 31, 41},    // a race run by laps alone has no time limit
    };
    for (const Case& c : cases) {
        FlaggerRace race;
        race.tic = c.tic;
        race.start_tic = 1280;
        // start_tic + 100 = 1380 is long past at tic 2000, so in those cases time is up.
        race.race_length_tics = c.length;
        race.lap_count = 4;
        race.extra_laps = 1;
        race.halfway_lap = 2;
        // The leader and a rider one gate behind are never down; a fallen third rider is added
        // only when the case has one.
        race.order = {{c.leader_gates, false}, {c.leader_gates - 1, false}};
        if (c.down_gates >= 0) race.order.push_back({c.down_gates, true});
        animate_flaggers(flaggers, table, gates, hf, race, nullptr);
        const Billboard& s = table.billboards[size_t(start.billboard)];
        EXPECT_EQ(s.texture, c.start_picture) << c.tic;
        // x moves from A's 2 through half-way 4 at tic 1536 to B's 6 at tic 1792, while y is the
        // slope's ground 0.5 x plus a lift growing from 0 at A to 1 at B.
        EXPECT_FLOAT_EQ(s.x, c.start_x) << c.tic;
        EXPECT_FLOAT_EQ(s.y, (c.start_x - 2) / 4 + 0.5f * c.start_x) << c.tic;  // B is 1 ft higher
        EXPECT_EQ(table.billboards[size_t(board.billboard)].texture, c.lap_picture) << c.tic << " " << c.leader_gates;
        EXPECT_EQ(table.billboards[size_t(watching_2.billboard)].texture, c.flag_2) << c.tic;
        EXPECT_EQ(table.billboards[size_t(watching_4.billboard)].texture, c.flag_4) << c.tic;
    }

    // A change of picture is announced once, for the animations; the same picture again is not.
    switches.clear();
    FlaggerRace race;
    race.start_tic = 1280;
    race.tic = 1300;
    race.lap_count = 4;
    race.halfway_lap = 2;
    race.order = {{0, false}};
    animate_flaggers(flaggers, table, gates, hf, race, record_switch);
    animate_flaggers(flaggers, table, gates, hf, race, record_switch);
    // The first call switches start 15 to 12 and lap board 22 to 21, left over from the last case;
    // the gate flaggers already show 31 and 41, and the second call changes nothing.
    EXPECT_EQ(switches, (std::vector<std::array<int32_t, 3>>{{15, 12, 1300}, {22, 21, 1300}}));

    // Without timing laps nothing moves.
    gates.first_lap_gates = gates.gates_per_lap = 0;
    race.tic = 1792;
    race.order = {{0, true}};
    animate_flaggers(flaggers, table, gates, hf, race, record_switch);
    EXPECT_EQ(table.billboards[size_t(start.billboard)].texture, 12u);
    EXPECT_EQ(table.billboards[size_t(watching_2.billboard)].texture, 31u);
    EXPECT_EQ(switches.size(), 2u);
}

}  // namespace
