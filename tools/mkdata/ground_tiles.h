#pragma once
// The surface types of a track and the tile map that places them. Grass, the track's base
// surface (dirt, or sand) and hard-pack come first as plain types, then their alternative looks
// ("dirt-alt1"), then, for each pair that meets (the base with grass, the base with hard-pack),
// the fourteen transition types named after their corners; the editor recognises both kinds by
// name. Grass and hard-pack never meet: the course keeps its base surface between them.
#include <cstdint>
#include <string>
#include <vector>

#include "course.h"

struct GroundTile {
    std::string name;
    std::string texture;  // data name of its texture
    Surface a = Surface::Dirt, b = Surface::Dirt;
    int corner_bits = 0;  // corners showing b: 8 = (x0, z0), 4 = (x1, z0), 2 = (x0, z1), 1 = (x1, z1)
    int variant = 0;      // of a plain type: 0, or which alternative look
    Surface physics = Surface::Dirt;  // how it grips, rolls, throws roost and ruts
};

std::vector<GroundTile> ground_tiles(Surface base = Surface::Dirt);

// The tile type for four corner surfaces, in the order of the corner bits; for a plain tile, its
// look `variant`.
int ground_tile_index(const std::vector<GroundTile>& tiles, const Surface corners[4], int variant = 0);

// The m x m tile map from the (m + 1) x (m + 1) corner surfaces. Plain tiles take their looks at
// random (from a fixed seed).
std::vector<uint8_t> ground_tile_map(const std::vector<GroundTile>& tiles,
                                     const std::vector<Surface>& corners, int m);

// The "tileinfo" file describing every tile type.
std::string tileinfo_text(const std::vector<GroundTile>& tiles);
