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

// What stands round a track besides its ground (trees, scrub, banners, bales, tape) and what is
// painted on it. Rabbit Hill's values are the defaults.
struct TrackDressing {
    int tree_cells = 16;              // the field is cut into tree_cells^2 cells, at most one tree each
    double bare_cells = 0.45;         // share of the cells left without a tree
    double pine_share = 0.55;         // of the trees, pines
    double scrub_share = 0;           // of the rest, low scrub instead of a broad-leaved tree
    double bale_reach = 6;            // ft either side of a turn's middle lined with bales
    bool turn_tape = false;           // course tape round the inside of every turn as well
};

// Everything a track is built from.
struct TrackPlan {
    std::string dir;           // the track directory's name
    std::string display_name;  // as its "desc" file gives it
    int size_exponent = 8;
    float spacing = 1;
    TrackLighting lighting;
    Course course;
    std::vector<CameraSpot> cameras;
    TrackDressing dressing;
};

struct BuiltTrack {
    std::string dir;
    std::string display_name;
    TrackDressing dressing;
    Course course;
    CourseMap map;
    std::vector<GroundTile> tiles;
    HeightField hf;                    // heights, tile map, shadow, shading
    std::vector<uint8_t> sun_visible;  // per vertex, as "shadows.pgm" stores it
    TrackLighting lighting;
    TimingGates gates;
    std::vector<TrackCamera> cameras;
};

// The track with its decals painted by the start.
BuiltTrack build_track(const TrackPlan& plan);
TrackPlan rabbithill_plan();

// The light the terrain shading is computed with: the lighting file's values, normalised as the
// loader does, so that re-shading after ruts matches the shading on disk.
TerrainLight terrain_light(const TrackLighting& lighting);

std::string lighting_text(const TrackLighting& lighting);
std::string cameras_text(const std::vector<TrackCamera>& cameras);
// The overhead map for the HUD: the course on a transparent square, one pixel per tile.
Image track_map(const BuiltTrack& track);

// Writes the track's files into `dir` (a plain path). False, with the reason, on failure.
bool write_track(BuiltTrack& track, const std::string& dir, std::string& problem);
