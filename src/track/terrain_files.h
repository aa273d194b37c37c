#pragma once
// Loading and saving a track's ground: "terrain.hf" (the grid's header, with the heights in
// binary or in "terrain.png"), the shading and shadow images, the surface types ("tileinfo", or
// the older "texturelist"), the "tilemap" and the "decals".
#include <string>

#include "track/height_field.h"
#include "track/loading_progress.h"
#include "track/shading.h"
#include "track/track_services.h"

struct Stream;

struct TerrainHeader {
    int k = 0;
    float spacing = 0;
    float min_height = 0;
    float max_height = 0;
};

// The text header of "terrain.hf": the size exponent (0..11), the spacing (finite, positive) and
// the height range (finite). False when it is missing or out of range.
bool read_terrain_header(Stream* stream, TerrainHeader& header);

// Fills the height field from the track directory `dir` (a data name with "@"). Every problem is
// reported through print_message; on failure the height field is left empty.
bool load_height_field(HeightField& hf, const std::string& dir, const TrackServices& services,
                       LoadingProgress& progress);

// Writes the ground back: terrain.hf with terrain.png, shading.ppm, shadingx2.ppm, tilemap and decals,
// each through a temporary file. Dirty vertices are re-shaded with `light` first. Stops at the
// first file that cannot be written, reporting "Can't open '<name>'".
bool save_terrain(HeightField& hf, const std::string& dir, const TerrainLight& light);
