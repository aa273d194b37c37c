#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/game_clock.h"
#include "core/tic.h"
#include "platform/headless.h"
#include "app/app_front_end.h"
#include "bike/bike_def.h"
#include "core/math.h"

namespace {

// A headless app with the default settings, the loop started at virtual time 0 and the
// bindings resolved.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{};
        startup_options = StartupOptions{};
        set_game_clock(0);
        platform_init_headless(app.platform);
        resolve_input_map(app.input, app.platform, settings);
        app.keys.esc = resolve_control(app.platform, "esc");
        app.keys.tab = resolve_control(app.platform, "tab");
    }
    void TearDown() override {
        platform_destroy(app.platform);
        settings = Settings{};
        startup_options = StartupOptions{};
    }

    // The player riding in slot 0 on a loaded track, with no menu on screen. Its rider has no
    // bodies, so the race only poses it (solidity 0).
    void ride() {
        player.solidity = 0;
        app.race->slots[0].rider = &player;
        app.race->slots[0].kind = SlotKind::Human;
        app.track.loaded = true;
        app.front_end.page = kNoMenuPage;
        app.loop.view_mode = ViewMode::RiderView;
        app.loop.riding_locally = true;
    }

    // One frame that took `real_seconds` of real time; returns the tics it ran.
    long frame(double real_seconds) {
        headless_advance_clock(app.platform, real_seconds);
        long before = app.loop.tics_run;
        main_loop_frame(app);
        return app.loop.tics_run - before;
    }

    // Scripted input; the events of one script are given all at once.
    InputEvent key(const char* name, double at) {
        return InputEvent{resolve_control(app.platform, name), true, at};
    }

    App app;
    Rider player;
};

TEST_F(MainLoop, FrameStepsFollowRealTimeWithinOneToSixteenTics) {
    EXPECT_EQ(frame(1.0), 16) << "a slow frame advances at most 0.125 s";
    EXPECT_EQ(app.loop.max_frame_step, 0.125);
    EXPECT_EQ(frame(0.003), 1) << "a quick frame sleeps until a tic has passed";
    EXPECT_EQ(platform_now(app.platform), 1.0 + 0.0078125);
    EXPECT_EQ(app.loop.min_frame_step, kTicSeconds);
    // Tics run while the game time is short of the target, so 2.56 tics' worth runs 3 and the
    // next frame makes up for it.
    EXPECT_EQ(frame(0.02), 3);
    EXPECT_EQ(frame(0.005), 1);
    EXPECT_DOUBLE_EQ(game_clock(), app.loop.target_time);
    EXPECT_EQ(app.loop.frame_time_histogram[7], 1);  // 1 s
    EXPECT_EQ(app.loop.frame_time_histogram[0], 2);  // 3 ms and 5 ms
    EXPECT_EQ(app.loop.frame_time_histogram[2], 1);  // 20 ms
}

TEST_F(MainLoop, LockedAndWarpedFramesAdvanceAFixedGameTime) {
    startup_options.lock_fps = 60;
    for (double real : {0.0, 0.5, 0.001}) {
        double before = app.loop.target_time;
        frame(real);
        EXPECT_DOUBLE_EQ(app.loop.target_time - before, 1.0 / 60) << real;
    }
    EXPECT_DOUBLE_EQ(platform_now(app.platform), 0.5 + 2.0 / 60)
        << "frames that came early slept until 1/60 s had passed";

    startup_options.lock_fps = 0;
    startup_options.warp = true;
    EXPECT_EQ(frame(0), 100);
    EXPECT_EQ(frame(1.0), 100);
}

TEST_F(MainLoop, OnlineSpeedFollowsTheServer) {
    EXPECT_DOUBLE_EQ(online_speed_factor(-0.5, true), 0.75);
    EXPECT_DOUBLE_EQ(online_speed_factor(-3, true), 0.5);
    EXPECT_DOUBLE_EQ(online_speed_factor(1.0 / 16, true), 1.0625);
    EXPECT_DOUBLE_EQ(online_speed_factor(2, false), 4);
    EXPECT_DOUBLE_EQ(online_speed_factor(0, false), 1);

    // Half a second behind before the start: the frame step is stretched by 2.5.
    app.race->online.connected = true;
    app.race->start_tic = 1000;
    app.race->online.server_tic = 65;
    startup_options.lock_fps = 60;  // ignored online
    double now;
    EXPECT_DOUBLE_EQ(measure_frame(app, &now), kTicSeconds * 2.5);
}

TEST_F(MainLoop, InputStampedBetweenTicsIsSeenByTheLaterTic) {
    ride();
    // A 1 s frame runs 16 tics whose deadlines are 0.875 s + k/128 s of real time.
    headless_set_script(app.platform, {key("x", 0.875 + 5.5 / 128)});
    headless_advance_clock(app.platform, 1.0);
    double now;
    measure_frame(app, &now);
    std::vector<float> throttle;
    while (app.loop.tic_time < app.loop.target_time) {
        run_tic(app, now);
        throttle.push_back(player.controls.throttle);
    }
    ASSERT_EQ(throttle.size(), 16u);
    EXPECT_EQ(throttle[4], 0.0f);
    EXPECT_EQ(throttle[5], 1.0f) << "tic 6 is the first whose deadline is after the press";
    EXPECT_EQ(app.race->tic, 16);
}

TEST_F(MainLoop, RunsTheRaceOnlyWhileThereIsSomethingToRace) {
    EXPECT_EQ(frame(0.125), 16);
    EXPECT_EQ(app.loop.view_mode, ViewMode::FrontEnd);
    EXPECT_EQ(app.race->tic, 0) << "no track, no race";
    ride();
    app.loop.view_mode = ViewMode::FrontEnd;
    frame(0.125);
    EXPECT_EQ(app.loop.view_mode, ViewMode::RiderView);
    EXPECT_EQ(app.race->tic, 16);
}

TEST_F(MainLoop, PauseStepTabEscapeAndClose) {
    ride();
    headless_set_script(app.platform,
                        {key("pause", 0.01), key(".", 0.02), key(".", 0.03), key("pause", 0.04),
                         key(".", 0.05), key("tab", 0.07), key("tab", 0.08), key("tab", 0.09),
                         key("esc", 0.11), key("close", 0.2)});
    startup_options.lock_fps = 128;
    for (int i = 0; i < 8; ++i) frame(0);  // to 0.0625 s
    // 8 tics, of which the race ran before the pause (1) and after it (3, from 0.04 s + a tic),
    // and the step key ran 2 more while paused; the step after the pause did nothing.
    EXPECT_FALSE(app.loop.paused);
    EXPECT_EQ(app.race->tic, 1 + 2 + 3);

    // Rider view, orbit camera, track camera; riding, the next frame brings the rider view
    // back, and the third Tab goes on to the orbit camera.
    for (int i = 0; i < 6; ++i) frame(0);
    EXPECT_EQ(app.loop.view_mode, ViewMode::OrbitCamera);

    for (int i = 0; i < 3; ++i) frame(0);
    EXPECT_EQ(app.front_end.page, 0);
    long before = app.race->tic;
    frame(0);
    EXPECT_EQ(app.race->tic, before + 1) << "the race goes on behind the menu";
    EXPECT_EQ(player.controls.throttle, 0.0f);

    for (int i = 0; i < 20 && !app.loop.quit; ++i) frame(0);
    EXPECT_TRUE(app.loop.quit);
}

TEST_F(MainLoop, TabCyclesTheViewsWhenWatching) {
    app.track.loaded = true;
    app.front_end.page = kNoMenuPage;
    Rider robot;
    robot.solidity = 0;
    app.race->slots[0].rider = &robot;
    app.race->slots[0].kind = SlotKind::Robot;
    startup_options.lock_fps = 128;
    frame(0);
    EXPECT_EQ(app.loop.view_mode, ViewMode::RiderView);
    headless_set_script(app.platform, {key("tab", 0.01), key("tab", 0.02), key("tab", 0.03),
                                       key("tab", 0.04)});
    std::vector<ViewMode> seen;
    while (seen.size() < 4) {
        frame(0);
        if (app.loop.tic_time >= 0.01 * double(seen.size() + 1)) seen.push_back(app.loop.view_mode);
    }
    EXPECT_EQ(seen, (std::vector<ViewMode>{ViewMode::OrbitCamera, ViewMode::TrackCamera,
                                           ViewMode::RiderView, ViewMode::OrbitCamera}));
}

TEST_F(MainLoop, BackingUpAbortsATimeTrialAttemptWhenTheSettingSaysSo) {
    ride();
    app.race->time_trial = true;
    startup_options.lock_fps = 128;
    for (int abort_setting : {0, 1}) {
        settings.time_trial_abort.index = abort_setting;
        app.race->ghost_count = 1;
        const double now = app.loop.tic_time;
        const InputEvent release{resolve_control(app.platform, "b"), false, now + 0.05};
        headless_set_script(app.platform, {key("b", now + 0.001), release});
        for (int i = 0; i < 8; ++i) frame(0);
        EXPECT_EQ(app.race->ghost_count, 1 - abort_setting) << abort_setting;
    }
}

TEST_F(MainLoop, SpectatorsFollowTheLeader) {
    app.track.loaded = true;
    app.front_end.page = kNoMenuPage;
    app.loop.follow_leader = true;
    Rider robots[2];
    for (int slot = 0; slot < 2; ++slot) {
        robots[slot].solidity = 0;
        app.race->slots[size_t(slot)].rider = &robots[slot];
        app.race->slots[size_t(slot)].kind = SlotKind::Robot;
    }
    RunningOrder& order = app.race->running_order;
    order.count = 2;
    order.entries[0].slot = 1;
    order.entries[1].slot = 0;
    frame(0.01);
    EXPECT_EQ(app.loop.viewed_slot, 1);
    order.entries[0].slot = 0;
    order.entries[1].slot = 1;
    frame(0.01);
    EXPECT_EQ(app.loop.viewed_slot, 0) << "a new leader takes the view";
    EXPECT_EQ(app.loop.view_mode, ViewMode::RiderView);
}

// Watching a rider offline, the automatic track camera moves to the camera the table names for
// the rider's next gate, and the digit keys pick a camera or the free one.
TEST_F(MainLoop, TheAutomaticTrackCameraFollowsTheRidersGates) {
    app.track.loaded = true;
    set_menu_page(app.front_end, kNoMenuPage);
    Rider robot;
    robot.solidity = 0;
    app.race->slots[0].rider = &robot;
    app.race->slots[0].kind = SlotKind::Robot;
    app.loop.view_mode = ViewMode::TrackCamera;
    for (int n = 0; n < 4; ++n) {
        Checkpoint c;
        c.centre[0] = float(n) * 100;
        c.radius = 10;
        app.track.gates.checkpoints.push_back(c);
    }
    set_lap_orders(app.track.gates, {0, 1, 2, 3}, {0, 1, 2, 3});
    ASSERT_GT(app.track.gates.gates_per_lap, 0);
    app.track.cameras.cameras.resize(3);
    app.track.cameras.gate_camera[1] = 1;  // gate 1 is watched by camera 1, gate 3 by camera 2;
    app.track.cameras.gate_camera[3] = 2;  // gates 0 and 2 by nobody: the camera stays
    for (int k = 0; k < 10; ++k) app.keys.digits[size_t(k)] = resolve_control(app.platform, std::to_string(k).c_str());
    startup_options.lock_fps = 128;
    const struct {
        int gates_passed, camera;
    } steps[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {7, 2}};
    for (const auto& step : steps) {
        robot.gates_passed = step.gates_passed;
        frame(0);
        EXPECT_EQ(app.cameras.camera_index, step.camera) << step.gates_passed << " gates passed";
    }
    // "0" is the free camera, which the automatic choice leaves alone; "2" the second camera.
    const double now = app.loop.tic_time;
    headless_set_script(app.platform, {key("0", now + 0.001)});
    for (int i = 0; i < 4; ++i) frame(0);
    EXPECT_EQ(app.cameras.camera_index, -1);
    robot.gates_passed = 1;
    frame(0);
    EXPECT_EQ(app.cameras.camera_index, -1);
    headless_set_script(app.platform, {key("2", app.loop.tic_time + 0.001)});
    for (int i = 0; i < 4; ++i) frame(0);
    EXPECT_EQ(app.cameras.camera_index, 1);
}

// The console's commands for the viewed rider reach its engine sound's pipe and the free
// camera, and with no rider viewed they do nothing.
TEST_F(MainLoop, PipeAndCamangleWorkOnTheViewedRider) {
    set_up_front_end(app);
    app.loop.viewed_slot = 3;
    FreeCamera& camera = app.cameras.free_camera;
    camera.yaw_rate = camera.pitch_rate = 1;
    run_console_line(app.console, "/camangle 90 10", 0);
    run_console_line(app.console, "/pipe", 0);
    EXPECT_EQ(camera.yaw_rate, 1);
    EXPECT_EQ(app.sound.sound.voices[3].preset.taps[0].delay, 0);

    Rider rider;
    app.race->slots[3].rider = &rider;
    run_console_line(app.console, "/camangle 90 10", 0);
    EXPECT_FLOAT_EQ(camera.yaw, float(kPi) / 2);
    EXPECT_FLOAT_EQ(camera.pitch, float(kPi) / 18);
    EXPECT_EQ(camera.yaw_rate, 0);
    EXPECT_EQ(camera.pitch_rate, 0);
    // The first tap of the engine type's default pipe: a round trip of 1.75 ft for a two-stroke,
    // 5 ft for a four-stroke, in samples.
    for (const auto& [engine, delay] : {std::pair{"250", 135}, std::pair{"450f", 386}}) {
        SCOPED_TRACE(engine);
        rider.bike = 0;
        while (rider.bike < kBikeDefCount - 1 && strcmp(bike_engine_class(rider.bike), engine) != 0) ++rider.bike;
        ASSERT_STREQ(bike_engine_class(rider.bike), engine);
        run_console_line(app.console, "/pipe", 0);
        EXPECT_EQ(app.sound.sound.voices[3].preset.taps[0].delay, delay);
    }
    EXPECT_EQ(app.sound.sound.voices[2].preset.taps[0].delay, 0);
    app.race->slots[3].rider = nullptr;
}

}  // namespace
