/*
 * Draws each pass's frame. draw_app_frame keeps the ground renderer matched to the loaded track,
 * then draws the scene from the view mode's camera, or only clears to the sky colour when there is
 * none. After that come the HUD, a video frame, the notices, the menus and a pending screenshot,
 * in that order. set_up_app_renderer must run first: until it sets renderer_ready (never on a
 * headless run), every entry point that checks the flag does nothing. app.terrain_ready is shared
 * by drawing, the per-pass update and shutdown. The script's camera service reads the scene's
 * listener when called, so it gets whatever the last drawn view left there.
 */
#include "app/app_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/game_clock.h"
#include "core/math.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "image/png_codec.h"
#include "race/race_script.h"
#include "race/race_state.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "render/terrain_renderer.h"
#include "render/text.h"
#include "render/textures.h"
#include "ui/hud.h"
#include "ui/loading_screen.h"
#include "ui/menu_draw.h"

namespace {

// The sky's colour behind everything until the scene draws its sky box.
constexpr float kClearColor[3] = {0.55f, 0.68f, 0.85f};

}  // namespace

// The render-texture index picks the painter: 0 is Software, 1 and 3 are Copy, and every other
// index is Direct. Shaders are on from index 3 up, so 3 is Copy with shaders and 4 is Direct with
// shaders. The sizes and detail come from the global detail_params, not from s.
TerrainSettings terrain_settings_of(const Settings& s) {
    TerrainSettings t;
    const int method = s.render_texture.index;  // Software, Hardware/Copy, Hardware/Direct, Shaders/...
    t.requested = method == 0 ? TerrainPainter::Software
                  : method == 1 || method == 3 ? TerrainPainter::Copy
                                                : TerrainPainter::Direct;
    t.texture_size = detail_params.ground_texture_size;
    t.texture_reduction = detail_params.ground_texture_reduction;
    t.detail = detail_params.detail;
    t.mipmaps = s.ground_mipmaps.index == 1;
    t.shaders = method >= 3;
    return t;
}

// Vertex arrays are on unless turned off, reflections are on only when the value is exactly 1, and
// logging is verbose from debug level 1.
ModelSettings model_settings_of(const DetailParams& d) {
    ModelSettings m;
    m.lod_scale = d.lod_scale;
    m.lod_bias = d.lod_bias;
    m.vertex_arrays = !d.no_vertex_arrays;
    m.reflections = d.reflections == 1;
    m.verbose = startup_options.debug_level >= 1;
    return m;
}

void set_up_app_renderer(App& app) {
    // Headless runs leave renderer_ready false, so drawing, new-track and shutdown calls all
    // return at once.
    if (startup_options.headless) return;
    set_up_renderer(settings.use_shader.index == 1);
    load_fonts();
    load_hud_pictures();
    // Clamping to 0..4 and 0..2 keeps out-of-range configuration values from reaching the
    // renderer; the compression value is cast only after the clamp.
    texture_state.settings.detail_reduction = clamp(detail_params.model_texture_reduction, 0, 4);
    texture_state.settings.compress = CompressTextures(clamp(detail_params.compress_textures, 0, 2));
    texture_state.settings.verbose = startup_options.debug_level >= 1;
    app.renderer_ready = true;
}

namespace {

// The ground of the loaded track, set up once per loaded height field.
void keep_terrain_current(App& app) {
    // With no track loaded, any terrain renderer is freed, so a stale ground is never drawn.
    if (!app.track.loaded) {
        if (app.terrain_ready) free_terrain_rendering(app.terrain);
        app.terrain_ready = false;
        return;
    }
    // The renderer is kept only when it was built from this very height field and the same track
    // directory. Another track loaded into the same height field object still triggers a rebuild.
    if (app.terrain_ready && app.terrain.hf == &app.track.hf &&
        app.terrain_track == app.race->loaded_track_dir)
        return;
    if (app.terrain_ready) free_terrain_rendering(app.terrain);
    // A fresh renderer before setup, so nothing from the freed one carries over.
    app.terrain = TerrainRenderer{};
    app.terrain_ready =
        setup_terrain_rendering(app.terrain, app.track.hf, terrain_settings_of(settings), terrain_light(app.track.lighting));
    app.terrain_track = app.race->loaded_track_dir;
    // Only a renderer whose setup succeeded gets the decal state. A failed setup leaves
    // terrain_ready false, and draw_view then passes no terrain at all.
    if (app.terrain_ready) set_decals_shown(app.terrain, !app.hide_decals);
}

// --print-orientation: the eye and the rider body's first and third axes, each frame.
void print_rider_orientation(App& app, const Camera& camera) {
    const Rider* rider = app.race->slots[size_t(app.loop.viewed_slot)].rider;
    if (!rider) return;
    // ODE's rotation is a 3x4 row-major matrix, so r[0], r[4], r[8] are its first column and r[2],
    // r[6], r[10] its third.
    const double* r = dBodyGetRotation(rider->bodies[BodyRider]);
    printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", app.race->tic * kTicSeconds,
           double(camera.position[0]), double(camera.position[1]), double(camera.position[2]), r[0], r[4], r[8],
           r[2], r[6], r[10]);
}

// --record-video: the frame as a binary PPM on standard output, top row first.
void write_video_frame(int width, int height) {
    // With a pack alignment of 1, each row is exactly width*3 bytes; 640 pixels give 1920 bytes
    // with no padding. GL returns the bottom row first, so the loop writes rows from the last one
    // back.
    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> pixels(row * size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; --y) fwrite(&pixels[row * size_t(y)], 1, row, stdout);
    fflush(stdout);
}

// Each rider as drawing sees him after the tics.
void scene_riders(const RaceState& race, int viewed_slot, const HeightField* terrain, std::vector<SceneRider>& out) {
    // Slots without a rider are skipped, so a position in out need not equal the slot number;
    // r.slot keeps it.
    out.clear();
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const RaceSlot& s = race.slots[size_t(slot)];
        if (!s.rider) continue;
        SceneRider r;
        r.slot = slot;
        r.human = s.kind == SlotKind::Human;
        r.ghost = s.kind == SlotKind::Replay;
        r.hidden = rider_hidden(race, slot, viewed_slot);
        r.figure = rider_figure(*s.rider, terrain);
        r.look = s.rider->appearance;
        out.push_back(r);
    }
}

// A flagger's new picture starts its animation where the race is; the old one's stops.
void switch_flagger_texture(TextureId from, TextureId to, int32_t tic) {
    // Either id may be zero, and then its half is skipped.
    if (from) pause_animation(from);
    if (to) start_animation(to, tic);
}

// The flaggers read the running order and who is down; a remote rider not heard from for a
// second is left out, as where it lies is not known.
FlaggerRace flagger_race(const RaceState& race) {
    FlaggerRace f;
    f.tic = race.tic;
    f.start_tic = race.start_tic;
    f.race_length_tics = race.race_length_tics;
    f.lap_count = race.laps_to_run;
    f.extra_laps = race.extra_laps;
    f.halfway_lap = race.halfway_lap;
    for (int i = 0; i < race.running_order.count; ++i) {
        const RunningEntry& entry = race.running_order.entries[size_t(i)];
        // An entry with an out-of-range slot is dropped, so f.order can be shorter than the
        // running order's count.
        if (entry.slot < 0 || entry.slot >= kRiderSlots) continue;
        const RaceSlot& slot = race.slots[size_t(entry.slot)];
        bool down = slot.rider && slot.rider->down_tics > 0;
        // Only remote riders are affected: the client's own rider, and every rider offline, keeps
        // its down state. At tic 1000 with last_received 870 the gap is 130, so the rider is drawn
        // as up. The int64 casts keep the difference signed.
        if (down && race.online.connected && entry.slot != race.online.client_slot &&
            int64_t(race.tic) - int64_t(slot.last_received) >= 128)
            down = false;
        f.order.push_back({entry.position, down});
    }
    return f;
}

// The scene from the view mode's camera; false when there is none (nothing but the clear colour).
bool draw_view(App& app, int width, int height) {
    Camera camera;
    float velocity[3] = {0, 0, 0};
    // view_camera fills camera and velocity. With no track or no camera, nothing is drawn here and
    // draw_app_frame clears the screen instead.
    if (!app.track.loaded || !view_camera(app, camera, velocity)) return false;
    if (startup_options.print_orientation && app.loop.view_mode == ViewMode::RiderView)
        print_rider_orientation(app, camera);
    // The settings menu may have changed the model detail or the reflections since the last frame.
    model_state.settings = model_settings_of(detail_params);
    // input points at this local vector and at track data, so it is valid only within this call.
    std::vector<SceneRider> riders;
    scene_riders(*app.race, app.loop.viewed_slot, &app.track.hf, riders);
    SceneInput input;
    input.lighting = &app.track.lighting;
    input.terrain = app.terrain_ready ? &app.terrain : nullptr;
    input.statues = &app.track.statues;
    input.billboards = &app.track.billboards;
    input.billboard_lookahead = settings.billboard_optimize_lookahead;
    input.riders = &riders;
    input.online = app.race->online.connected;
    input.hide_first_person_rider = settings.hide_rider.index == 1;
    input.ghost_fade_distance = float(settings.ghost_fade_distance.value);
    input.model_detail = int(settings.model_detail.value);
    input.flat_shading = detail_params.flat_shading;
    for (int c = 0; c < 3; ++c) input.clear_colour[c] = kClearColor[c];
    input.lens_flares = settings.lens_flare.index == 1;
    input.tic = app.race->tic;
    input.debug_level = startup_options.debug_level;
    input.learned_lines = &app.race->lines.store;
    app.scene.viewport.width = width;
    app.scene.viewport.height = height;
    // The track script's frame handler runs once per drawn view, before the scene is drawn.
    script_frame(*app.race);
    animate_flaggers(app.track.flaggers, app.track.billboards, app.track.gates, app.track.hf,
                     flagger_race(*app.race), switch_flagger_texture);
    draw_scene(app.scene, input, camera);
    std::memcpy(app.scene.listener.velocity, velocity, sizeof velocity);
    return true;
}

// The frame just drawn, as "@screenshotNNN.png" in the home: the first number not taken,
// written through a temporary file.
void save_screenshot(int width, int height) {
    // This reads back the framebuffer as it stands. draw_app_frame calls it last, so the file
    // holds the HUD and menus too.
    Image frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    frame.pixels.resize(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.pixels.data());
    std::vector<uint8_t> png;
    // If encoding fails, the function returns without any message.
    if (!encode_png_bottom_up(frame, png)) return;
    // Numbers 000 to 999 are tried in order, and the first one not found in the home is used. Only
    // that number is attempted: a failed write reports and stops rather than moving on to the
    // next.
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        snprintf(name, sizeof name, "@screenshot%03d.png", n);
        if (std::filesystem::exists(home_path(name))) continue;
        const std::string temporary = std::string(name) + ".tmp";
        Stream* out = stream_open(temporary.c_str(), "wb");
        bool ok = out && write_bytes(out, png.data(), png.size()) == png.size();
        ok = stream_close(out) && ok;
        if (ok && replace_file(temporary.c_str(), name)) {
            // name + 1 skips the leading '@' in what the player sees.
            print_message((std::string("Saved ") + (name + 1)).c_str());
        } else {
            // On failure only the temporary file is removed; the target name was never written.
            std::remove(home_path(temporary.c_str()).c_str());
            print_message("Couldn't save the screenshot");
            fprintf(stderr, "Couldn't save the screenshot %s\n", name + 1);
        }
        return;
    }
    print_message("Couldn't save the screenshot: screenshot000..999 are all taken");
}

// From a track camera following a rider of another client, that rider's name at the top.
void draw_followed_rider_name(App& app, const ScreenTangents& view) {
    const RaceState& race = *app.race;
    const int slot = app.loop.viewed_slot;
    // The name is drawn only for the automatic track camera while online, following another
    // client's rider who exists and has a name.
    if (!app.cameras.auto_camera || !race.online.connected || slot == race.online.client_slot ||
        slot < 0 || slot >= kRiderSlots || !race.slots[size_t(slot)].rider ||
        race.slots[size_t(slot)].name.empty())
        return;
    begin_text_screen(view, 30);
    glTranslatef(0, -1, 0);
    draw_text_centred_shadowed(1, 1, 1, 1, 0, 30 * view.tx / view.ty, race.slots[size_t(slot)].name.c_str());
    end_text_screen();
}

// "Paused" while the game is paused, and the warm-up notice while riding on a server that has
// given the player no place in the race.
void draw_notices(App& app) {
    const RaceState& race = *app.race;
    const char* notice = nullptr;
    // Paused takes precedence. When show_paused is off, a paused game can still show the warm-up
    // notice.
    if (app.loop.paused && startup_options.show_paused) notice = "Paused";
    else if (app.loop.riding_locally && race.online.connected && race.online.gate_position == kNoSlot)
        notice = "Warmup mode - collisions disabled";
    if (!notice || app.loop.view_mode == ViewMode::FrontEnd) return;
    const ScreenTangents& view = app.scene.viewport.tangents;
    // Depth testing and lighting are turned off so the text draws over the scene; this function
    // does not turn them back on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    begin_text_screen(view, 20);
    glTranslatef(0, -9.5f, 0);
    draw_text_centred_shadowed(1, 1, 1, 1, 0, 20 * view.tx / view.ty, notice);
    end_text_screen();
}

// The menu page over the frame, and the console when it is open.
void draw_app_front_end(App& app, int width, int height) {
    // With no track to show, the menus stand on the title screen.
    if (app.loop.view_mode == ViewMode::FrontEnd) draw_title_screen(width, height, "");
    // The front end learns each frame whether a control binding is being captured.
    app.front_end.capturing = app.input.capture.binding;
    // While open, the console replaces the menu page.
    if (app.front_end.page == PageConsole) draw_console(app.console, width, height);
    else draw_front_end(app.front_end, width, height, game_clock());
}

}  // namespace

// The flag is cleared and acted on at the end of the next draw_app_frame, so the screenshot holds
// the complete frame.
void request_screenshot(App& app) { app.screenshot_pending = true; }

void draw_app_frame(App& app, int width, int height) {
    if (!app.renderer_ready) return;
    keep_terrain_current(app);
    // When no view was drawn, the screen is cleared here. The viewport's size and tangents are
    // also set, so the HUD and text that follow use the current window size and field of view.
    if (!draw_view(app, width, height)) {
        glViewport(0, 0, width, height);
        glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        app.scene.viewport.width = width;
        app.scene.viewport.height = height;
        app.scene.viewport.tangents = projection_tangents(width, height, float(settings.fov.value));
    }
    if (startup_options.show_hud && app.track.loaded) {
        HudFrame hud;
        hud.view = app.scene.viewport.tangents;
        const SceneStats& stats = app.scene.stats;
        hud.counts.ground_polygons = stats.ground_polygons;
        hud.counts.model_polygons = stats.model_polygons;
        hud.counts.billboards = stats.billboards;
        hud.counts.texture_changes = stats.texture_changes;
        hud.counts.shader_changes = stats.program_changes;
        hud.slot = app.loop.viewed_slot;
        hud.max_frame_step = &app.loop.max_frame_step;
        hud.min_frame_step = &app.loop.min_frame_step;
        hud.sticky_dab = app.player_setup.sticky_dab.index == 1;
        // A series event's title takes precedence over the track's display name.
        hud.race_name = app.series.race_title.empty() ? app.track.display_name.c_str() : app.series.race_title.c_str();
        hud.map_texture = app.track.map_texture;
        hud.terrain_extent = app.track.hf.extent;
        hud.game_clock = game_clock();
        hud.client_ping_tics = int(client_ping_tics(app.net));
        // The HUD itself shows only in the rider and orbit views. The broadcast overlay shows
        // whenever a track camera is shown, and the text column in every view once a track is
        // loaded.
        if (app.loop.view_mode == ViewMode::RiderView || app.loop.view_mode == ViewMode::OrbitCamera)
            draw_hud(*app.race, hud);
        if (track_camera_shown(app)) draw_broadcast_overlay(*app.race, hud);
        if (app.loop.view_mode == ViewMode::TrackCamera) draw_followed_rider_name(app, hud.view);
        draw_text_column(*app.race, hud);
    }
    // The video shows the race, not the notices and menus over it.
    if (startup_options.record_video && !app.loop.paused && app.loop.view_mode != ViewMode::FrontEnd)
        write_video_frame(width, height);
    draw_notices(app);
    draw_app_front_end(app, width, height);
    if (app.screenshot_pending) {
        app.screenshot_pending = false;
        save_screenshot(width, height);
    }
}

void renderer_frame_update(App& app) {
    // The reshade delay d is passed as (1 << d) - 1: a delay of 3 gives 7, and a delay of 0 gives
    // 0.
    if (app.terrain_ready)
        terrain_frame_update(app.terrain, (1 << int(settings.reshade_delay.value)) - 1);
}

void renderer_new_track(App& app) {
    if (!app.renderer_ready) return;
    // A new texture generation starts before the textures and models are freed with false, where
    // shutdown passes true.
    new_texture_generation();
    free_textures(false);
    free_models(false);
}

void add_script_render_services(App& app, ScriptServices& services) {
    if (!app.renderer_ready) return;
    // The camera service holds a pointer into app.scene, so these services must not outlive app.
    services.read_texture = [](const std::string& name) { return TextureId(load_texture(name.c_str())); };
    services.begin_custom_frame = [](TextureId id) { return begin_custom_frame(GLuint(id)); };
    services.paste_custom_frame = [](TextureId id, int frame, const float rect[6]) {
        return paste_custom_frame(GLuint(id), frame, rect);
    };
    services.end_custom_frame = [](TextureId id) {
        end_custom_frame(GLuint(id));
        return true;
    };
    const Listener* listener = &app.scene.listener;
    // The listener's matrix is flat and row-major: element (r, c) is at 3*r + c.
    services.camera = [listener](float position[3], float matrix[3][3]) {
        for (int i = 0; i < 3; ++i) position[i] = listener->position[i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) matrix[r][c] = listener->matrix[3 * r + c];
    };
}

// The scene, terrain, fonts, models, textures and programs are released in that order.
// renderer_ready is then cleared, so a second call does nothing.
void shut_down_app_renderer(App& app) {
    if (!app.renderer_ready) return;
    free_scene(app.scene);
    if (app.terrain_ready) free_terrain_rendering(app.terrain);
    app.terrain_ready = false;
    free_fonts();
    free_models(true);
    free_textures(true);
    delete_programs();
    app.renderer_ready = false;
}
