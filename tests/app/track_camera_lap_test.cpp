// A computer rider rides a whole lap of each default track as the program finds it, watched
// through the track cameras by the main loop itself: the automatic camera must change at every
// gate the "cameras" file's gate table names, and only there, and each camera must show the
// rider. Whole laps, so in the optimised build only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/math.h"
#include "core/game_clock.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "platform/headless.h"

namespace {

// The gate table as the file writes it, read here on its own: each "gate" line gives its
// checkpoints to the camera the next "addcamera" line adds.
std::map<int, int> cameras_file_gate_table(const std::string& path, int* camera_count) {
    std::map<int, int> table;
    std::ifstream file(path);
    std::string line;
    int cameras = 0;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "addcamera") ++cameras;
        if (key != "gate") continue;
        int gate;
        while (words >> gate) table[gate] = cameras;
    }
    *camera_count = cameras;
    return table;
}

// How the current track camera sees the rider: whether the rider is inside its field of view, and
// whether the ground (the sight line from the lens to the rider dips under the terrain) or a
// trackside billboard hides it.
struct Sight {
    bool in_view = false;
    bool hidden = false;        // by the ground
    bool behind_tree = false;   // by a trackside billboard's solid middle
};

Sight camera_sight(const App& app, const Rider& rider) {
    const TrackCameraEntry& c = app.track.cameras.cameras[size_t(app.cameras.camera_index)];
    const double* p = dBodyGetPosition(rider.bodies[BodyRider]);
    const double to[3] = {p[0] - c.position[0], p[1] - c.position[1], p[2] - c.position[2]};
    const double distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    const double look[3] = {std::cos(c.pitch) * std::sin(c.yaw), std::sin(c.pitch), std::cos(c.pitch) * std::cos(c.yaw)};
    const double cosine = (to[0] * look[0] + to[1] * look[1] + to[2] * look[2]) / distance;
    Sight sight;
    sight.in_view = cosine > std::cos(double(c.fov) / 2 * kPi / 180);
    // The last 3 ft are the rider's own ground; a bump there hides no more than the wheels.
    for (double d = 1; d < distance - 3; d += 1) {
        const double t = d / distance;
        if (elevation_at(app.track.hf, float(c.position[0] + to[0] * t), float(c.position[2] + to[2] * t)) >
            c.position[1] + to[1] * t)
            sight.hidden = true;
    }
    // A tree, a bush or a banner stands as an upright cylinder half as wide as its picture.
    const BillboardTable& boards = app.track.billboards;
    for (size_t b = size_t(boards.first_track_billboard); b < boards.billboards.size(); ++b) {
        const Billboard& board = boards.billboards[b];
        const double ground_distance = std::hypot(to[0], to[2]);
        const double t = ((board.x - c.position[0]) * to[0] + (board.z - c.position[2]) * to[2]) /
                         (ground_distance * ground_distance);
        if (t <= 0 || t * distance >= distance - 3) continue;
        const double across = std::hypot(c.position[0] + to[0] * t - board.x, c.position[2] + to[2] * t - board.z);
        const double y = c.position[1] + to[1] * t;
        if (across < board.aspect * board.height / 4 && y > board.y && y < board.y + board.height)
            sight.behind_tree = true;
    }
    return sight;
}

class TrackCameraLap : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        free_file_index();
        settings = Settings{};
        startup_options = StartupOptions{};
        set_game_clock(0);
        clear_messages();
        platform_init_headless(app.platform);
        resolve_input_map(app.input, app.platform, settings);
    }
    void TearDown() override {
        free_all_riders(*app.race);
        destroy_track_script(*app.race);
        unload_track(app.track);
        app.race->physics = nullptr;
        destroy_physics_world(app.physics);
        close_input_map(app.input, app.platform);
        free_shapes(app.shapes);
        platform_destroy(app.platform);
        free_file_index();
        settings = Settings{};
        startup_options = StartupOptions{};
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::filesystem::path home = std::filesystem::temp_directory_path() / "tarvex-camera-lap-test";
    App app;
};

// One computer rider on its own line (learning off) from the gate drop to the end of its first
// lap and into the next, one tic a frame. Before each tic the rider has passed `gates_passed`
// gates; the camera that tic chooses is the one the table names for the next gate, and a gate
// the table leaves out keeps the camera it had. The track's script rides along: it calls the last
// lap and flashes its banner.
TEST_P(TrackCameraLap, TheAutomaticCameraChangesWhereTheGateTableSays) {
    const std::string dir = GetParam();
    int file_cameras = 0;
    const std::map<int, int> table =
        cameras_file_gate_table(std::string(TARVEX_GAME_DIR) + "/" + dir + "/cameras", &file_cameras);
    ASSERT_GT(file_cameras, 1);
    ASSERT_FALSE(table.empty());

    app.physics = create_physics_world();
    app.race->physics = &app.physics;
    app.race->track = &app.track;
    app.race->shapes = &app.shapes;
    ASSERT_TRUE(find_tracks(app.tracks, track_services(app)));
    app.track.dir = dir;
    LineUp line_up{};
    line_up[0] = LineUpRobot;
    RaceReset request;
    request.line_up = &line_up;
    request.laps = 2;
    startup_options.learn_lines = false;  // the lines the build wrote, never learned ones
    ASSERT_TRUE(reset_app_race(app, request));
    ASSERT_EQ(int(app.track.cameras.cameras.size()), file_cameras);
    set_menu_page(app.front_end, kNoMenuPage);
    app.loop.view_mode = ViewMode::TrackCamera;
    app.loop.viewed_slot = 0;
    startup_options.lock_fps = 128;  // one tic a frame

    const TimingGates& gates = app.track.gates;
    ASSERT_GT(gates.gates_per_lap, 0);
    const Rider* rider = app.race->slots[0].rider;
    ASSERT_NE(rider, nullptr);

    const int lap_gates = gates.first_lap_gates;
    std::set<int> counts_seen, checkpoints_seen, lap_checkpoints;
    for (int k = 0; k < lap_gates; ++k) lap_checkpoints.insert(gate_of(gates, k));
    std::vector<int> chosen{app.cameras.camera_index}, expected{app.cameras.camera_index};
    int wanted = app.cameras.camera_index;
    int wrong_tics = 0;
    struct Watch {
        int tics = 0, out_of_view = 0, hidden = 0, behind_trees = 0;
    };
    std::map<int, Watch> watched;
    int since_change = 0;
    bool banner_flashed = false;  // the script's billboard 0 turned yellow on the last lap
    constexpr int kLimit = 5 * 60 * kTicsPerSecond;  // the gate drop and a lap take 95 to 130 s
    for (int t = 0; t < kLimit && rider->gates_passed <= lap_gates; ++t) {
        const int passed = rider->gates_passed;
        const int checkpoint = gate_of(gates, passed);
        counts_seen.insert(passed);
        if (passed < lap_gates) checkpoints_seen.insert(checkpoint);
        const auto named = table.find(checkpoint);
        if (named != table.end() && named->second < file_cameras) wanted = named->second;
        headless_advance_clock(app.platform, 0);
        main_loop_frame(app);
        ASSERT_EQ(app.loop.view_mode, ViewMode::TrackCamera);
        if (wanted != expected.back()) expected.push_back(wanted);
        if (app.cameras.camera_index != chosen.back()) {
            chosen.push_back(app.cameras.camera_index);
            since_change = 0;
        }
        const BillboardTable& boards = app.track.billboards;
        if (rider->gates_passed >= lap_gates && size_t(boards.first_track_billboard) < boards.billboards.size()) {
            const uint8_t* colour = boards.billboards[size_t(boards.first_track_billboard)].colour;
            banner_flashed = banner_flashed || (colour[0] == 255 && colour[2] == 51);
        }
        if (++since_change > kTicsPerSecond / 2) {
            const Sight sight = camera_sight(app, *rider);
            Watch& w = watched[app.cameras.camera_index];
            ++w.tics;
            w.out_of_view += !sight.in_view;
            w.hidden += sight.hidden;
            w.behind_trees += sight.behind_tree;
        }
        if (app.cameras.camera_index != wanted && ++wrong_tics == 1)
            ADD_FAILURE() << "tic " << app.race->tic << ": camera " << app.cameras.camera_index
                          << " watches the way to checkpoint " << checkpoint << ", the table says "
                          << wanted;
    }
    ASSERT_GT(rider->gates_passed, lap_gates) << "the rider did not finish its lap in time";
    for (int k = 0; k <= lap_gates; ++k) EXPECT_TRUE(counts_seen.count(k)) << "gate count " << k << " never seen";
    EXPECT_EQ(checkpoints_seen, lap_checkpoints);
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(wrong_tics, 0);

    std::set<int> lap_cameras;
    for (int checkpoint : lap_checkpoints)
        if (table.count(checkpoint)) lap_cameras.insert(table.at(checkpoint));
    EXPECT_GE(int(chosen.size()) - 1, int(lap_cameras.size()))
        << "the camera changes at least once for each camera the lap's gates name";

    // The track's script ran without an error, called the last lap and flashed its banner.
    std::vector<std::string> messages;
    for (int i = 0; i < message_ring.next; ++i) messages.push_back(message_ring.lines[size_t(i)].data());
    for (const std::string& m : messages) EXPECT_EQ(m.find("javascript error"), std::string::npos) << m;
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Last lap!"), messages.end())
        << testing::PrintToString(messages);
    EXPECT_TRUE(banner_flashed);

    // Each camera, once it has had half a second to turn, shows the rider nearly all the time:
    // in its field of view, not behind a rise of the ground and not behind the trees.
    for (int camera : lap_cameras) {
        const Watch& w = watched[camera];
        EXPECT_GT(w.tics, 0) << "camera " << camera;
        EXPECT_LE(w.out_of_view, w.tics / 20) << "camera " << camera << " looks away from the rider";
        EXPECT_LE(w.hidden, w.tics / 20) << "the ground hides the rider from camera " << camera;
        EXPECT_LE(w.behind_trees, w.tics / 20) << "trees hide the rider from camera " << camera;
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultTracks, TrackCameraLap, ::testing::Values("rabbithill", "sandridge"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
