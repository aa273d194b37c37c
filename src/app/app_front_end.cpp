/*
 * Connects the menus and the console to the running program. Start-up calls set_up_front_end once,
 * which fills the console's service callbacks and the menu keys. After that the main loop passes
 * pressed controls to front_end_event and cursor motion to front_end_cursor. Both hand the key to
 * the menu code, take back at most one MenuRequest and run it through carry_out, which is where
 * races start, settings are copied into live state and the network is touched. The console
 * callbacks capture the App by reference, so they depend on it staying alive for as long as the
 * console can call them.
 */
#include "app/app_front_end.h"

#include <cstdio>
#include <cstring>

#include "app/app_net.h"
#include "app/app_series.h"
#include "app/main_loop.h"
#include "bike/bike_def.h"
#include "core/game_clock.h"
#include "core/messages.h"
#include "core/tic.h"
#include "net/client.h"
#include "race/demo.h"
#include "render/gl_setup.h"
#include "sound/engine_voice.h"
#include "ui/hud.h"

namespace {

// Looks up a control by name through resolve_or_log.
ControlId menu_control(Platform& platform, const char* name) { return resolve_or_log(platform, name); }

// The live side of a binding of the settings, found by where it sits in their tables.
LiveBinding* live_binding(App& app, const Binding* binding) {
    // Matching is by address, not by value, so only a pointer into one of the settings' two tables
    // finds its entry. The live tables must be parallel to the settings tables, so that the same
    // index names the same binding. Any other pointer gives null.
    for (size_t i = 0; i < settings.riding_bindings.size(); ++i)
        if (&settings.riding_bindings[i] == binding) return &app.input.riding[i];
    for (size_t i = 0; i < settings.special_bindings.size(); ++i)
        if (&settings.special_bindings[i] == binding) return &app.input.special[i];
    return nullptr;
}

// Starting a race closes the menu, then resets the race.
void start_race(App& app, const RaceReset& request) {
    set_menu_page(app.front_end, kNoMenuPage);
    // Leaving the server comes before the reset, so the new race does not begin while the
    // connection is still open.
    disconnect_now(app.net, *app.race);  // an offline race leaves the server first
    reset_app_race(app, request);
}

// New Race "Start": the 40 gate choices are the line-up. Afterwards the line-up rotates by
// --rotate-lineup places and its first 40 places go back into the gate choices.
void start_new_race(App& app) {
    // line_up lives only in this function. request.line_up points at it and is used only during
    // start_race.
    LineUp line_up{};
    for (int i = 0; i < kGateSettings; ++i) line_up[size_t(i)] = settings.gates[size_t(i)].index;
    RaceReset request;
    request.line_up = &line_up;
    request.record_demo = settings.record_demo.index == 1;
    // For example, 2 minutes gives 120 / kTicSeconds tics.
    request.minutes_tics = int32_t(settings.minutes.value * 60 / kTicSeconds);
    request.laps = int(settings.laps.value);
    request.robot_skill = settings.robot_skill.index;
    start_race(app, request);
    // The double modulo keeps r in 0..kRiderSlots-1 for negative values too: -1 becomes
    // kRiderSlots - 1. Place i moves to place i + r, wrapping around.
    const int r = ((startup_options.rotate_lineup % kRiderSlots) + kRiderSlots) % kRiderSlots;
    LineUp rotated{};
    for (int i = 0; i < kRiderSlots; ++i) rotated[size_t((i + r) % kRiderSlots)] = line_up[size_t(i)];
    for (int i = 0; i < kGateSettings; ++i) {
        const int code = rotated[size_t(i)];
        // Any code outside GateEmpty..GateRobotFourStroke is stored as GateEmpty, so it never
        // returns to the gate choices.
        settings.gates[size_t(i)].index = code >= GateEmpty && code <= GateRobotFourStroke ? code : GateEmpty;
    }
}

void start_time_trial(App& app) {
    // No line-up is given, which makes this a time trial. The lap count of 1000 leaves it
    // open-ended.
    RaceReset request;
    request.laps = 1000;
    request.robot_skill = settings.robot_skill.index;
    start_race(app, request);
}

// A demo from the Playback Race page: watched alone, or raced against from the first Human gate.
void play_demo(App& app, int index) {
    const std::vector<DemoEntry>& demos = game_content.demos;
    // An index outside the demo list does nothing.
    if (index < 0 || index >= int(demos.size())) return;
    RaceReset request;
    request.playback = true;
    // The "@" prefix goes on the demo's name. The recording check below compares against a name of
    // the same form.
    request.playback_demo = "@" + demos[size_t(index)].name;
    request.robot_skill = settings.robot_skill.index;
    LineUp line_up{};  // empty: the demo's riders alone (no line-up at all would be a time trial)
    request.line_up = &line_up;
    // Mode 0 only watches the demo, with no player and no recording.
    if (settings.playback_mode.index == 0) {
        request.laps = 10;
    } else {
        // With no Human gate the player takes gate 0.
        int gate = 0;
        for (int i = 0; i < kGateSettings; ++i)
            if (settings.gates[size_t(i)].index == GateHuman) {
                gate = i;
                break;
            }
        line_up[size_t(gate)] = LineUpPlayer;
        request.laps = int(settings.laps.value);
        request.record_demo = settings.record_demo.index == 1;
        // The comparison ignores case, so any spelling of the default demo's name turns recording
        // off.
        if (request.record_demo && strcasecmp(request.playback_demo.c_str(), "@demos/default.qxdemo") == 0) {
            print_message("Can't record and play from same file - recording disabled");
            request.record_demo = false;
        }
    }
    start_race(app, request);
}

// "Switch To Selected Mode Now": the window at xres x yres, or full screen at the mode's size.
void switch_video_mode(App& app) {
    int width = 0, height = 0;
    // Index 1 is the windowed mode, sized by xres and yres. Any other mode's name is parsed as
    // "WIDTHxHEIGHT", so "1024x768" gives 1024 and 768.
    const bool windowed = settings.video_mode.index == 1;
    if (windowed) {
        width = settings.xres;
        height = settings.yres;
    } else if (sscanf(settings.video_mode.name(), "%dx%d", &width, &height) != 2) {
        width = height = 0;  // the desktop's size
    }
    platform_set_video_mode(app.platform, width, height, !windowed);
}

// An out-of-range choice changes nothing. Otherwise the saved setting, the track directory and the
// shown name all follow the choice together.
void selected_track_follows(App& app) {
    const int i = app.front_end.track_choice.index;
    if (i < 0 || i >= int(app.tracks.dirs.size())) return;
    settings.track = app.tracks.dirs[size_t(i)];
    app.track.dir = settings.track;
    app.track.display_name = app.tracks.names[size_t(i)];
}

// A setup value changed: the next race takes it, and the player's rider takes it now.
void setup_follows(App& app) {
    // Copying the setup into the race options first means the next reset uses it even if no human
    // rider is being viewed now.
    app.race->options.player_setup = app.player_setup;
    const int slot = app.loop.viewed_slot;
    RaceSlot& viewed = app.race->slots[size_t(slot)];
    if (viewed.rider && viewed.kind == SlotKind::Human) apply_setup(app.player_setup, *viewed.rider);
}

void carry_out(App& app, MenuRequest request) {
    FrontEnd& fe = app.front_end;
    switch (request) {
        case MenuRequest::None: break;
        case MenuRequest::StartRace: start_new_race(app); break;
        case MenuRequest::StartTimeTrial: start_time_trial(app); break;
        case MenuRequest::PlayDemo: play_demo(app, fe.request_arg); break;
        case MenuRequest::Quit: app.loop.quit = true; break;
        // The server name is taken from the settings at the moment Connect is chosen.
        case MenuRequest::Connect: connect_from_menu(app, settings.server_name.text); break;
        case MenuRequest::Disconnect: request_leave(app.net); break;
        case MenuRequest::RequestRestart: request_restart(app.net); break;
        case MenuRequest::StartSeriesEvent:
            start_series_event(app, app.series.shown, fe.request_arg == 1);
            break;
        case MenuRequest::SwitchVideoMode: switch_video_mode(app); break;
        case MenuRequest::CaptureBinding:
            // A capture starts only when the requested binding is found in one of the settings
            // tables.
            if (LiveBinding* live = live_binding(app, fe.request_binding))
                start_binding_capture(app.input.capture, app.platform, *fe.request_binding, *live,
                                      startup_options.debug_level);
            break;
        case MenuRequest::TrackChosen: selected_track_follows(app); break;
        // BikeChosen falls through, so choosing a bike also applies the setup to the rider.
        case MenuRequest::BikeChosen:  // the bike graphics list follows the bike once it is built
        case MenuRequest::SetupChanged: setup_follows(app); break;
        case MenuRequest::GraphicsChanged:
            detail_params.roost_frequency = int(settings.roost_density.value);
            // The race's copy is updated too, so the change shows in the current race and not only
            // the next one.
            app.race->options.roost_frequency = detail_params.roost_frequency;  // at once
            detail_params.reflections = settings.reflections.index;
            break;
    }
}

// The viewed rider, or null.
const Rider* viewed_rider(const App& app) {
    // Unlike the cameras' lookup, this accepts a rider with no bodies.
    const int slot = app.loop.viewed_slot;
    return slot >= 0 && slot < kRiderSlots ? app.race->slots[size_t(slot)].rider : nullptr;
}

// The console commands that work on the viewed rider: its engine sound's pipe, and the free
// camera aimed while watching it.
void add_viewed_rider_console_services(App& app, ConsoleServices& s) {
    s.viewed_engine_class = [&app]() -> const char* {
        const Rider* rider = viewed_rider(app);
        return rider ? bike_engine_class(rider->bike) : nullptr;
    };
    // The pipe is changed on the voice in the viewed slot, and only while that slot holds a rider.
    s.set_viewed_pipe = [&app](float length, float spread, float gain, int first, int last) {
        if (viewed_rider(app))
            set_pipe(app.sound.sound.voices[size_t(app.loop.viewed_slot)].preset, length, spread, gain, first, last);
    };
    s.aim_free_camera = [&app](float yaw, float pitch) {
        // Fails when no rider is viewed. Zeroing the rates stops aim_camera from carrying on with
        // an earlier turn after the new aim is set.
        if (!viewed_rider(app)) return false;
        FreeCamera& f = app.cameras.free_camera;
        f.yaw = yaw;
        f.pitch = pitch;
        f.yaw_rate = f.pitch_rate = 0;
        return true;
    };
}

// What the console's commands reach through to the race and the program.
void set_up_console(App& app) {
    Console& c = app.console;
    c.settings = &settings;
    c.setup = &app.player_setup;
    c.track = &app.track;
    ConsoleServices& s = c.services;
    s.send_chat = [&app](const std::string& text) { return send_chat(app.net, text); };
    s.send_file = [&app](const std::string& argument) { send_file(app.net, argument); };
    s.name_demo = [&app](const char* argument) { return demo_set_save_name(*app.race, argument); };
    s.force_reload = [&app] { app.race->reload_track = true; };
    s.setup_changed = [&app] { setup_follows(app); };
    // Returns the counts gathered so far and clears them, so each call covers only the frames
    // since the previous call.
    s.take_frame_histogram = [&app] {
        std::array<int, 8> counts = app.loop.frame_time_histogram;
        app.loop.frame_time_histogram = {};
        return counts;
    };
    s.current_tic = [&app] { return int(app.race->tic); };
    s.free_camera_key = [&app] {
        const FreeCamera& f = app.cameras.free_camera;
        // The key frame uses the settings' fov rather than the free camera's own fov, together
        // with the current race tic.
        return key_frame_of(f.position, f.yaw, f.pitch, float(settings.fov.value), int(app.race->tic));
    };
    s.toggle_decals = [&app] {
        app.hide_decals = !app.hide_decals;
        // The terrain is updated only once it is ready. Otherwise only the flag changes.
        if (app.terrain_ready) set_decals_shown(app.terrain, !app.hide_decals);
        return app.hide_decals;
    };
    add_viewed_rider_console_services(app, s);
    c.log_labels = &app.scene.log_labels;
    // The HUD shows what the saved switches say.
    hud_state.switches.draw_fps = settings.draw_fps;
    hud_state.switches.draw_time = settings.draw_time;
    hud_state.switches.draw_ping = settings.draw_ping;
    hud_state.switches.draw_speed = settings.draw_speed;
    hud_state.switches.map_scale = settings.map_scale;
}

}  // namespace

// The console is set up before init_front_end, so its services exist before the menus do.
void set_up_front_end(App& app) {
    set_up_console(app);
    FrontEnd& fe = app.front_end;
    init_front_end(fe, settings, app.player_setup, game_content.demos, app.tracks.dirs, app.tracks.names,
                   app.track.dir);
    const GlCapabilities& caps = gl_state.caps;
    // Driver details and feature lines are filled in only when the renderer is ready. Otherwise
    // they keep whatever init_front_end set.
    if (app.renderer_ready) {
        fe.driver_info = {caps.vendor, caps.renderer, caps.version};
        auto available = [](const char* what, bool yes) {
            return std::string(what) + (yes ? ": Available" : ": Not Available");
        };
        fe.features = {available("Multitexture", caps.multitexture),
                       available("Generated mipmaps", caps.generate_mipmap),
                       available("Frame buffer objects", caps.framebuffer_objects),
                       available("Shader programs", shaders_possible(caps))};
    }
    Platform& p = app.platform;
    MenuKeys& k = app.menu_keys;
    k.up = app.keys.up;
    k.down = app.keys.down;
    k.left = app.keys.left;
    k.right = app.keys.right;
    k.enter = app.keys.enter;
    k.keypad_enter = app.keys.keypad_enter;
    // The left mouse button serves as the menu's click.
    k.click = app.keys.cursor_left;
    k.page_up = app.keys.page_up;
    k.page_down = app.keys.page_down;
    k.tab = app.keys.tab;
    // Backspace and delete are looked up by name, unlike the other menu keys, which come from
    // app.keys.
    k.backspace = menu_control(p, "backspace");
    k.del = menu_control(p, "delete");
}

void front_end_event(App& app, const InputEvent& event) {
    // Releases are ignored. Only presses drive the menus and the console.
    if (!event.pressed) return;
    FrontEnd& fe = app.front_end;
    if (fe.page == PageConsole) {
        // While fe.guard is set, keys on the console page are swallowed rather than typed.
        if (!fe.guard) console_key(app.console, app.menu_keys, event.control, game_clock());
        return;
    }
    // The binding-capture state is copied in before the key so the menu can see it, and copied
    // again before the request is carried out.
    fe.capturing = app.input.capture.binding;
    menu_key(fe, app.menu_keys, event.control, float(app.loop.cursor_x), float(app.loop.cursor_y));
    fe.capturing = app.input.capture.binding;
    carry_out(app, take_menu_request(fe));
}

void front_end_cursor(App& app) {
    FrontEnd& fe = app.front_end;
    LoopState& loop = app.loop;
    // Nothing happens until the cursor moves, and the last hit position is updated only while a
    // page is shown.
    const bool moved = loop.cursor_x != app.last_hit_x || loop.cursor_y != app.last_hit_y;
    if (fe.page == kNoMenuPage || !moved) return;
    app.last_hit_x = loop.cursor_x;
    app.last_hit_y = loop.cursor_y;
    if (loop.cursor_left_held) {
        menu_key(fe, app.menu_keys, kMenuDrag, float(loop.cursor_x), float(loop.cursor_y));
        carry_out(app, take_menu_request(fe));
    } else if (!binding_capture_running(app.input.capture)) {
        const int item = menu_hit_test(fe, float(loop.cursor_x), float(loop.cursor_y));
        if (item >= 0) fe.selected = item;
    }
}

bool open_console_on_key(App& app, const InputEvent& event) {
    // The editor keeps the console key for itself.
    if (!event.pressed || app.loop.view_mode == ViewMode::Editor) return false;
    if (!is_special_key(app.input, event.control, KeyConsole)) return false;
    set_menu_page(app.front_end, PageConsole);
    return true;
}
