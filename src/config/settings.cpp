/*
 * Defines the one settings record. The constructor builds the gate line-up and gives every binding
 * its label, key and default key name. settings_table lists pointers into a Settings, tagged by
 * configuration key, in the order the file is written, and find_setting looks a key up in that
 * list.
 */
#include "config/settings.h"

#include <cstdio>
#include <cstring>

#include "core/strings.h"

Settings settings;

Settings::Settings() {
    // The default line-up: the player at gate 20 with computer riders either side.
    for (int i = 0; i < kGateSettings; ++i) {
        // The buffers are local, which is why the label and key are interned; 16 bytes hold "Gate
        // 40" and "slot39".
        char label[16], key[16];
        snprintf(label, sizeof label, "Gate %d", i + 1);
        // Keys count from slot00 while labels count from Gate 1.
        snprintf(key, sizeof key, "slot%02d", i);
        ChoiceSetting& gate = gates[size_t(i)];
        gate.label = intern_string(label);
        gate.key = intern_string(key);
        // The options follow GateEntry's order, so index holds a GateEntry value.
        gate.options = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
        int number = i + 1;
        // For example, i = 19 is Gate 20, the human; Gates 18, 19, 21, 22 and 23 get robots and
        // every other gate is empty.
        gate.index = number == 20                                       ? GateHuman
                     : (number >= 18 && number <= 23)                   ? GateRobot
                                                                        : GateEmpty;
    }
    for (int i = 0; i < kRidingBindingCount; ++i) {
        const RidingBindingRow& row = kRidingBindingRows[i];
        Binding& b = riding_bindings[size_t(i)];
        b.label = row.label;
        b.key = row.key;
        // Only the key name is set, so axis_name stays null and min and max keep Binding's
        // defaults of 0 and 1.
        b.key_name = row.default_key;
    }
    for (int i = 0; i < kSpecialKeyCount; ++i) {
        const SpecialKeyRow& row = kSpecialKeyRows[i];
        Binding& b = special_bindings[size_t(i)];
        b.label = row.label;
        b.key = row.key;
        b.key_name = row.default_key;
    }
}

// The rows point into s, so the table is valid only while s lives.
std::vector<SettingRef> settings_table(Settings& s) {
    std::vector<SettingRef> t;
    // Each helper sets the key and exactly one pointer, leaving the others null as SettingRef
    // expects.
    auto add_int = [&t](const char* key, int* v) { t.push_back(SettingRef{key, v}); };
    auto add_choice = [&t](ChoiceSetting& c) { t.push_back(SettingRef{.key = c.key, .choice = &c}); };
    auto add_number = [&t](NumberSetting& n) { t.push_back(SettingRef{.key = n.key, .number = &n}); };

    add_int("xres", &s.xres);
    add_int("yres", &s.yres);
    add_int("draw_fps", &s.draw_fps);
    add_int("draw_time", &s.draw_time);
    add_int("draw_ping", &s.draw_ping);
    add_int("draw_speed", &s.draw_speed);
    add_int("spy", &s.spy);
    // track and map_scale have no setting object of their own, so their keys are written out here.
    t.push_back(SettingRef{.key = "track", .text_value = &s.track});
    add_choice(s.record_demo);
    add_choice(s.robot_skill);
    add_number(s.minutes);
    add_number(s.laps);
    // The 40 gate keys sit between laps and ghost_fade_distance in the file.
    for (ChoiceSetting& gate : s.gates) add_choice(gate);
    add_number(s.ghost_fade_distance);
    add_choice(s.time_trial_abort);
    add_choice(s.video_mode);
    t.push_back(SettingRef{.key = s.server_name.key, .text = &s.server_name});
    add_number(s.ground_detail);
    add_number(s.ground_texture_detail);
    add_choice(s.ground_texture_dim);
    add_choice(s.ground_mipmaps);
    add_choice(s.texture_compress);
    add_choice(s.render_texture);
    add_choice(s.use_shader);
    add_number(s.roost_density);
    add_number(s.reshade_delay);
    add_choice(s.lens_flare);
    add_choice(s.reflections);
    add_choice(s.hide_rider);
    add_choice(s.rigid_camera);
    add_number(s.model_detail);
    add_number(s.model_texture_detail);
    add_number(s.fov);
    add_number(s.first_person_height);
    add_number(s.first_person_angle);
    add_number(s.third_person_height);
    add_number(s.third_person_distance);
    add_number(s.volume);
    add_number(s.comp_volume);
    add_choice(s.playback_mode);
    add_int("billboard_optimize_lookahead", &s.billboard_optimize_lookahead);
    add_int("message_lines", &s.message_lines);
    add_int("demo_backups", &s.demo_backups);
    t.push_back(SettingRef{.key = "map_scale", .float_value = &s.map_scale});

    // Bindings are written in their own order, not the table's.
    const RidingControl riding_order[] = {
        RideThrottle, RideFrontBrake, RideRearBrake, RideLeft,   RideRight,       RideClutch,
        RideUpshift,  RideDownshift,  RideSitDab,    RideBackUp, RideLeanForward, RideLeanBackward};
    // The enum value indexes riding_bindings, since that array follows kRidingBindingRows;
    // RideThrottle, index 2, is written first.
    for (RidingControl c : riding_order) {
        Binding& b = s.riding_bindings[size_t(c)];
        t.push_back(SettingRef{.key = b.key, .binding = &b});
    }
    // Special keys are written with Pause first and Screenshot last.
    const SpecialKey special_order[] = {KeyPause, KeyStep,     KeyRewind,  KeySkip,
                                        KeyPrevious, KeyNext, KeyConsole, KeyScreenshot};
    for (SpecialKey k : special_order) {
        Binding& b = s.special_bindings[size_t(k)];
        t.push_back(SettingRef{.key = b.key, .binding = &b});
    }
    return t;
}

// Linear search by strcmp; the first row with the key wins, and null means no row has it.
const SettingRef* find_setting(const std::vector<SettingRef>& table, const char* key) {
    for (const SettingRef& ref : table)
        if (strcmp(ref.key, key) == 0) return &ref;
    return nullptr;
}
