#pragma once
// What loading a track needs from the rest of the program, handed in so that the track code
// depends on no window or renderer. The renderer plugs its texture and model loaders in; without
// them (tests, the data generator, a headless run) every texture and model is "none" and the
// track still loads, so nothing in the race depends on whether a window exists.
#include <cstdint>
#include <functional>
#include <string>

using TextureId = uint32_t;  // 0 = none
using ModelId = uint32_t;    // 0 = none

struct ModelRef {
    ModelId id = 0;
    float radius = 0;  // the model's bounding radius
};

struct ShapeCache;

struct TrackServices {
    std::function<TextureId(const std::string& name)> load_texture;
    std::function<ModelRef(const std::string& name)> load_model;
    // The normal ("_norm") or specular ("_spec") map beside a texture or model name, only while
    // shader programs are in use; 0 when there is none.
    std::function<TextureId(const std::string& name, const char* suffix)> load_companion_map;
    // Shows a text on the loading screen and keeps the window alive (the program's loading
    // keep-alive: drains window events, redraws at most every 1/16 s, never blocks).
    std::function<void(const char* text)> keep_alive;
    ShapeCache* shapes = nullptr;  // collision shapes, shared with the riders
    int debug_level = 0;           // 1 logs more, 2 logs the terrain digest too
};

inline TextureId load_track_texture(const TrackServices& services, const std::string& name) {
    return services.load_texture ? services.load_texture(name) : 0;
}

inline TextureId load_track_companion_map(const TrackServices& services, const std::string& name,
                                         const char* suffix) {
    return services.load_companion_map && !name.empty() ? services.load_companion_map(name, suffix) : 0;
}

inline ModelRef load_track_model(const TrackServices& services, const std::string& name) {
    return services.load_model ? services.load_model(name) : ModelRef{};
}
