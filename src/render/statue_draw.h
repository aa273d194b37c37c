#pragma once
// The scene's statues: each placed model with its texture and, with shader programs, its normal
// and specular maps, in a lit pass and then an environment pass for reflective meshes. Statues
// that face the viewer turn toward a distant camera and keep that heading while it is nearer.
// Also the loaders the track is given for its statues' models and maps.
#include <string>

#include "track/statues.h"

// The model for a statue: the cached model's id and its bounding radius; none when the file
// does not load.
ModelRef load_statue_model(const std::string& name);
// The "_norm" or "_spec" map beside a texture or model name (shader programs only).
TextureId load_statue_companion_map(const std::string& name, const char* suffix);

// Turns a statue that faces the viewer toward a camera at `camera` when the camera is beyond its
// turn distance (scaled and biased like a level-of-detail distance). Straight above it keeps its
// heading.
void face_viewer(Statue& statue, const float camera[3], float lod_scale, float lod_bias);

struct StatueDrawStats {
    int texture_changes = 0;
    int triangles = 0;
};

// Both passes over every statue with a model and a texture, with the current model-view; the
// sky's environment texture shows in the reflections. Statues beyond 20 x detail^2 ft are left
// out while model detail is 10 or less.
StatueDrawStats draw_statues(StatueTable& statues, const float camera[3], int model_detail,
                             TextureId sky_environment);
