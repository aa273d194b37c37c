#pragma once
// What the program hands the race at every reset: the options the player and the command line
// chose, and the services of the layers above (the renderer's rider looks, the sound's engine
// voices). The race reads no configuration and calls no renderer or mixer of its own.
#include <functional>
#include <string>

#include "bike/bike_setup.h"
#include "bike/rider_appearance.h"
#include "race/human_pilot.h"
#include "race/script_services.h"
#include "track/track_services.h"

struct RaceOptions {
    // 1 and up: computer riders race with the "tester" personality and the log follows the
    // riders and their lines.
    int debug_level = 0;
    bool learn_lines = true;  // clean passages teach the computer riders new lines
    int erode_scale = 1024;   // the ruts' strength ×1024; 0 = no ruts
    int roost_frequency = 1000;  // the Roost Density, 0..1000: particles per set and wheel ×100
    int demo_backups = 0;     // numbered copies kept of a demo that is overwritten
    BikeSetup player_setup;   // the player's bike, name, number and tuning
    bool player_autopilot = false;  // the auto pilot rides the Human slot (tests race clients)
};

// How the player's bike setup shapes a Human slot's axes.
inline HumanPreferences human_preferences(const BikeSetup& setup) {
    return HumanPreferences{setup.sticky_dab.index == 1, setup.reverse_steering.index == 1};
}

// The rider contact log (the console's "log"): after a simulated rider's wheels have sampled the
// ground, `wanted` says whether they are logged now (the frame body is at `frame`), and `add`
// takes the text composed for them. Both only read the race.
struct WheelLogHooks {
    std::function<bool(const Rider& rider, const Vec3& frame)> wanted = nullptr;
    std::function<void(const Vec3& frame, const std::string& text)> add = nullptr;
};

struct RaceServices {
    TrackServices track;                             // loading the track
    const RiderAppearanceOps* appearance = nullptr;  // how riders look; null: no looks
    // The engine voice of a slot's bike, loaded when its rider is made and released when it goes.
    std::function<void(const Rider& rider)> load_engine_sound = nullptr;
    std::function<void(int slot)> release_engine_sound = nullptr;
    // The renderer's texture memory in MiB, told after a reset.
    std::function<int()> texture_memory_mib = nullptr;
    ScriptServices script = {};  // what the track script may ask for
    WheelLogHooks wheel_log = {};
};
