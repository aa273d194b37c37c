#include "app/main_loop.h"

#include "app/controller_layout.h"

#include <cmath>

#include "app/app_front_end.h"
#include "app/app_net.h"
#include "app/app_render.h"
#include "app/app_series.h"
#include "render/statue_draw.h"
#include "render/textures.h"
#include "render/rider_look.h"
#include "ui/loading_screen.h"
#include "core/game_clock.h"
#include "core/working_set.h"
#include "core/math.h"
#include "core/messages.h"
#include "core/tic.h"
#include "race/playback.h"
#include "race/time_trial.h"

namespace {



bool menu_shown(const App& app) { return app.front_end.page != kNoMenuPage; }

Rider* viewed_rider(App& app) { return app.race->slots[size_t(app.loop.viewed_slot)].rider; }

bool locally_controlled(const App& app, int slot) {
    return app.race->slots[size_t(slot)].rider && app.race->slots[size_t(slot)].kind == SlotKind::Human;
}

// Step 1: the view mode follows what there is to look at.
void apply_mode_rules(App& app) {
    LoopState& loop = app.loop;
    if (loop.follow_leader && app.race->running_order.count > 0)
        loop.viewed_slot = app.race->running_order.entries[0].slot;
    app.race->suspension_trace.slot = loop.viewed_slot;
    if (loop.view_mode == ViewMode::FrontEnd && app.track.loaded) loop.view_mode = ViewMode::RiderView;
    loop.riding_locally = locally_controlled(app, loop.viewed_slot) &&
                          !(settings.spy && loop.view_mode == ViewMode::TrackCamera);
    if (loop.riding_locally && loop.view_mode != ViewMode::Editor &&
        loop.view_mode != ViewMode::RiderView && loop.view_mode != ViewMode::OrbitCamera)
        loop.view_mode = ViewMode::RiderView;
    if (!viewed_rider(app)) loop.view_mode = ViewMode::TrackCamera;
    if (!app.track.loaded) loop.view_mode = ViewMode::FrontEnd;
}

// Step 2: a frame, when the window has anything to draw on.
void draw_frame(App& app) {
    FrameSize size;
    if (!platform_begin_frame(app.platform, &size)) return;
    if (settings.video_mode.index == 1) {
        settings.xres = size.width;
        settings.yres = size.height;
    }
    draw_app_frame(app, size.width, size.height);
    if (!platform_end_frame(app.platform)) app.loop.quit = true;
}

int histogram_bucket(double real_seconds) {
    for (int k = 0; k < kFrameHistogramBuckets - 1; ++k)
        if (real_seconds < kTicSeconds * double(1 << k)) return k;
    return kFrameHistogramBuckets - 1;
}

// Not riding locally (only while connected): the orbit camera takes the controls.
void steer_orbit_camera(LoopState& loop) {
    loop.orbit_angle += loop.axes[AxisSteer] * 2 * kPi / 1024;
    if (loop.orbit_angle > kPi) loop.orbit_angle -= 2 * kPi;
    if (loop.orbit_angle < -kPi) loop.orbit_angle += 2 * kPi;
    if (loop.axes[AxisThrottle] > 0.5f) {
        loop.orbit_distance -= 1.0 / 64;
        if (loop.orbit_distance < 0.25) loop.orbit_distance = 0.25;
    }
    if (loop.axes[AxisFrontBrake] > 0.5f) loop.orbit_distance += 1.0 / 64;
    loop.orbit_height += kTicSeconds * loop.axes[AxisShift];
}

// Not riding locally: the orbit or track camera takes the controls.
void steer_watching_camera(App& app) {
    if (app.loop.view_mode == ViewMode::OrbitCamera) steer_orbit_camera(app.loop);
    if (app.loop.view_mode == ViewMode::TrackCamera) track_camera_tic(app);
}

// Who takes this tic's controls. False when the editor's tic replaces the rest of the tic.
bool take_controls(App& app) {
    LoopState& loop = app.loop;
    bool connected = app.race->online.connected;
    if (!((!menu_shown(app) && loop.riding_locally) || connected)) {
        // Watching offline (a demo, a spectated race), the cameras still take the controls and the
        // automatic track camera still follows the rider.
        if (!menu_shown(app) && !loop.riding_locally) steer_watching_camera(app);
        return true;
    }
    if (connected) loop.paused = false;
    if (loop.view_mode == ViewMode::Editor) {
        // The editor's tic runs here; offline it is the whole tic.
        return connected;
    }
    if (menu_shown(app) || loop.view_mode == ViewMode::FrontEnd) return true;
    if (loop.riding_locally) {
        if (app.race->time_trial && loop.axes[AxisBackUp] > 0.5f &&
            settings.time_trial_abort.index == 1)
            abort_time_trial_attempt(*app.race);
        // The race shapes the axes into the rider's controls in its tic.
        if (locally_controlled(app, loop.viewed_slot))
            app.race->slots[size_t(loop.viewed_slot)].human.axes = human_axes(loop.axes);
    } else {
        steer_watching_camera(app);
    }
    return true;
}

// Moves the viewed slot one place along the running order, clamped at both ends.
void step_viewed_slot(App& app, int direction) {
    const RaceState& race = *app.race;
    bool warming_up = race.online.connected && race.online.gate_position == kNoSlot;
    if (app.loop.riding_locally && !warming_up && !settings.spy) return;
    const RunningOrder& order = race.running_order;
    for (int place = 0; place < order.count; ++place) {
        if (order.entries[size_t(place)].slot != app.loop.viewed_slot) continue;
        int next = place + direction;
        if (next >= 0 && next < order.count) app.loop.viewed_slot = order.entries[size_t(next)].slot;
        return;
    }
}

void cycle_view_mode(App& app) {
    ViewMode& mode = app.loop.view_mode;
    switch (mode) {
        case ViewMode::Editor:
            // Leaving the editor rebuilds the terrain and lifts the riders clear of it.
            mode = ViewMode::OrbitCamera;
            break;
        case ViewMode::RiderView:
            mode = startup_options.editor_enabled ? ViewMode::Editor : ViewMode::OrbitCamera;
            break;
        case ViewMode::OrbitCamera: mode = ViewMode::TrackCamera; break;
        case ViewMode::TrackCamera: mode = ViewMode::RiderView; break;
        case ViewMode::FrontEnd: break;
    }
}

bool is_special(const App& app, ControlId control, SpecialKey key) {
    return is_special_key(app.input, control, key);
}

void dispatch_event(App& app, const InputEvent& event) {
    LoopState& loop = app.loop;
    const ControlId c = event.control;
    if (c == kControlClose) loop.quit = true;
    check_menu_page(app.front_end);
    note_input_event(app.input, event);
    if (c == app.keys.cursor_left) loop.cursor_left_held = event.pressed;
    if (capture_binding_event(app.input.capture, app.platform, event, app.keys.esc)) return;

    if (c == app.keys.esc && event.pressed) {
        set_menu_page(app.front_end, menu_shown(app) ? kNoMenuPage : PageMain);
        return;
    }
    if (menu_shown(app)) {
        front_end_event(app, event);
        if (!app.track.loaded) loop.view_mode = ViewMode::FrontEnd;
        return;
    }
    if (open_console_on_key(app, event)) return;
    if (loop.view_mode == ViewMode::FrontEnd) return;
    // In the editor its key handler sees the event first.
    if (!event.pressed) return;

    if (is_special(app, c, KeyPause)) {
        if (!app.race->online.connected) loop.paused = !loop.paused;
    } else if (is_special(app, c, KeyStep)) {
        if (loop.paused) race_tic(*app.race);
    } else if (c == app.keys.tab) {
        cycle_view_mode(app);
    } else if (is_special(app, c, KeyRewind)) {
        seek_playback(*app.race, -1, startup_options.accurate_skip);
    } else if (is_special(app, c, KeySkip)) {
        seek_playback(*app.race, +1, startup_options.accurate_skip);
    } else if (is_special(app, c, KeyPrevious)) {
        step_viewed_slot(app, -1);
    } else if (is_special(app, c, KeyNext)) {
        step_viewed_slot(app, +1);
    } else if (is_special(app, c, KeyScreenshot)) {
        request_screenshot(app);
    } else {
        for (int digit = 0; digit < 10; ++digit)
            if (c == app.keys.digits[size_t(digit)]) choose_track_camera(app, digit);
    }
}

}  // namespace

double online_speed_factor(double lag, bool race_started) {
    if (lag < 0) return 0.5 + 0.5 * clamp01(lag + 1);
    if (race_started) return 1 + 0.125 * clamp01(8 * lag);
    return 1 + 3 * (lag < 1 ? lag : 1);
}

double measure_frame(App& app, double* now_out) {
    LoopState& loop = app.loop;
    Platform& platform = app.platform;
    double now = platform_now(platform);
    double real = now - loop.last_frame_real_time;
    loop.frame_time_histogram[size_t(histogram_bucket(real))] += 1;

    const bool online = app.race->online.connected;
    double frame_step;
    if (!online && startup_options.lock_fps > 0) {
        double period = 1.0 / startup_options.lock_fps;
        if (real < period) {
            platform_sleep(platform, period - real);
            now = platform_now(platform);
        }
        frame_step = period;
    } else if (!online && startup_options.warp) {
        frame_step = 100 * kTicSeconds;
    } else {
        while (real < kTicSeconds) {
            platform_sleep(platform, kTicSeconds - real);
            now = platform_now(platform);
            real = now - loop.last_frame_real_time;
        }
        frame_step = real < kMaxFrameStep ? real : kMaxFrameStep;
    }
    if (frame_step < loop.min_frame_step) loop.min_frame_step = frame_step;
    if (frame_step > loop.max_frame_step) loop.max_frame_step = frame_step;

    if (online) {
        const RaceState& race = *app.race;
        double lag = (race.online.server_tic - race.tic - 1) * kTicSeconds;
        frame_step *= online_speed_factor(lag, race.tic >= race.start_tic);
    }
    loop.target_time += frame_step;
    advance_game_clock(frame_step);
    loop.last_frame_real_time = now;
    *now_out = now;
    return frame_step;
}

void run_tic(App& app, double now) {
    LoopState& loop = app.loop;
    loop.tic_time += kTicSeconds;
    // The moment in real time this tic stands for: events after it belong to later tics.
    double deadline = now - (loop.target_time - loop.tic_time);
    ScriptedInput& script = app.script;
    while (script.next < script.events.size() && script.events[script.next].stamp <= loop.tic_time)
        dispatch_event(app, script.events[script.next++]);
    InputEvent event;
    while (deadline < now ? platform_next_event_before(app.platform, deadline, &event)
                          : platform_next_event(app.platform, &event))
        dispatch_event(app, event);
    advance_binding_capture(app.input.capture, app.platform);
    bind_new_devices(app.input, app.platform, settings);
    app.loop.axes = read_control_axes(app.input, settings, app.platform);
    ++loop.tics_run;
    if (!take_controls(app)) return;

    // The network client's tic runs before the race; online the race waits for the server's
    // first tic.
    const bool server_ticking = app_network_tic(app, now);
    if (!app.track.loaded) loop.view_mode = ViewMode::FrontEnd;
    if (!loop.paused && loop.view_mode != ViewMode::FrontEnd && server_ticking) {
        race_tic(*app.race);
        app_network_after_race_tic(app);
        record_tic_audio(app);
    }
}

void main_loop_frame(App& app) {
    LoopState& loop = app.loop;
    apply_mode_rules(app);
    draw_frame(app);
    mix_sound_frame(app);

    double now;
    measure_frame(app, &now);

    loop.cursor_x = read_axis(app.platform, app.cursor_x_axis);
    loop.cursor_y = read_axis(app.platform, app.cursor_y_axis);
    front_end_cursor(app);

    note_menu_page(app.front_end);
    while (!loop.quit && loop.tic_time < loop.target_time) {
        run_tic(app, now);
        if (startup_options.run_tics > 0 && loop.tics_run >= startup_options.run_tics) loop.quit = true;
    }
    series_after_tics(app);
    // With --warp, the race restarts with the line-up rotated once its leader has done the laps.
    renderer_frame_update(app);
    expire_messages();
}

TrackServices track_services(App& app) {
    TrackServices services;
    // The front end shows the progress text; the keep-alive keeps the window answering.
    services.keep_alive = [&app](const char* text) { loading_keep_alive(app, text); };
    services.shapes = &app.shapes;
    if (app.renderer_ready) {
        services.load_texture = [](const std::string& name) { return TextureId(load_texture(name.c_str())); };
        services.load_model = load_statue_model;
        services.load_companion_map = load_statue_companion_map;
    }
    services.debug_level = startup_options.debug_level;
    return services;
}

RaceOptions race_options(const App& app) {
    RaceOptions options;
    options.debug_level = startup_options.debug_level;
    options.learn_lines = startup_options.learn_lines;
    options.erode_scale = detail_params.erode_scale;
    options.roost_frequency = detail_params.roost_frequency;
    options.demo_backups = settings.demo_backups;
    options.player_setup = app.player_setup;
    options.player_autopilot = startup_options.autopilot;
    return options;
}

RaceServices race_services(App& app) {
    RaceServices services;
    services.track = track_services(app);
    // The renderer's rider looks and the texture memory join here.
    if (app.renderer_ready) services.appearance = &rider_appearance_ops;
    add_sound_services(app, services);
    add_script_render_services(app, services.script);
    // The console's contact log follows the viewed rider.
    services.wheel_log = contact_log_hooks(app.console, [&app] { return app.loop.viewed_slot; });
    return services;
}

bool reset_app_race(App& app, const RaceReset& request) {
    record_series_result(app);  // a counting race left early counts as it stood
    app.series.race_title.clear();
    set_working_set();
    const RaceState& race = *app.race;
    if (!app.track.loaded || race.reload_track || race.loaded_track_dir != app.track.dir)
        renderer_new_track(app);
    RaceReset with_options = request;
    with_options.options = race_options(app);
    release_script_sounds(app.sound.sound);  // the track script starts afresh
    begin_loading(app.loading);
    const bool loaded = reset_race(*app.race, with_options, app.tracks, race_services(app),
                                   &app.loop.viewed_slot);
    finish_loading(app.loading);
    if (loaded) place_cameras_after_reset(app);
    return loaded;
}

void loading_keep_alive(App& app, const char* text) {
    ++app.load_steps;
    // Input that arrives during a load is dropped, but a Close still ends the game, and no key
    // stays held because its release was dropped.
    InputEvent event;
    while (platform_next_event(app.platform, &event))
        if (event.control == kControlClose && event.pressed) app.loop.quit = true;
    for (LiveBinding& b : app.input.riding) b.held = false;
    for (LiveBinding& b : app.input.special) b.held = false;
    if (text) app.loading.message = text;
    if (!app.renderer_ready) return;
    if (loading_redraw_due(app.loading, platform_now(app.platform)))
        show_loading(app.loading, app.platform, app.loading.message.c_str());
}
