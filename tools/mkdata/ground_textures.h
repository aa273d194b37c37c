#pragma once
// The ground's tile textures and the roost particle texture. A tile texture covers one tile-map
// entry (2 x 2 ft) with its inner seven eighths, which is all the terrain painter samples; that
// inner part tiles seamlessly and the outer sixteenth on each side continues it, so filtering at
// the edges sees the neighbour's colours. Columns run along x and rows along z, the first row at
// the tile's smaller z.
//
// Transition textures blend two surfaces A and B for the tile-map entries along a boundary. Their
// four corner bits say which corners are B: 8 = (x0, z0), 4 = (x1, z0), 2 = (x0, z1), 1 = (x1, z1).
// Where both corners of an edge are the same surface the edge shows exactly that surface's plain
// texture, so neighbouring tiles meet without a seam.
#include <string>
#include <vector>

#include "course.h"
#include "image/image.h"

inline constexpr int kGroundTextureSize = 256;

// A plain ground comes in kGroundVariants looks: variant 0 and its alternatives, which differ
// inside the tile but share its edges, so that scattering them over the ground breaks up the
// repeat without a seam.
inline constexpr int kGroundVariants = 3;

// The texture's data name without "@": "dirt.png" (variant 0), "dirt-alt1.png" (variant 1), and
// for a transition "dirt-grass-0110.png" (surface A, surface B, the corner bits from 8 down to 1).
const char* surface_name(Surface surface);
std::string ground_texture_file(Surface surface, int variant = 0);
std::string transition_texture_file(Surface a, Surface b, int corner_bits);

// Every look of a plain ground, variant 0 first.
std::vector<Image> ground_textures(Surface surface, int size = kGroundTextureSize);
// The blend of two plain textures of the same size (variant 0 of ground_textures).
Image transition_texture(const Image& a, const Image& b, int corner_bits);

// A soft round clod, white so that each ground's roost colour tints it, with alpha.
Image roost_texture(int size = 64);
