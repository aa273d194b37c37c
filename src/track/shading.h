#pragma once
// Per-vertex terrain lighting: the sun on the vertex normal, dimmed by the shadow, plus ambient,
// kept at half scale (128 = full brightness) so the ground can be lit up to almost twice its
// texture's colour.
#include "track/height_field.h"

struct TerrainLight {
    float sun[3] = {0.57735027f, 0.57735027f, 0.57735027f};  // unit vector towards the sun
    float sun_colour[3] = {1, 1, 1};
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    bool dynamic = false;  // the track asks for per-pixel lighting where shaders allow it
};

// Recomputes the shading of every vertex whose dirty bit is set and clears the bit.
void update_vertex_shading(HeightField& hf, const TerrainLight& light);
