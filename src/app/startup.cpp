#include "app/startup.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app_front_end.h"
#include "app/app_net.h"
#include "app/app_render.h"
#include "app/app_series.h"
#include "app/command_line.h"
#include "app/config_file.h"
#include "app/fixed_files.h"
#include "app/main_loop.h"
#include "bike/bike_def.h"
#include "bike/bike_setup.h"
#include "config/game_content.h"
#include "core/alloc.h"
#include "core/messages.h"
#include "core/version.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/sdl_backend.h"
#include "race/demo.h"
#include "race/race_hash.h"
#include "race/race_reset.h"
#include "track/collision_shape.h"
#include "track/track.h"

namespace {

enum class StartupEnd {
    RunLoop,         // the first swap succeeded: the main loop runs
    ShutdownLate,    // the first swap failed: shutdown from "Closing audio"
    Exit,            // end now with the status given
};

// The command line is checked before anything else runs: help needs no game data, a mistake
// is reported before the program looks for anything, and a headless run must never wait on a
// message box. The check parses into scratch records; step 9 applies the same parse for real.
struct EarlyCheck {
    CommandLineResult result;
    std::string errors;
    bool headless = false;
};

EarlyCheck check_command_line(int argc, char** argv) {
    StartupOptions options;
    DetailParams detail;
    Settings scratch;
    EarlyCheck check;
    check.result =
        parse_command_line(argc, argv, CommandLineTargets{&options, &detail, &scratch}, &check.errors);
    if (check.result.proceed && !finish_command_line(&options, &check.errors))
        check.result = CommandLineResult{false, 1};
    check.headless = options.headless;
    return check;
}

// Reads the input script for the main loop. False (with the message printed) on a bad script.
bool load_input_script(App& app, const std::string& path) {
    Platform& platform = app.platform;
    std::optional<std::string> text = file_to_string(path.c_str());
    if (!text) {
        fprintf(stderr, "Can't read input script %s\n", path.c_str());
        return false;
    }
    InputScriptError error;
    std::vector<InputEvent> events;
    if (!parse_input_script(platform, *text, &events, &error)) {
        fprintf(stderr, "%s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
        return false;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.stamp < b.stamp; });
    app.script = ScriptedInput{std::move(events), 0};
    return true;
}

void resolve_front_end_keys(App& app) {
    Platform& p = app.platform;
    FrontEndKeys& k = app.keys;
    k.up = resolve_or_log(p, "up");
    k.down = resolve_or_log(p, "down");
    k.left = resolve_or_log(p, "left");
    k.right = resolve_or_log(p, "right");
    k.enter = resolve_or_log(p, "enter");
    k.keypad_enter = resolve_or_log(p, "keypad enter");
    k.esc = resolve_or_log(p, "esc");
    k.pause = resolve_or_log(p, "pause");
    k.cursor_left = resolve_or_log(p, "cursor-left");
    k.cursor_right = resolve_or_log(p, "cursor-right");
    k.page_up = resolve_or_log(p, "page up");
    k.page_down = resolve_or_log(p, "page down");
    k.close = resolve_or_log(p, "close");
    k.tab = resolve_or_log(p, "tab");
    for (int digit = 0; digit < 10; ++digit) {
        char name[2] = {char('0' + digit), '\0'};
        k.digits[size_t(digit)] = resolve_or_log(p, name);
    }
}

// Shutdown steps from the fourth on show their name on the title screen and log it.
void shutdown_step(const char* name) {
    // The front end draws one title-screen frame with `name` as its status line here.
    log_printf("%s\n", name);
}

// The home folder in the desktop's file browser. A failure is said, and is no success.
int open_home() {
    if (open_home_in_shell()) return 0;
    fprintf(stderr, "Can't open the home folder in a file browser\n");
    return 1;
}

// Step 22's race: the demo named on the command line, a computer rider circulating behind the
// menu, or the race the command line asked for. --record-demo records it.
void start_first_race(App& app) {
    LineUp line_up{};
    RaceReset request;
    request.line_up = &line_up;
    request.laps = 1000;
    request.robot_skill = startup_options.robot_skill.value_or(settings.robot_skill.index);
    request.record_demo = startup_options.record_demo;
    switch (startup_options.quick_start) {
        case QuickStart::None:
            if (startup_options.file_argument) {
                request.playback = true;
                request.playback_demo = *startup_options.file_argument;
            } else {
                line_up[0] = LineUpRobot;
            }
            break;
        case QuickStart::TimeTrial:
            request.line_up = nullptr;
            break;
        case QuickStart::Race: {
            int slot = 0;
            if (!startup_options.spectate) line_up[size_t(slot++)] = LineUpPlayer;
            for (int i = 0; i < startup_options.race_robots && slot < kRiderSlots; ++i)
                line_up[size_t(slot++)] = LineUpRobot;
            request.laps = startup_options.laps.value_or(int(settings.laps.value));
            const int minutes = startup_options.minutes.value_or(int(settings.minutes.value));
            request.minutes_tics = minutes * 60 * kTicsPerSecond;
            request.record_demo = request.record_demo || settings.record_demo.index == 1;
            break;
        }
    }
    app.loop.follow_leader = startup_options.spectate;
    reset_app_race(app, request);
    // The log and the screen say why; a player who started the program from a shell hears it
    // there too.
    if (request.playback && !app.race->demo.playback.reader.file)
        fprintf(stderr, "Can't play demo %s; a computer rider rides instead\n",
                request.playback_demo.c_str());
}

bool detect_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

StartupEnd startup(App& app, int argc, char** argv, int* status) {
    // 1. Arguments that end the program before anything else runs.
    if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
        *status = open_home();
        return StartupEnd::Exit;
    }
    EarlyCheck early = check_command_line(argc, argv);
    if (early.result.show_help) {
        fputs(usage_text().c_str(), stdout);
        *status = 0;
        return StartupEnd::Exit;
    }
    if (!early.result.proceed && !early.result.open_home) {
        fputs(early.errors.c_str(), stderr);
        *status = early.result.exit_status;
        return StartupEnd::Exit;
    }
    message_box_set_windowed(!early.headless);

    // 2. A clean message ring. (POSIX streams are binary already.)
    clear_messages();

    // 3. The game data, and the log in the home folder. A headless run goes on without data:
    //    it still runs the loop, with no race.
    const bool data_found = locate_game_data();
    if (!data_found) {
        if (!early.headless) {
            message_box("Problem starting Tarvex", "Can't find game data\n");
            *status = 1;
            return StartupEnd::Exit;
        }
        fprintf(stderr, "Can't find game data; the headless run goes on without a race\n");
    }

    // 4.
    log_printf("Tarvex version %s\n", kTarvexVersion);
    settings.server_history = ServerHistory{};

    // 5. The display modes are listed when the window opens.
    startup_options.has_mmx = detect_mmx();
    if (!startup_options.has_mmx) log_printf("This CPU does not have MMX!\n");

    // 6. The default bike, and the assists the Stability value stands for.
    app.player_setup.bike.index = find_bike_def("yz250f(2017)");
    apply_stability(app.player_setup);
    // 7. The Compatibility preset is in the graphics settings' defaults; the lighting is reset
    //    here. Then the configuration file.
    read_config(settings, app.player_setup);
    set_message_lines(settings.message_lines);

    // 8.
    derive_detail_params(settings, &detail_params);

    // 9 and 10.
    std::string errors;
    CommandLineResult parsed = parse_command_line(
        argc, argv, CommandLineTargets{&startup_options, &detail_params, &settings}, &errors);
    if (parsed.proceed && !finish_command_line(&startup_options, &errors)) parsed = {false, 1};
    fputs(errors.c_str(), stderr);
    if (!parsed.proceed) {
        *status = parsed.open_home ? open_home() : parsed.exit_status;
        return StartupEnd::Exit;
    }

    // The platform, headless or a window, and the scripted input, before anything is shown.
    if (startup_options.headless) {
        platform_init_headless(app.platform);
    } else if (!platform_init_sdl(app.platform)) {
        message_box("Problem starting Tarvex",
                    "Can't open a window: the video system did not start (see lastlog.txt).\n"
                    "Run with --headless to race without a window.\n");
        *status = 1;
        return StartupEnd::Exit;
    }
    if (startup_options.input_script && !load_input_script(app, *startup_options.input_script)) {
        *status = 1;
        return StartupEnd::Exit;
    }

    // 11. The window.
    WindowRequest request;
    request.full_screen = settings.video_mode.index != 1;
    if (!request.full_screen) {
        request.width = settings.xres;
        request.height = settings.yres;
    }
    request.color_bits = startup_options.color_bits;
    request.depth_bits = startup_options.depth_bits;
    if (!platform_open_window(app.platform, request)) {
        message_box("Problem starting Tarvex", "Can't open a window (see lastlog.txt)\n");
        *status = 1;
        return StartupEnd::Exit;
    }
    loading_keep_alive(app);

    // 12. The file index, and the fixed files that online play needs.
    const char* const* names = file_index();
    std::string fixed_digest = fixed_files_digest();
    game_content.fixed_files_ok = fixed_files_accepted(fixed_digest);
    if (startup_options.debug_level >= 1) log_printf("Fixed files digest %s\n", fixed_digest.c_str());

    // 13. The texture-variant choices of the bike setup are built from the file index here.

    // 14. The track list. Headless, a run without tracks goes on without a race.
    TrackServices services = track_services(app);
    if (!find_tracks(app.tracks, services)) {
        fprintf(stderr, "No tracks found\n");
        if (!startup_options.headless) {
            *status = 1;
            return StartupEnd::Exit;
        }
    }

    // 15. The demos.
    game_content.demos = find_demos(names);
    if (startup_options.debug_level >= 1)
        for (const DemoEntry& demo : game_content.demos)
            log_printf("%s -> %s\n", demo.name.c_str(), demo.shown_name.c_str());

    // 16. The points series.
    load_app_series(app);

    // 17. The track: --track, else the configured one, when the list has it. An unknown --track
    //     leaves the configured track selected.
    const std::vector<std::string>& dirs = app.tracks.dirs;
    auto listed = [&dirs](const std::string& dir) {
        return std::find(dirs.begin(), dirs.end(), dir) != dirs.end();
    };
    std::string wanted = settings.track;
    if (startup_options.track_name) {
        if (listed(*startup_options.track_name))
            wanted = *startup_options.track_name;
        else
            fprintf(stderr, "Unknown track '%s'; the track stays as it was\n",
                    startup_options.track_name->c_str());
    }
    // Without the game data (a damaged zzzz.saf) a headless run goes on without a race, as it
    // said: loose tracks would race without the standard collision shapes.
    if (data_found && listed(wanted)) {
        app.track.dir = wanted;
        app.track.display_name = track_display_name(app.tracks, wanted);
    }
    // 18. Audio (or the audio recording, or nothing with --nosound).
    open_app_audio(app);

    // 19. Wait until the window can be drawn.
    while (!platform_window_ready(app.platform)) {
        platform_drain_events(app.platform);
        platform_sleep(app.platform, 1.0 / 16);
    }

    // 20. The renderer: the GL strings logged and the shader programs built. 21. The first
    //     drawing state, the font and the HUD images come with the HUD.
    set_up_app_renderer(app);

    // 22. The first swap; the loop runs only when it succeeds.
    if (!platform_end_frame(app.platform)) return StartupEnd::ShutdownLate;
    open_axis(app.platform, "cursor-x", &app.cursor_x_axis);
    open_axis(app.platform, "cursor-y", &app.cursor_y_axis);
    resolve_input_map(app.input, app.platform, settings);
    resolve_front_end_keys(app);
    app.physics = create_physics_world();
    app.race->physics = &app.physics;
    app.race->track = &app.track;
    app.race->shapes = &app.shapes;
    if (!app.track.dir.empty()) start_first_race(app);
    start_app_network(app);
    const bool straight_in =
        startup_options.connect_address || startup_options.quick_start != QuickStart::None;
    set_up_front_end(app);
    set_menu_page(app.front_end, straight_in ? kNoMenuPage : PageMain);
    app.loop.last_frame_real_time = platform_now(app.platform);
    return StartupEnd::RunLoop;
}

void shutdown(App& app, bool loop_ran) {
    if (loop_ran) {
        // 1. A connection to a server is closed; 2. a pending points result is recorded,
        //    learned lines written and the timing records released. (The contact group goes
        //    with the physics world below.)
        stop_app_network(app);
        record_series_result(app);
        remember_lines(*app.race);
        // 3. The riders (each slot's engine sound is released here too), after the demo has
        //    their last states.
        if (startup_options.debug_level >= 1) log_rider_places(*app.race, "ended");
        demo_stop_recording(*app.race);
        free_all_riders(*app.race);
        // The track script goes before the track its natives act on.
        destroy_track_script(*app.race);
        demo_close_playback(*app.race);
        unload_track(app.track);
        app.race->physics = nullptr;
        destroy_physics_world(app.physics);
        shutdown_step("Freeing memory (1)");
        shutdown_step("Closing input devices");
        close_axis(app.platform, &app.cursor_x_axis);
        close_axis(app.platform, &app.cursor_y_axis);
        close_input_map(app.input, app.platform);
    }
    shutdown_step("Closing audio");
    close_app_audio(app);
    shutdown_step("Writing config files");
    write_config(settings, app.player_setup);
    shutdown_step("Freeing memory (2)");  // the track cameras go here too
    app.front_end.series = nullptr;
    app.series = SeriesBook{};
    app.tracks = TrackList{};
    shutdown_step("Freeing memory (3)");
    shutdown_step("Freeing file list");
    free_file_index();
    shutdown_step("Freeing memory (4)");
    shutdown_step("Deleting textures");
    shutdown_step("Deleting models");
    shut_down_app_renderer(app);
    free_shapes(app.shapes);

    // 9.
    if (app.platform.backend) {
        platform_close_window(app.platform);
        platform_destroy(app.platform);
    }
    log_printf(nullptr);
    report_allocations();
    // A moment for the player to see the last screen; nobody watches a headless run.
    if (!startup_options.headless) sleep_until(ClockTime{1, 0});
}

}  // namespace

int tarvex_main(int argc, char** argv) {
    install_out_of_memory_handler();
    App app;
    int status = 0;
    switch (startup(app, argc, argv, &status)) {
        case StartupEnd::Exit:
            if (app.platform.backend) platform_destroy(app.platform);
            return status;
        case StartupEnd::ShutdownLate:
            shutdown(app, false);
            return 0;
        case StartupEnd::RunLoop:
            break;
    }
    while (!app.loop.quit) main_loop_frame(app);
    // Where the race stands, for comparing runs: every headless run, and a windowed one that
    // was told how long to run. Standard output then carries nothing but the video's frames.
    if ((startup_options.headless || startup_options.run_tics > 0) && !startup_options.record_video)
        printf("tics=%d hash=%016" PRIx64 "\n", app.race->tic,
               race_state_hash(*app.race, app.track.loaded ? &app.track.hf : nullptr));
    shutdown(app, true);
    // A headless run is judged by its output: a demo or results that could not be saved fail it.
    return startup_options.headless && failed_saves() > 0 ? 1 : 0;
}
