#pragma once
// How a track is lit: the sun, ambient light, the sky box, fog, the clip planes and the lens
// flares, as the track directory's "lighting" file gives them. A missing file leaves the
// defaults below with no sky textures, no fog and no flares.
#include <array>
#include <string>
#include <vector>

#include "track/shading.h"
#include "track/track_services.h"

inline constexpr int kSkyFaces = 5;  // north, east, south, west, up
inline constexpr int kMaxFlareElements = 8;
inline constexpr float kMinNearPlane = 1.0f / 1024;
inline constexpr float kMaxNearPlane = 0.875f;
inline constexpr float kMaxFarPlane = 1048576;

enum class FlareKind { Point = 0, Vector = 1 };

struct FlareElement {
    float p = 0, q = 0;  // across and along the line from the screen centre through the light
    float colour[3] = {1, 1, 1};
    float size = 1;
    std::string texture_name;
    TextureId texture = 0;
};

struct Flare {
    float position[3] = {0, 0, 0};  // a world point, or a direction from the viewer
    FlareKind kind = FlareKind::Vector;
    std::vector<FlareElement> elements;  // at most kMaxFlareElements
    // Worked out by the renderer every frame.
    float screen_x = 0, screen_y = 0;
    float visibility = 0;
};

struct LightingSettings {
    float sun_vector[3] = {1, 1, 1};  // unit length once read
    float sun_colour[3] = {1, 1, 1};
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    float global_ambient[3] = {0.2f, 0.2f, 0.2f};
    float near_plane = 0.25f;
    float far_plane = 5000;
    bool dynamic_lighting = false;
    // The sky box's faces and the environment map: names as loaded, "" and 0 when none.
    std::array<std::string, kSkyFaces> sky_names;
    std::array<TextureId, kSkyFaces> sky{};
    std::string sky_env_name;
    TextureId sky_env = 0;
    float fog_colour[4] = {1, 1, 1, 1};
    float fog_density = 0;  // 0: no fog
    std::vector<Flare> flares;
};

inline constexpr const char* kSkyKeys[kSkyFaces] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
inline constexpr const char* kDefaultSkyNames[kSkyFaces] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                            "@sky-w.ppm", "@sky-u.ppm"};
inline constexpr const char kDefaultSkyEnvName[] = "@sky-env.ppm";

struct Stream;
struct LoadingProgress;

// Reads a lighting file (null: the file is missing) into `out`, starting from the defaults.
// An unknown key is reported and ends the file; what was read stays, the planes are bounded,
// the sun vector normalised, and each sky texture the file did not name comes from its default.
void read_lighting(Stream* stream, LightingSettings& out, const TrackServices& services,
                   LoadingProgress& progress);

// The file's text: reading it back gives the same settings.
std::string lighting_text(const LightingSettings& lighting);

// The ground's light: the track's sun and ambient light, and whether it shades as the sun moves.
TerrainLight terrain_light(const LightingSettings& lighting);
