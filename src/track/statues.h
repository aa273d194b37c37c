#pragma once
// Statues: placed models with an optional collision shape (fences, hay bales, the starting-gate
// segments). Each stands on the terrain at a height offset and either faces a heading, tilted to
// the slope or kept upright, or (angle >= 3.25) turns to face the viewer.
//
// Angle ranges: angle >= kFacingViewerAngle has no fixed heading; -2*pi < angle < 3.25 is a
// heading tilted to the terrain slope; angle <= -2*pi is a heading kept upright.
#include <cstdint>
#include <string>
#include <vector>

#include "track/collision_shape.h"
#include "track/height_field.h"
#include "track/track_services.h"

inline constexpr float kFacingViewerAngle = 3.25f;
inline constexpr int kStatueBucketsPerSide = 8;

// One part of a statue posed by the track script: its centre, a translation and a rotation whose
// nine numbers are its three columns in order, all in the statue's own coordinates.
struct StatuePosePart {
    float centre[3];
    float translation[3];
    float rotation[9];
};
inline constexpr int kMaxStatuePoseParts = 32;

struct Statue {
    std::string model_name;    // "" = none; kept for saving and for the track digest
    std::string texture_name;
    std::string shape_name;
    ModelRef model;
    TextureId texture = 0;
    TextureId normal_map = 0, specular_map = 0;  // beside the texture, else beside the model
    const CollisionShape* shape = nullptr;  // only a statue with a shape collides
    float x = 0, y = 0, z = 0;  // y absolute: the terrain elevation plus y_offset
    float y_offset = 0;
    float angle = 0;
    float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // columns: local x, y, z axes
    float turn_distance = 0;   // 2^angle for a statue facing the viewer, else 0
    int32_t touch_tic = 0;     // last tic a rider touched it
    std::vector<StatuePosePart> pose;  // empty until a script poses it; then 1..32 parts
};

// An 8x8 grid of ascending lists of statue numbers over the middle three quarters of the
// terrain; everything outside falls into the edge buckets.
struct StatueBuckets {
    std::vector<int> cells[kStatueBucketsPerSide * kStatueBucketsPerSide];
};

struct StatueTable {
    std::vector<Statue> statues;  // the starting-gate segments first, then the statues file
    int first_track_statue = 0;   // the first statue of the statues file
    StatueBuckets buckets;
};

struct Stream;
struct LoadingProgress;

// Reads "statues" records (position, height offset, angle, model, texture and shape; "null" for
// none) until one fails to parse, appending them to the table.
void read_statues(Stream* stream, StatueTable& table, const HeightField& hf,
                  const TrackServices& services, LoadingProgress& progress);
// The file's text: every statue from the first track statue on.
std::string statues_text(const StatueTable& table);
// Saves the file into the track directory `dir`; reports "Can't open 'statues'" on failure.
bool save_statues(const StatueTable& table, const std::string& dir);

// The resting orientation of a statue at (x, z) with the given angle.
void statue_orientation(const HeightField& hf, float x, float z, float angle, float out[3][3]);

// Creates a statue standing on the terrain. Empty names mean none. A shape that cannot be loaded
// is reported and the statue stays without collision. Returns its number.
int add_statue(StatueTable& table, const HeightField& hf, const TrackServices& services, float x,
               float y_offset, float z, float angle, const std::string& model,
               const std::string& texture, const std::string& shape);

// Puts a statue back on the terrain after it or the ground under it changed.
void replace_statue(Statue& statue, const HeightField& hf);

// A starting-gate segment raised by `raise` (1 = up, 0 = down): its resting orientation turned
// about its local x axis by raise * 3*pi/16.
void pose_gate_segment(Statue& statue, const HeightField& hf, float raise);

// Bucket row or column of a coordinate on a terrain of the given extent.
int statue_bucket_of(float c, float extent);

void statue_buckets_reset(StatueTable& table);
// Lists a statue in every bucket its reach covers. Statues inserted in increasing number order
// keep every list ascending. The reach is the larger of the model's and the shape's radius, so a
// statue that can collide is always found whether or not its model was loaded.
void statue_buckets_insert(StatueTable& table, int statue, float extent);
// Empties the buckets and inserts every statue in order.
void statue_buckets_fill(StatueTable& table, float extent);

// The statues listed in the buckets within `reach` of (x, z), ascending and without repeats:
// either one bucket's own list or the merge of several, built in `scratch`.
const std::vector<int>& statues_near(const StatueTable& table, float x, float z, float reach,
                                     float extent, std::vector<int>& scratch);
