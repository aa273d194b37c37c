#include "app/app_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/game_clock.h"
#include "core/math.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "image/png_codec.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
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

void set_up_app_renderer(App& app) {
    if (startup_options.headless) return;
    set_up_renderer(settings.use_shader.index == 1);
    load_fonts();
    load_hud_pictures();
    texture_state.settings.detail_reduction = clamp(detail_params.model_texture_reduction, 0, 4);
    texture_state.settings.compress = CompressTextures(clamp(detail_params.compress_textures, 0, 2));
    texture_state.settings.verbose = startup_options.debug_level >= 1;
    app.renderer_ready = true;
}

namespace {

TerrainSettings terrain_settings() {
    TerrainSettings t;
    const int method = settings.render_texture.index;  // Software, Hardware/Copy, Hardware/Direct, Shaders/...
    t.requested = method == 0 ? TerrainPainter::Software
                  : method == 1 || method == 3 ? TerrainPainter::Copy
                                                : TerrainPainter::Direct;
    t.texture_size = detail_params.ground_texture_size;
    t.texture_reduction = detail_params.ground_texture_reduction;
    t.detail = detail_params.detail;
    t.mipmaps = settings.ground_mipmaps.index == 1;
    return t;
}

// The ground of the loaded track, set up once per loaded height field.
void keep_terrain_current(App& app) {
    if (!app.track.loaded) {
        if (app.terrain_ready) free_terrain_rendering(app.terrain);
        app.terrain_ready = false;
        return;
    }
    if (app.terrain_ready && app.terrain.hf == &app.track.hf &&
        app.terrain_track == app.race->loaded_track_dir)
        return;
    if (app.terrain_ready) free_terrain_rendering(app.terrain);
    app.terrain = TerrainRenderer{};
    app.terrain_ready = setup_terrain_rendering(app.terrain, app.track.hf, terrain_settings(), TerrainLight{});
    app.terrain_track = app.race->loaded_track_dir;
}

// A chase camera behind and above the viewed rider, looking at the bike; until the scene's
// cameras come, every view mode uses it.
bool chase_camera(const App& app, float eye[3], float at[3]) {
    const int slot = app.loop.viewed_slot;
    const Rider* rider = slot >= 0 && slot < kRiderSlots ? app.race->slots[size_t(slot)].rider : nullptr;
    if (!rider) return false;
    const Vec3 frame = to_vec3(dBodyGetPosition(rider->bodies[BodyFrame]));
    Vec3 back = column(dBodyGetRotation(rider->bodies[BodyFrame]), 2);
    back.y = 0;
    back = normalize_or(back, Vec3{0, 0, 1});
    const Vec3 from = frame + back * settings.third_person_distance.value +
                      Vec3{0, settings.third_person_height.value, 0};
    const Vec3 target = frame + Vec3{0, 2, 0};
    for (int i = 0; i < 3; ++i) {
        eye[i] = float(i == 0 ? from.x : i == 1 ? from.y : from.z);
        at[i] = float(i == 0 ? target.x : i == 1 ? target.y : target.z);
    }
    return true;
}

// The projection's tangents: Field Of View across the width.
ScreenTangents screen_tangents(int width, int height) {
    const double tx = std::tan(settings.fov.value * kPi / 360);
    return ScreenTangents{float(tx), float(tx * height / std::max(1, width))};
}

// The projection and a view from `eye` toward `at`.
void set_view(int width, int height, const float eye[3], const float at[3]) {
    const double near_plane = 0.5, far_plane = 4096;
    const ScreenTangents t = screen_tangents(width, height);
    const double half_width = near_plane * t.tx, half_height = near_plane * t.ty;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-half_width, half_width, -half_height, half_height, near_plane, far_plane);
    const Vec3 f = normalize_or(Vec3{at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]}, {0, 0, -1});
    const Vec3 s = normalize_or(cross(f, Vec3{0, 1, 0}), {1, 0, 0});
    const Vec3 u = cross(s, f);
    const GLdouble m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
    glTranslated(-eye[0], -eye[1], -eye[2]);
}

// The frame just drawn, as "@screenshotNNN.png" in the home: the first number not taken,
// written through a temporary file.
void save_screenshot(int width, int height) {
    Image frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    frame.pixels.resize(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.pixels.data());
    std::vector<uint8_t> png;
    if (!encode_png_bottom_up(frame, png)) return;
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        snprintf(name, sizeof name, "@screenshot%03d.png", n);
        if (std::filesystem::exists(home_path(name))) continue;
        const std::string temporary = std::string(name) + ".tmp";
        Stream* out = stream_open(temporary.c_str(), "wb");
        bool ok = out && write_bytes(out, png.data(), png.size()) == png.size();
        ok = stream_close(out) && ok;
        if (ok && replace_file(temporary.c_str(), name)) {
            print_message((std::string("Saved ") + (name + 1)).c_str());
        } else {
            std::remove(home_path(temporary.c_str()).c_str());
            print_message("Couldn't save the screenshot");
            fprintf(stderr, "Couldn't save the screenshot %s\n", name + 1);
        }
        return;
    }
    print_message("Couldn't save the screenshot: screenshot000..999 are all taken");
}

// The menu page over the frame, and the console when it is open.
void draw_app_front_end(App& app, int width, int height) {
    // With no track to show, the menus stand on the title screen.
    if (app.loop.view_mode == ViewMode::FrontEnd) draw_title_screen(width, height, "");
    app.front_end.capturing = app.input.capture.binding;
    if (app.front_end.page == PageConsole) draw_console(app.console, width, height);
    else draw_front_end(app.front_end, width, height, game_clock());
}

}  // namespace

void request_screenshot(App& app) { app.screenshot_pending = true; }

void draw_app_frame(App& app, int width, int height) {
    if (!app.renderer_ready) return;
    keep_terrain_current(app);
    float eye[3], at[3];
    const bool ground = app.terrain_ready && chase_camera(app, eye, at);
    if (ground) {
        const float view[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
        const float length = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
        const float unit[3] = {view[0] / length, view[1] / length, view[2] / length};
        set_terrain_camera(app.terrain, eye, unit);
        update_ground_textures(app.terrain);  // Copy paints in the frame buffer: before the clear
    }
    glViewport(0, 0, width, height);
    glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (ground) {
        set_view(width, height, eye, at);
        glEnable(GL_DEPTH_TEST);
        draw_terrain(app.terrain);
        glDisable(GL_DEPTH_TEST);
    }
    // The riders and the track objects are drawn here as they are built.
    if (startup_options.show_hud && app.track.loaded) {
        HudFrame hud;
        hud.view = screen_tangents(width, height);
        hud.slot = app.loop.viewed_slot;
        hud.max_frame_step = &app.loop.max_frame_step;
        hud.min_frame_step = &app.loop.min_frame_step;
        hud.sticky_dab = app.player_setup.sticky_dab.index == 1;
        hud.race_name = app.track.display_name.c_str();
        hud.map_texture = app.track.map_texture;
        hud.terrain_extent = app.track.hf.extent;
        hud.game_clock = game_clock();
        hud.client_ping_tics = int(client_ping_tics(app.net));
        if (app.loop.view_mode == ViewMode::RiderView) draw_hud(*app.race, hud);
        draw_text_column(*app.race, hud);
    }
    // "Paused" and the video frame are drawn here as they are built.
    draw_app_front_end(app, width, height);
    if (app.screenshot_pending) {
        app.screenshot_pending = false;
        save_screenshot(width, height);
    }
}

void renderer_frame_update(App& app) {
    if (app.terrain_ready)
        terrain_frame_update(app.terrain, (1 << int(settings.reshade_delay.value)) - 1);
}

void renderer_new_track(App& app) {
    if (!app.renderer_ready) return;
    new_texture_generation();
    free_textures(false);
    free_models(false);
}

void shut_down_app_renderer(App& app) {
    if (!app.renderer_ready) return;
    if (app.terrain_ready) free_terrain_rendering(app.terrain);
    app.terrain_ready = false;
    free_fonts();
    free_models(true);
    free_textures(true);
    delete_programs();
    app.renderer_ready = false;
}
