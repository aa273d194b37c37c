// The ground alone on Rabbit Hill at 1280x720, from the start gate and from above the north-west
// corner, at each graphics preset; and the cost of repainting one piece the ruts made stale. It
// needs a display: run it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for the software
// renderer's figures.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/app_render.h"
#include "config/config_values.h"
#include "config/settings.h"
#include "config/startup_options.h"
#include "files/file_index.h"
#include "render/gl_setup.h"
#include "render/scene.h"
#include "render/terrain_renderer.h"
#include "render/textures.h"
#include "track/lighting.h"
#include "track/loading_progress.h"
#include "track/terrain_files.h"
#include "track/track_files.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct BenchGround {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    HeightField hf;
    TerrainLight light;
    bool ready = false;
};

BenchGround& ground() {
    static BenchGround g;
    if (g.window) return g;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return g;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g.window = SDL_CreateWindow("tarvex terrain bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (!g.window || !(g.context = SDL_GL_CreateContext(g.window))) return g;
    set_up_renderer(true);
    setenv("QX_HOME", TARVEX_GAME_DIR, 1);
    free_file_index();
    TrackServices services;
    services.load_texture = [](const std::string& name) { return TextureId(load_texture(name.c_str())); };
    LoadingProgress progress;
    LightingSettings lighting;
    UniqueStream file = open_track_file("@rabbithill", "lighting", false);
    read_lighting(file.get(), lighting, services, progress);
    g.light = terrain_light(lighting);
    g.ready = load_height_field(g.hf, "@rabbithill", services, progress);
    return g;
}

// 0: a rider's eye at the start gate (the back of the start box) looking down the straight;
// 1: above the north-west corner looking across the whole field.
Camera view_from(const HeightField& hf, int which) {
    Camera camera;
    float eye[3], at[3];
    if (which == 0 && hf.decals.decals.size() >= 2) {
        const Decal& back = hf.decals.decals[0];
        const Decal& ahead = hf.decals.decals[1];
        eye[0] = back.x, eye[2] = back.z, eye[1] = elevation_at(hf, back.x, back.z) + 5;
        at[0] = ahead.x, at[2] = ahead.z, at[1] = elevation_at(hf, ahead.x, ahead.z) + 2;
    } else {
        eye[0] = 10, eye[2] = 10, eye[1] = elevation_at(hf, 10, 10) + 40;
        at[0] = 256, at[2] = 256, at[1] = elevation_at(hf, 256, 256);
    }
    for (int c = 0; c < 3; ++c) camera.position[c] = eye[c];
    look_at_matrix(eye, at, camera.matrix);
    camera.fov = 75;
    return camera;
}

bool set_up(benchmark::State& state, BenchGround& g, TerrainRenderer& terrain, int preset) {
    if (!g.ready) {
        state.SkipWithError("no display or no Rabbit Hill: run under xvfb-run after the build");
        return false;
    }
    apply_graphics_preset(settings, GraphicsPreset(preset));
    derive_detail_params(settings, &detail_params);
    if (!setup_terrain_rendering(terrain, g.hf, terrain_settings_of(settings), g.light)) {
        state.SkipWithError("the terrain renderer could not be set up");
        return false;
    }
    terrain_full_update(terrain);
    return true;
}

// Arguments: the preset and the camera.
void BM_TerrainFrame(benchmark::State& state) {
    BenchGround& g = ground();
    TerrainRenderer terrain;
    if (!set_up(state, g, terrain, int(state.range(0)))) return;
    SceneInput input;
    input.terrain = &terrain;
    Scene scene;
    scene.viewport.width = kWidth;
    scene.viewport.height = kHeight;
    const Camera camera = view_from(g.hf, int(state.range(1)));
    // The ground paints its textures over the first frames: those are not the steady cost.
    for (int frame = 0; frame < 40; ++frame) draw_scene(scene, input, camera);
    glFinish();
    for (auto _ : state) {
        terrain_frame_update(terrain, 3);
        draw_scene(scene, input, camera);
        glFinish();
        SDL_GL_SwapWindow(g.window);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ground_tris"] = terrain.polygons;
    state.counters["piece_side"] = terrain.texture_size;
    free_scene(scene);
    free_terrain_rendering(terrain);
}
BENCHMARK(BM_TerrainFrame)
    ->ArgsProduct({{PresetCompatibility, PresetHighFps, PresetNormal, PresetHighDetail}, {0, 1}})
    ->ArgNames({"preset", "camera"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One stale piece repainted, with its upload, per iteration.
void BM_RepaintPiece(benchmark::State& state) {
    BenchGround& g = ground();
    TerrainRenderer terrain;
    if (!set_up(state, g, terrain, int(state.range(0)))) return;
    const Camera camera = view_from(g.hf, 0);
    const float view[3] = {-camera.matrix[2], -camera.matrix[5], -camera.matrix[8]};
    set_terrain_camera(terrain, camera.position, view);
    for (int frame = 0; frame < 40; ++frame) update_ground_textures(terrain);
    glFinish();
    for (auto _ : state) {
        restamp_all_pieces(terrain);  // every piece stale: the update repaints exactly one
        update_ground_textures(terrain);
        glFinish();
    }
    state.counters["piece_side"] = terrain.texture_size;
    state.counters["painter"] = int(terrain.mode);
    free_terrain_rendering(terrain);
}
BENCHMARK(BM_RepaintPiece)
    ->ArgsProduct({{PresetCompatibility, PresetHighFps, PresetNormal, PresetHighDetail}})
    ->ArgNames({"preset"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
