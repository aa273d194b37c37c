#pragma once
// What the command line decides for the run, and the renderer and terrain detail parameters
// derived from the settings (and overridden by the command line). The command line fills
// `startup_options` and `detail_params`; every subsystem may read them.
#include <optional>
#include <string>

#include "config/settings.h"

// A race started straight from the command line, with no menu.
enum class QuickStart { None, TimeTrial, Race };

struct StartupOptions {
    bool no_sound = false;
    std::optional<std::string> record_audio_path;
    bool record_video = false;
    bool warp = false;
    float lock_fps = 0;  // frames a second of game time; 0 = off
    bool show_paused = true;
    bool show_hud = true;
    bool gl_finish = false;
    int color_bits = 16;
    int depth_bits = 16;
    float chase_center[3] = {0, 2.52f, 0.52f};  // the orbit camera's aim, in the rider body's frame

    std::optional<std::string> file_argument;  // a demo to play back
    std::optional<std::string> track_name;
    std::optional<std::string> connect_address;
    std::optional<std::string> password;  // also from $TARVEX_PASSWORD or --password-file
    bool autopilot = false;  // the auto pilot rides the player's bike

    // Debugging and diagnostics.
    int debug_level = 0;  // 0, 1 or 2
    bool practice = false;
    bool learn_lines = true;
    bool editor_enabled = false;
    bool accurate_skip = false;
    bool print_orientation = false;
    int rotate_lineup = 0;
    int draw_render_stats = 0;
    float fake_lag = 0;  // seconds, 0..1
    int fake_loss = 0;   // percent, 0..100
    bool has_mmx = false;

    // Quick start. The laps, minutes and skill replace the settings for this run only.
    QuickStart quick_start = QuickStart::None;
    int race_robots = 0;  // computer riders beside the player, 0..159
    bool spectate = false;  // the player stays out of the line-up and watches the leader
    std::optional<int> laps;
    std::optional<int> minutes;
    std::optional<int> robot_skill;  // 0 novice, 1 amateur, 2 expert
    bool record_demo = false;  // record the first race to "@demos/default.qxdemo"

    // Headless running, for tests, benchmarks and servers.
    bool headless = false;
    long run_tics = 0;  // end the loop after this many tics of game time; 0 = run until closed
    std::optional<std::string> input_script;
};

struct DetailParams {
    bool flat_shading = false;
    bool no_vertex_arrays = false;
    int model_texture_reduction = 1;
    int ground_texture_reduction = 1;
    int ground_texture_size = 64;  // pixels
    float detail = 0.125f / 70;
    float max_detail_distance = 50;
    float max_detail_fade_distance = 55;
    float lod_scale = 1;
    float lod_bias = 0;
    int roost_frequency = 1000;  // 0..1000
    int erode_scale = 1024;      // ruts' strength, fixed point ×1024; 0 = no ruts
    int compress_textures = 0;   // Compress Textures index
    int reflections = 1;         // Enable Reflections index
};

extern StartupOptions startup_options;
extern DetailParams detail_params;

// Sets the detail parameters that follow from the graphics settings; the others are kept.
void derive_detail_params(const Settings& s, DetailParams* detail);
