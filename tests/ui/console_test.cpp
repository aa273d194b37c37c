// The console line: its command table, chat and its spam rule, the history, the message view and
// the camera key files, without a window.
#include "ui/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "bike/bike_setup.h"
#include "config/settings.h"
#include "core/math.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "support/menu_test_keys.h"
#include "support/temp_dir.h"

namespace {

struct ConsoleTest : testing::Test {
    TempDir dir;
    Settings s;
    BikeSetup setup;
    Console console;
    MenuKeys keys = menu_test_keys();

    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        free_file_index();
        make_parent_directories(dir / "home/Tarvex/");
        make_parent_directories(dir / "data/demos/");
        clear_messages();
        console.settings = &s;
        console.setup = &setup;
    }
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    std::string newest_message() {
        return message_ring.lines[size_t((message_ring.next + kMessageRingLines - 1) % kMessageRingLines)].data();
    }
    void type(const std::string& text, double clock = 100) {
        for (char c : text) console_key(console, keys, ControlId((unsigned char)c), clock);
    }
    void enter(double clock = 100) { console_key(console, keys, keys.enter, clock); }
};

// Exact commands take nothing after their name, prefix commands take their argument straight
// after it, word commands stand alone after optional blanks; both "/" and a backslash start one.
TEST_F(ConsoleTest, CommandsMatchExactlyByPrefixOrAsAWord) {
    struct Row {
        const char* line;
        bool handled;
        const char* message;  // the newest message afterwards; null: not checked
    };
    const Row rows[] = {
        {"/togglespy", true, "Spy mode ON"},
        {"\\togglespy", true, "Spy mode OFF"},
        {"/togglespy now", false, nullptr},
        {"/fov60", true, "fov set"},
        {"/fov 75", true, "fov set"},
        {"/fov", true, "Usage: fov <degrees>"},
        {"/fov 500", true, "fov set"},  // clamped below
        {"/mapscale 20", true, "Map scale set to 8.000000"},
        {"/  mapscale 0.01", true, "Map scale set to 0.125000"},
        {"/mapscale20", false, nullptr},
        {"/messagelines 3", true, "Maximum showing messages is now 3"},
        {"/bbopt12", true, "Billboard optimization window is now 12"},
        {"/togglefps", true, "FPS display ON"},
        {"/sendfile track.zip", true, "sendfile is not available in this version yet"},  // no network service given
        {"/bogus", false, nullptr},
        {"/", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(run_console_line(console, row.line, 0), row.handled);
        if (row.message) {
            EXPECT_EQ(newest_message(), row.message);
        }
    }
    EXPECT_EQ(s.spy, 0);
    EXPECT_EQ(s.fov.value, 170);
    EXPECT_EQ(s.map_scale, 0.125f);
    EXPECT_EQ(s.message_lines, 3);
    EXPECT_EQ(s.billboard_optimize_lookahead, 12);
    EXPECT_EQ(s.draw_fps, 1);

    bool hidden = false;
    console.services.toggle_decals = [&hidden] { return hidden = !hidden; };
    run_console_line(console, "/toggledecals", 0);
    EXPECT_EQ(newest_message(), "Hide decals ON");
    run_console_line(console, "/toggledecals", 0);
    EXPECT_EQ(newest_message(), "Hide decals OFF");
    EXPECT_FALSE(hidden);
}

// "log": the letter "e" in the first word logs the wheels, the number after it is the spacing
// (10 ft when left out); "clearlog" empties the labels.
TEST_F(ConsoleTest, LogSetsTheContactLogAndClearLogEmptiesIt) {
    struct Row {
        const char* line;
        bool handled;
        unsigned flags;
        float spacing;
    };
    const Row rows[] = {
        {"/log e 10", true, kLogWheels, 10},
        {"/log", true, 0, 10},
        {"/  log xey 2.5", true, kLogWheels, 2.5f},
        {"/log e", true, kLogWheels, 10},
        {"/log q 4", true, 0, 4},
        {"/log 5", true, 0, 10},  // the number is the first word: no letters, default spacing
        {"/log e -3", true, kLogWheels, 0},
        {"/log e nan", true, kLogWheels, 10},
        {"/loge 3", false, 0, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        console.contact_log = ContactLog{0, 10};
        EXPECT_EQ(run_console_line(console, row.line, 0), row.handled);
        EXPECT_EQ(console.contact_log.flags, row.flags);
        EXPECT_EQ(console.contact_log.spacing, row.spacing);
        if (row.handled) {
            char expected[64];
            snprintf(expected, sizeof expected, "Logging 0x%x, spacing %f", row.flags, double(row.spacing));
            EXPECT_EQ(newest_message(), expected);
        }
    }

    EXPECT_TRUE(run_console_line(console, "/clearlog", 0));  // no labels to empty: nothing happens
    LogLabels labels;
    add_log_label(labels, 1, 2, 3, "a");
    add_log_label(labels, 4, 5, 6, "b");
    console.log_labels = &labels;
    EXPECT_TRUE(run_console_line(console, "/clearlog", 0));
    EXPECT_TRUE(labels.labels.empty());
    EXPECT_EQ(distance_to_last_log_label(labels, 0, 0, 0), kNoLogLabelDistance);
}

// "pipe" gives the viewed rider's engine sound a pipe; what is left out takes the defaults of
// its engine type (four-stroke for "250f" and "450f").
TEST_F(ConsoleTest, PipeSetsTheViewedRidersPipe) {
    struct Pipe {
        float length, spread, gain;
        int first, last;
        bool operator==(const Pipe&) const = default;
    };
    struct Row {
        const char* engine;  // null: no rider viewed
        const char* line;
        Pipe pipe;
        const char* message;
    };
    const Row rows[] = {
        {"450f", "/pipe", {5, 0.918207f, -0.85f, 0, 15}, "Pipe updated"},
        {"250f", "/pipe 3", {3, 0.918207f, -0.85f, 0, 15}, "Pipe updated"},
        {"250", "/pipe 2 0.5", {2, 0.5f, -0.75f, 0, 15}, "Pipe updated"},
        {"125", "/pipe4 1 -0.5 2 9", {4, 1, -0.5f, 2, 9}, "Pipe updated"},
        {"50", "/pipe x", {1.75f, 0.3f, -0.75f, 0, 15}, "Pipe updated"},
        {nullptr, "/pipe 3", {}, "No rider is viewed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        bool set = false;
        Pipe got{};
        console.services.viewed_engine_class = [&row] { return row.engine; };
        console.services.set_viewed_pipe = [&](float l, float s, float g, int f, int e) {
            set = true;
            got = {l, s, g, f, e};
        };
        EXPECT_TRUE(run_console_line(console, row.line, 0));
        EXPECT_EQ(newest_message(), row.message);
        EXPECT_EQ(set, row.engine != nullptr);
        if (row.engine) {
            EXPECT_TRUE(got == row.pipe);
        }
    }
}

// "camangle" aims the free camera by yaw and pitch in degrees: the yaw wrapped, the pitch no
// steeper than straight up or down.
TEST_F(ConsoleTest, CamangleAimsTheFreeCamera) {
    struct Row {
        bool viewed;
        const char* line;
        bool aimed;
        float yaw, pitch;  // degrees
        const char* message;
    };
    const Row rows[] = {
        {true, "/camangle 90 45", true, 90, 45, "Camera aimed"},
        {true, "/camangle30 -10", true, 30, -10, "Camera aimed"},
        {true, "/camangle -270 -120", true, 90, -90, "Camera aimed"},
        {true, "/camangle 90", false, 0, 0, "Usage: camangle <yaw> <pitch>"},
        {true, "/camangle", false, 0, 0, "Usage: camangle <yaw> <pitch>"},
        {true, "/camangle nan 3", false, 0, 0, "Usage: camangle <yaw> <pitch>"},
        {false, "/camangle 10 10", false, 0, 0, "No rider is viewed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        bool aimed = false;
        float yaw = 0, pitch = 0;
        console.services.aim_free_camera = [&](float y, float p) {
            if (!row.viewed) return false;
            aimed = true;
            yaw = y;
            pitch = p;
            return true;
        };
        EXPECT_TRUE(run_console_line(console, row.line, 0));
        EXPECT_EQ(newest_message(), row.message);
        EXPECT_EQ(aimed, row.aimed);
        EXPECT_NEAR(yaw, row.yaw * float(kPi) / 180, 1e-5f);
        EXPECT_NEAR(pitch, row.pitch * float(kPi) / 180, 1e-5f);
    }
}

// Chat: offline it says so; a second line within 2 s (2 s exactly included) is refused and stays
// in the line; the first 466 bytes go to the server when connected.
TEST_F(ConsoleTest, ChatKeepsToTheSpamRule) {
    std::string sent;
    type("hello", 10);
    enter(10);
    EXPECT_EQ(newest_message(), "Not connected to server");
    EXPECT_EQ(console.line.text, "");
    type("again", 12);
    enter(12);
    EXPECT_EQ(newest_message(), "No one likes a spammer");
    EXPECT_EQ(console.line.text, "again") << "a refused line stays";
    console.services.send_chat = [&sent](const std::string& text) {
        sent = text;
        return true;
    };
    enter(12.01);
    EXPECT_EQ(sent, "again");
    EXPECT_EQ(console.line.text, "");
    ASSERT_TRUE(run_console_line(console, std::string(600, 'x'), 20));
    EXPECT_EQ(sent.size(), 466u);
}

// The history: handled lines go on top, at most 100 of at most 119 characters; up and down browse
// it and come back to the line being typed.
TEST_F(ConsoleTest, TheHistoryKeepsHandledLinesNewestFirst) {
    for (int i = 0; i < 105; ++i) {
        type("/fov " + std::to_string(20 + i));
        enter();
    }
    ASSERT_EQ(console.history.size(), 100u);
    EXPECT_EQ(console.history[0], "/fov 124");
    EXPECT_EQ(console.history[99], "/fov 25");
    type("/bogus");
    enter();
    EXPECT_EQ(console.line.text, "/bogus") << "an unknown command stays in the line";
    EXPECT_EQ(console.history[0], "/fov 124");

    console_key(console, keys, keys.up, 100);
    EXPECT_EQ(console.line.text, "/fov 124");
    console_key(console, keys, keys.up, 100);
    EXPECT_EQ(console.line.text, "/fov 123");
    for (int i = 0; i < 200; ++i) console_key(console, keys, keys.up, 100);
    EXPECT_EQ(console.line.text, "/fov 25") << "stops at the oldest";
    for (int i = 0; i < 200; ++i) console_key(console, keys, keys.down, 100);
    EXPECT_EQ(console.line.text, "/bogus") << "back to the line being typed";

    console.line.text.clear();
    type("/togglespy" + std::string(200, ' '));
    EXPECT_EQ(console.line.text.size(), size_t(10 + 200));
    console.line.text = "/" + std::string(300, 'a');
    enter();
    EXPECT_EQ(console.line.text.size(), 301u) << "unknown, so it stays";
}

// The message view shows 50 lines ending `scroll` lines before the newest; scrolled back, its last
// line is the marker; page up stops at 950.
TEST_F(ConsoleTest, TheMessageViewScrollsBack) {
    set_message_lines(1000);
    for (int i = 0; i < 1200; ++i) print_message(("line " + std::to_string(i)).c_str());
    std::vector<std::string> view = console_view(console);
    ASSERT_EQ(view.size(), 50u);
    EXPECT_EQ(view.front(), "line 1150");
    EXPECT_EQ(view.back(), "line 1199");
    console_key(console, keys, keys.page_up, 0);
    view = console_view(console);
    EXPECT_EQ(view.front(), "line 1149");
    EXPECT_EQ(view[48], "line 1197");
    EXPECT_EQ(view.back(), "^    ^    ^    ^    ^");
    for (int i = 0; i < 2000; ++i) console_key(console, keys, keys.page_up, 0);
    EXPECT_EQ(console.scroll, 950);
    EXPECT_EQ(console_view(console).front(), "line 200");
    for (int i = 0; i < 2000; ++i) console_key(console, keys, keys.page_down, 0);
    EXPECT_EQ(console.scroll, 0);
}

// Camera key files round trip through "@keycam/", sorted by tic; a damaged line ends the reading
// as an error that keeps the keys before it; names that could lead out of the folder are refused.
TEST_F(ConsoleTest, CameraKeyFilesRoundTripAndRefuseOutsideNames) {
    console.keys = {{{1, 2, 3}, {0, 0, 0, 1}, 90, 10}, {{4, 5, 6}, {0.5f, 0.5f, 0.5f, 0.5f}, 60.5f, 300}};
    ASSERT_TRUE(run_console_line(console, "/writekeys  lap.keys ", 0));
    EXPECT_EQ(newest_message(), "Camera keys saved");
    const std::string text = read_text_file(dir / "home/Tarvex/keycam/lap.keys");
    EXPECT_EQ(text,
              "1.0000 2.0000 3.0000 0.0000 0.0000 0.0000 1.0000 90.00 10\n"
              "4.0000 5.0000 6.0000 0.5000 0.5000 0.5000 0.5000 60.50 300\n");
    console.keys.clear();
    run_console_line(console, "/readkeys lap.keys", 0);
    EXPECT_EQ(newest_message(), "Camera keys updated");
    ASSERT_EQ(console.keys.size(), 2u);
    EXPECT_EQ(console.keys[1].tic, 300);
    EXPECT_EQ(console.keys[1].fov, 60.5f);

    write_text_file(dir / "home/Tarvex/keycam/bad", "0 0 0 0 0 0 1 90 500\n0 0 0 0 0 0 1 90 20\n1 2 3\n0 0 0 0 0 0 1 90 7\n");
    run_console_line(console, "/readkeys bad", 0);
    EXPECT_EQ(newest_message(), "Error reading camera keys");
    ASSERT_EQ(console.keys.size(), 2u);
    EXPECT_EQ(console.keys[0].tic, 20) << "sorted by tic";

    for (const char* name : {"../escape", "/tmp/abs", "a\\b", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(write_camera_keys(console.keys, name));
        EXPECT_FALSE(read_camera_keys(console.keys, name));
    }
    EXPECT_EQ(console.keys.size(), 2u);
}

// "addkey" takes the free camera's key at the current tic and files it after every key of an
// equal or earlier tic, so the key-frame camera reads them in order.
TEST_F(ConsoleTest, AddKeyFilesTheFreeCameraAfterKeysOfTheSameTic) {
    console.keys = {{{0, 0, 0}, {0, 0, 0, 1}, 90, 10}, {{1, 1, 1}, {0, 0, 0, 1}, 90, 300}};
    console.services.free_camera_key = [] { return key_frame_of((const float[3]){7, 8, 9}, 0, 0, 75, 10); };
    ASSERT_TRUE(run_console_line(console, "/addkey", 0));
    EXPECT_EQ(newest_message(), "Keyframe added");
    ASSERT_EQ(console.keys.size(), 3u);
    EXPECT_EQ(console.keys[1].position[0], 7.0f);
    EXPECT_EQ(console.keys[1].fov, 75.0f);
    EXPECT_EQ(console.keys[2].tic, 300);
}

// "listfiles" shows every index entry whose line holds the text, without case.
TEST_F(ConsoleTest, ListFilesFiltersWithoutCase) {
    write_text_file(dir / "data/demos/first.qxdemo", "x");
    write_text_file(dir / "data/notes.txt", "x");
    ASSERT_TRUE(run_console_line(console, "/listfiles QXDEMO", 0));
    EXPECT_NE(newest_message().find("demos/first.qxdemo -> "), std::string::npos) << newest_message();
    const int before = message_ring.next;
    run_console_line(console, "/listfiles nothing-like-this", 0);
    EXPECT_EQ(message_ring.next, before);
}

// Lines of any length and any bytes are run or refused, never a crash.
TEST_F(ConsoleTest, AnyBytesOfAnyLengthAreSafe) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string line(size_t(random() % 3000), '\0');
        for (char& c : line) c = char(random() % 256);
        if (round % 2) line[0] = '/';
        run_console_line(console, line, round * 3.0);
    }
    for (int i = 0; i < 2000; ++i) console_key(console, keys, ControlId(random() % 256), 0);
    EXPECT_LE(console.line.text.size(), size_t(kConsoleLineChars));
}

}  // namespace
