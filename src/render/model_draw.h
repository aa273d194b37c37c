#pragma once
// The model cache and model drawing. Models are loaded once per name, with their lower-detail
// variants, and kept until the track they were loaded for goes (start-up models stay). Static
// meshes are compiled into display lists; skinned and environment meshes without shader programs
// are skinned and mapped on the CPU for every draw. Textures are the caller's: it binds them,
// picks the program (use_program) and puts the model's transform on the matrix stack.
#include <memory>
#include <vector>

#include "render/models.h"

struct ModelSettings {
    float lod_scale = 1.0f;     // `--lod-scale`: distances are multiplied by this
    float lod_bias = 0.0f;      // `--lod-bias`: thresholds are lowered by this
    bool vertex_arrays = true;  // false with `--novertexarrays`: immediate-mode calls instead
    bool reflections = true;    // "Enable Reflections": the environment pass runs at all
    bool verbose = false;       // log each model freed
};

struct ModelState {
    ModelSettings settings;
    std::vector<std::unique_ptr<Model>> models;  // load order
    // Render statistics: vertices and triangles of every mesh drawn; the HUD clears them.
    int drawn_vertices = 0, drawn_triangles = 0;
    uint32_t next_id = 1;
};
extern ModelState model_state;

// The model for a data name, loaded once with its "_lodN" files (for "@" names), and stamped
// with the current texture generation. A name differing only in letter case from a loaded one
// warns and returns that one. Null when the file does not open or its first mesh is unreadable.
Model* get_model(const char* name);

// The loaded model with this id; null when there is none (any more).
Model* find_model(uint32_t id);

// Frees models newest first down to the first of generation 0 or the current one (all of them
// with `all`), with their lower-detail models and display lists.
void free_models(bool all);

// Lit pass: the level of detail for the camera's distance, then every mesh up to the first
// environment mesh with its material. A skinned mesh is posed by `bones` when the palette has
// its bone count (null or another count draws the rest pose).
void draw_model(Model* model, const float camera[3], const ModelPlace& place, const BonePalette* bones);
// Environment pass: every environment mesh in the colour reflectivity x colour; without shader
// programs its texture coordinates are computed on the CPU. Nothing when the model has no
// environment mesh or reflections are off. The caller sets blending and binds the sky texture.
void draw_model_env(Model* model, const float camera[3], const ModelPlace& place, const BonePalette* bones);
