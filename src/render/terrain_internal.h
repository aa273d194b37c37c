#pragma once
// Shared between the terrain renderer's mesh, painting and decal parts.
#include <vector>

#include "render/terrain_renderer.h"

int terrain_node_count(int k);

// The decals whose buckets and rectangles meet the world rectangle, in table order.
void decals_over(const TerrainRenderer& r, float x0, float z0, float x1, float z1, std::vector<int>& out);

// Paints the decals over a piece of m x m tile-map entries from (entry_x, entry_z) into the
// Software painter's T x T RGB buffer, blending by each picture's alpha.
void paint_decals_software(TerrainRenderer& r, uint8_t* pixels, int entry_x, int entry_z, int m);

enum class DecalMap { Colour, Normal, Specular };
// Draws the decals' colour, normal or specular maps over a piece whose entries span -1..1 on
// the plane z = -1, alpha-blended (the caller sets up the piece's view and program).
void draw_decals_gl(TerrainRenderer& r, DecalMap map, int entry_x, int entry_z, int m);
