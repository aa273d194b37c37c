// A whole frame of Rabbit Hill with 10 computer riders at 1280x720, against the terrain-only frame
// from the same camera, at each graphics preset, and the ground with each other pass alone at the
// default preset. It needs a display: run it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for the
// software renderer's figures; with LP_NUM_THREADS=0 the renderer works on the calling thread, so
// the CPU column holds all of its work and stays steady on a busy machine.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/app_render.h"
#include "config/config_values.h"
#include "config/settings.h"
#include "config/startup_options.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/rider_look.h"
#include "render/scene.h"
#include "render/terrain_renderer.h"
#include "render/textures.h"
#include "support/rabbithill_race.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct BenchWorld {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<RabbithillRace> race;
    bool ready = false;
};

BenchWorld& world() {
    static BenchWorld w;
    if (w.window) return w;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return w;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    w.window = SDL_CreateWindow("tarvex scene bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (!w.window || !(w.context = SDL_GL_CreateContext(w.window))) return w;
    set_up_renderer(true);
    w.race = std::make_unique<RabbithillRace>("tarvex-scene-bench");
    w.race->services.load_texture = [](const std::string& name) { return TextureId(load_texture(name.c_str())); };
    w.race->appearance = &rider_appearance_ops;
    if (!w.race->reset_robots(10, 3)) return w;
    // Ten seconds in: the gate has dropped and the riders are spread along the start straight.
    for (int t = 0; t < 128 * 16; ++t) race_tic(*w.race->race);
    w.ready = true;
    return w;
}

// Behind and above the leader of slot 0, looking at it, as the chase camera does.
Camera chase(const RaceState& race) {
    const Rider& rider = *race.slots[0].rider;
    const double* p = dBodyGetPosition(rider.bodies[BodyFrame]);
    const double* r = dBodyGetRotation(rider.bodies[BodyFrame]);
    Camera camera;
    const float back[3] = {float(r[2]), 0, float(r[10])};
    for (int c = 0; c < 3; ++c) camera.position[c] = float(p[c]) + back[c] * 10;
    camera.position[1] += 5;
    const float at[3] = {float(p[0]), float(p[1]) + 2, float(p[2])};
    look_at_matrix(camera.position, at, camera.matrix);
    camera.fov = float(settings.fov.value);
    return camera;
}

// What a frame draws beside the ground: all of it, or one pass at a time to see where the time goes.
enum Part { Ground, Whole, Sky, SkyAndFlares, Riders, Statues };

// Arguments: the preset, and the part of the frame (Part) drawn.
void BM_SceneFrame(benchmark::State& state) {
    BenchWorld& w = world();
    if (!w.ready) {
        state.SkipWithError("no display or no Rabbit Hill: run under xvfb-run after the build");
        return;
    }
    apply_graphics_preset(settings, GraphicsPreset(state.range(0)));
    derive_detail_params(settings, &detail_params);
    model_state.settings = model_settings_of(detail_params);
    const Part part = Part(state.range(1));
    Track& track = w.race->track;
    const TerrainLight light = terrain_light(track.lighting);
    TerrainRenderer terrain;
    if (!setup_terrain_rendering(terrain, track.hf, terrain_settings_of(settings), light)) {
        state.SkipWithError("the terrain renderer could not be set up");
        return;
    }
    terrain_full_update(terrain);
    std::vector<SceneRider> riders;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = w.race->race->slots[size_t(slot)].rider;
        if (!rider) continue;
        SceneRider r;
        r.slot = slot;
        r.figure = rider_figure(*rider, &track.hf);
        r.look = rider->appearance;
        riders.push_back(std::move(r));
    }
    SceneInput input;
    input.terrain = &terrain;
    input.model_detail = int(settings.model_detail.value);
    if (part == Whole || part == Sky || part == SkyAndFlares) input.lighting = &track.lighting;
    input.lens_flares = part != Sky;
    if (part == Whole || part == Statues) input.statues = &track.statues;
    if (part == Whole || part == Riders) input.riders = &riders;
    Scene scene;
    scene.viewport.width = kWidth;
    scene.viewport.height = kHeight;
    const Camera camera = chase(*w.race->race);
    // The ground paints its textures over the first frames: those are not the steady cost.
    for (int frame = 0; frame < 24; ++frame) draw_scene(scene, input, camera);
    glFinish();
    for (auto _ : state) {
        draw_scene(scene, input, camera);
        glFinish();
        SDL_GL_SwapWindow(w.window);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ground_tris"] = scene.stats.ground_polygons;
    state.counters["model_tris"] = scene.stats.model_polygons;
    free_scene(scene);
    free_terrain_rendering(terrain);
}
BENCHMARK(BM_SceneFrame)
    ->ArgsProduct({{PresetCompatibility, PresetHighFps, PresetNormal, PresetHighDetail}, {Ground, Whole}})
    ->ArgNames({"preset", "whole"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Where the whole frame's time goes, at the default preset: the ground with one other pass.
BENCHMARK(BM_SceneFrame)
    ->ArgsProduct({{PresetCompatibility}, {Sky, SkyAndFlares, Riders, Statues}})
    ->ArgNames({"preset", "part"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
