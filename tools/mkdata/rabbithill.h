#pragma once
// The default tracks built from their courses: the field with its heights, surfaces, lighting,
// shading and shadows, starting gate, checkpoints, cameras and map. "rabbithill" is a 512 x 512 ft
// field (k = 8, spacing 1 ft).
#include <cstdint>
#include <string>
#include <vector>

#include "course.h"
#include "course_terrain.h"
#include "ground_tiles.h"
#include "track/height_field.h"
#include "track/shading.h"
#include "image/image.h"
#include "track/timing_gates.h"

// The sun, sky light and haze, as the "lighting" file gives them.
struct TrackLighting {
    float sun_vector[3];  // toward the sun; the loader normalises it
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
    float fog_colour[3];
    float fog_density;
};

struct TrackCamera {
    float x, height, z;  // height above the ground
    std::vector<int> gates;  // checkpoints whose approach it shows
};

// A camera tower beside the course: `left` ft to the left of path `path` at `s`, `height` ft up,
// watching the approach to the checkpoints `gates`.
struct CameraSpot {
    int path;
    double s, left, height;
    std::vector<int> gates;
};

// Everything a track is built from.
struct TrackPlan {
    std::string display_name;  // as its "desc" file gives it
    int size_exponent = 8;
    float spacing = 1;
    TrackLighting lighting;
    Course course;
    std::vector<CameraSpot> cameras;
};

struct BuiltTrack {
    std::string display_name;
    Course course;
    CourseMap map;
    std::vector<GroundTile> tiles;
    HeightField hf;                    // heights, tile map, shadow, shading
    std::vector<uint8_t> sun_visible;  // per vertex, as "shadows.pgm" stores it
    TrackLighting lighting;
    TimingGates gates;
    std::vector<TrackCamera> cameras;
};

BuiltTrack build_track(const TrackPlan& plan);
TrackPlan rabbithill_plan();
BuiltTrack build_rabbithill();

// The light the terrain shading is computed with: the lighting file's values, normalised as the
// loader does, so that re-shading after ruts matches the shading on disk.
TerrainLight terrain_light(const TrackLighting& lighting);

std::string lighting_text(const TrackLighting& lighting);
std::string cameras_text(const std::vector<TrackCamera>& cameras);
// The overhead map for the HUD: the course on a transparent square, one pixel per tile.
Image track_map(const BuiltTrack& track);

// Writes the track's files into `dir` (a plain path). False, with the reason, on failure.
bool write_track(BuiltTrack& track, const std::string& dir, std::string& problem);
