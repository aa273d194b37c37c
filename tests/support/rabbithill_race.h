#pragma once
// A race on Rabbit Hill (or another default track) as the program finds it: the default data the
// build writes beside the game (TARVEX_GAME_DIR), a home in a fresh temporary folder, a physics world and the race wired
// to them. Header-only, for tests and benchmarks that link the race library.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bike/physics_world.h"
#include "files/file_index.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "track/collision_shape.h"
#include "track/track.h"

struct RabbithillRace {
    // `name` names the home folder under the system's temporary folder; `track_dir` the track.
    explicit RabbithillRace(const std::string& name, const char* track_dir = "rabbithill")
        : home(std::filesystem::temp_directory_path() / name) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        free_file_index();
        services.shapes = &shapes;
        found_tracks = find_tracks(tracks, services);
        physics = create_physics_world();
        race->physics = &physics;
        race->track = &track;
        race->shapes = &shapes;
        track.dir = track_dir;
    }
    ~RabbithillRace() {
        free_all_riders(*race);
        unload_track(track);
        destroy_physics_world(physics);
        free_shapes(shapes);
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    RabbithillRace(const RabbithillRace&) = delete;
    RabbithillRace& operator=(const RabbithillRace&) = delete;

    // `robots` computer riders from slot 0 on and nobody else; learning off unless asked, so the
    // race rides the lines the build wrote. False when the track did not load.
    bool reset_robots(int robots, int laps, bool learn_lines = false) {
        LineUp line_up{};
        for (int slot = 0; slot < robots && slot < kRiderSlots; ++slot)
            line_up[size_t(slot)] = LineUpRobot;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = laps;
        request.options.learn_lines = learn_lines;
        return reset(request);
    }
    bool reset(const RaceReset& request) {
        return found_tracks &&
               reset_race(*race, request, tracks, RaceServices{.track = services, .appearance = appearance}, &viewed_slot);
    }

    std::filesystem::path home;
    ShapeCache shapes;
    TrackServices services;
    const RiderAppearanceOps* appearance = nullptr;  // the renderer's rider looks, when drawn
    TrackList tracks;
    bool found_tracks = false;
    Track track;
    PhysicsWorld physics;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    int viewed_slot = 0;
};
