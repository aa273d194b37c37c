#pragma once
// The player's settings: what the menus show and the configuration file stores. One record,
// `settings`, holds them all; every subsystem reads its values from there. Each setting carries
// its configuration key; `settings_table` lists them in the order the file is written.
#include <array>
#include <string>
#include <vector>

#include "config/bindings.h"
#include "core/setting_values.h"

// Line-up choices at the starting gate.
enum GateEntry { GateEmpty, GateHuman, GateRobot, GateRobotTwoStroke, GateRobotFourStroke };
inline constexpr int kGateSettings = 40;

inline constexpr int kServerHistoryEntries = 16;
inline constexpr int kServerHistoryChars = 127;  // 128-byte slots

struct ServerHistory {
    std::array<std::string, kServerHistoryEntries> entries;  // newest first
    int browse_position = -1;  // the Multiplayer page's position in it; -1 = no entry
};

struct Settings {
    // Window and HUD.
    int xres = 1280, yres = 720;
    int draw_fps = 0, draw_time = 0, draw_ping = 1, draw_speed = 0;
    int spy = 0;  // allow changing the viewed rider while riding

    // Race.
    std::string track = "rabbithill";  // the wanted track directory name
    ChoiceSetting record_demo{"Record Demo", "record", {"No", "Yes"}, 0};
    ChoiceSetting robot_skill{"Robot Skill", "skill", {"Novice", "Amateur", "Expert"}, 0};
    NumberSetting minutes{"Minutes", "minutes", 0, 1, 0, 60};
    NumberSetting laps{"Laps", "laps", 5, 1, 0, 50};
    std::array<ChoiceSetting, kGateSettings> gates;  // "slot00".."slot39": Gate 1..Gate 40
    NumberSetting ghost_fade_distance{"Ghost Fade Distance", "ghost_fade_distance", 10, 1, 0, 40};
    ChoiceSetting time_trial_abort{"Backing Up Aborts Attempt", "time_trial_abort", {"No", "Yes"}, 1};

    // Display. The video mode list gains the display's "%dx%d" modes when the window opens.
    ChoiceSetting video_mode{"Video Mode", "video_mode", {"Default Fullscreen", "Windowed"}, 1};

    // Multiplayer.
    TextSetting server_name{"Server", "server_name", kServerHistoryChars, "localhost"};
    ServerHistory server_history;

    // Graphics; the defaults are the Compatibility preset.
    NumberSetting ground_detail{"Ground Geometric Detail", "ground_detail", 70, 1, 0, 100};
    NumberSetting ground_texture_detail{"Ground Texture Levels", "ground_texture_detail", 9, 1, 0, 10};
    ChoiceSetting ground_texture_dim{"Ground Texture Resolution", "ground_texture_dim",
        {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}, 1};
    ChoiceSetting ground_mipmaps{"Enable Ground Mipmaps", "ground_mipmaps", {"No", "Yes"}, 1};
    ChoiceSetting texture_compress{"Compress Textures", "texture_compress", {"No", "Yes", "Always"}, 0};
    ChoiceSetting render_texture{"Terrain Rendering Method", "render_texture",
        {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"}, 0};
    ChoiceSetting use_shader{"Use Shader Programs", "use_shader", {"No", "Yes"}, 1};
    NumberSetting roost_density{"Roost Density", "roost_density", 1000, 10, 0, 1000};
    NumberSetting reshade_delay{"Reshade Delay", "reshade_delay", 8, 1, 0, 20};
    ChoiceSetting lens_flare{"Enable Lens Flares", "lens_flare", {"No", "Yes"}, 1};
    ChoiceSetting reflections{"Enable Reflections", "reflections", {"No", "Yes"}, 1};
    ChoiceSetting hide_rider{"Hide 1st Person Rider", "hide_rider", {"No", "Yes"}, 0};
    ChoiceSetting rigid_camera{"Rigid 3rd person camera", "rigid_camera", {"No", "Yes"}, 0};
    NumberSetting model_detail{"Model Geometric Detail", "model_detail", 50, 1, 0, 100};
    NumberSetting model_texture_detail{"Model Texture Detail", "model_texture_detail", 9, 1, 0, 10};

    // Cameras and sound.
    NumberSetting fov{"Field Of View", "fov", 110, 1, 10, 170};
    NumberSetting first_person_height{"1st Person Height", "first_person_height", 0, 0.03125, 0, 1};
    NumberSetting first_person_angle{"1st Person Angle", "first_person_angle", 0, 1, 0, 40};
    NumberSetting third_person_height{"3rd Person Height", "third_person_height", 5, 1, 0, 20};
    NumberSetting third_person_distance{"3rd Person Distance", "third_person_distance", 10, 1, 5, 40};
    NumberSetting volume{"Volume", "volume", 10, 1, 0, 10};
    NumberSetting comp_volume{"Competitor Volume", "comp_volume", 8, 1, 0, 10};
    ChoiceSetting playback_mode{"Playback Mode", "playback_mode", {"Playback Only", "Race Against"}, 0};

    int billboard_optimize_lookahead = 8;
    int message_lines = 5;
    int demo_backups = 0;
    float map_scale = 1;  // 0.125..8

    // Key and axis bindings, in the order of kRidingBindingRows and kSpecialKeyRows.
    std::array<Binding, kRidingBindingCount> riding_bindings;
    std::array<Binding, kSpecialKeyCount> special_bindings;

    Settings();
};

extern Settings settings;

// One row of the configuration file's key table: exactly one of the pointers is set.
struct SettingRef {
    const char* key;
    int* int_value = nullptr;
    float* float_value = nullptr;
    std::string* text_value = nullptr;
    ChoiceSetting* choice = nullptr;
    NumberSetting* number = nullptr;
    TextSetting* text = nullptr;
    Binding* binding = nullptr;
};

// Every key of `s` in the order the configuration file is written. The bike setup's keys are
// the setup's own and go after "time_trial_abort"; the server history keys are the history's.
std::vector<SettingRef> settings_table(Settings& s);
const SettingRef* find_setting(const std::vector<SettingRef>& table, const char* key);
