#pragma once
// Models: ".jm" triangle meshes (bike parts, riders, statues, the start gate), what the file
// holds, and the CPU side of getting them ready to draw: texture coordinates turned for GL, four
// bone influences per vertex, degenerate triangles dropped, tangents for normal mapping, skinning
// for the fixed-function pipeline, environment-map coordinates, and the level-of-detail choice.
// Nothing here calls GL, so files can be read, written and checked without a display; drawing
// and the model cache are in model_draw.h.
//
// The file is plain text read with the stream scanner: "JM1", or "JM2" with a bone count B and
// one unused word; then meshes until the file ends, each a header of shininess s, reflectivity r,
// colour (red, green, blue), vertex count n and triangle count t, then n vertices (position,
// normal, u, v and, with bones, B weights in bone order) and t triangles of three vertex indices.
// A file without the "JM" token is the old format: n and t, then one mesh without bones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Stream;

inline constexpr int kMaxModelBones = 32;
// Far above any model the game draws; a count beyond these is a damaged file.
inline constexpr int kMaxMeshVertices = 1 << 20;
inline constexpr int kMaxMeshTriangles = 1 << 21;

// Shininess values with a meaning of their own.
inline constexpr float kEnvironmentShininess = -1.0f;  // drawn only in the environment pass
inline constexpr float kUnlitShininess = -2.0f;         // shows its colour, unlit

// One mesh as the file holds it.
struct ModelFileMesh {
    float shininess = 32.0f, reflectivity = 0.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    std::vector<float> positions;     // 3 a vertex
    std::vector<float> normals;       // 3 a vertex
    std::vector<float> uvs;           // 2 a vertex, v upwards as in the file (drawn as 1 - v)
    std::vector<float> weights;       // the file's bone count a vertex, in bone order
    std::vector<int32_t> triangles;   // 3 a triangle, as written (checked when prepared)

    int vertex_count() const { return int(positions.size() / 3); }
    int triangle_count() const { return int(triangles.size() / 3); }
    bool operator==(const ModelFileMesh&) const = default;
};

struct ModelFile {
    int version = 2;           // 0 for the old format, else 1 or 2
    int bone_count = 0;        // version 2 only
    std::string word = "-";    // version 2's header word, kept only to be written back
    std::vector<ModelFileMesh> meshes;
    bool operator==(const ModelFile&) const = default;
};

// Reads a model file. False when the header or the first mesh cannot be read; a later mesh that
// cannot be read ends the list. Every count is bounded before anything is allocated for it, and
// each problem is one message naming the file; the end of the file is no problem.
bool read_model_file(Stream* stream, const char* name, ModelFile& out);
// The text read_model_file reads back to the same record (numbers are written so that every
// float survives exactly). The data generator writes its models with this.
std::string model_file_text(const ModelFile& file);

// A mesh ready to draw.
struct Mesh {
    float shininess = 32.0f, reflectivity = 0.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float k = 1.0f;  // specular strength: 1 for lit meshes, else the reflectivity
    int vertex_count = 0, bone_count = 0;
    // Drawn copies; a skinned mesh drawn by the fixed-function pipeline has them recomputed from
    // the rest copies for every draw.
    std::vector<float> positions, normals, tangents;  // 3 a vertex
    std::vector<float> uvs;                           // 2 a vertex, as GL takes them
    std::vector<float> rest_positions, rest_normals, rest_tangents;  // skinned meshes only
    std::vector<float> weights;   // 4 a vertex, skinned meshes only, summing to 1
    std::vector<int32_t> bones;   // 4 a vertex, skinned meshes only, each below bone_count
    std::vector<uint32_t> triangles;  // 3 a triangle, every index below vertex_count
    std::vector<float> env_uvs;       // environment coordinates computed on the CPU
    unsigned display_list = 0;        // 0 = drawn from the arrays

    bool environment() const { return shininess == kEnvironmentShininess; }
    bool skinned() const { return bone_count > 0; }
};

struct MeshPreparation {
    int degenerate_triangles = 0;
    bool too_many_influences = false;
};

// Makes a file mesh drawable: texture coordinates turned, influences cut to the four strongest
// and renormalised, degenerate triangles (an index outside the vertices, or no area) dropped and
// counted, tangents computed.
Mesh prepare_mesh(const ModelFileMesh& in, int bone_count, MeshPreparation& report);

// The four strongest positive weights of one vertex with their bone indices, divided by their
// sum (0.25 each for a vertex without any). True when more than four weights were positive.
bool strongest_influences(const float* weights, int count, float out_weights[4], int32_t out_bones[4]);

// Per-vertex tangents from the triangles' texture coordinates: each triangle's tangent, turned
// so that it and its bitangent agree with the face normal, summed per vertex and normalised.
void compute_tangents(Mesh& mesh);

// A bone palette: centres, translations, and rotations as three columns each.
struct BonePalette {
    int count = 0;  // 0..kMaxModelBones; 0 = not posed
    float centres[kMaxModelBones * 3] = {};
    float translations[kMaxModelBones * 3] = {};
    float rotations[kMaxModelBones * 9] = {};
};

// Where a model is drawn: its position and its rotation (three rows), for the level of detail
// and the environment coordinates. The caller puts the same transform on the matrix stack.
struct ModelPlace {
    float position[3] = {0, 0, 0};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The drawn positions, normals and tangents of a skinned mesh from its rest copies and the
// palette: position = sum of w R (p - c) + t, normal and tangent = normalised sum of w R n.
void skin_mesh(Mesh& mesh, const BonePalette& palette);

// Environment-map coordinates of the drawn vertices seen from `camera`, as the env program makes
// them: the view ray reflected about the normal, in world coordinates, mapped by
// normalize(x, z) * acos(y) / (2 pi) + 0.5.
void compute_environment_uvs(Mesh& mesh, const ModelPlace& place, const float camera[3]);

// One file's meshes ready to draw. The base model (threshold 0) owns its lower-detail models,
// sorted by rising threshold.
struct Model {
    std::string name;
    uint32_t id = 0;  // unique for the run; what the track's statues hold (0 = none)
    std::vector<Mesh> meshes;  // the lit pass stops at the first environment mesh
    bool has_environment = false;
    float lod_threshold = 0.0f;
    std::vector<std::unique_ptr<Model>> lower_detail;
    int generation = 0;
};

// Reads and prepares a model file (its own lower-detail files are not looked for). Null when the
// file does not open or its first mesh cannot be read. Says once per mesh that a vertex had more
// than four influences, and how many degenerate triangles the file lost.
std::unique_ptr<Model> read_model(const char* name);

// The number after "_lod" in `file` when `file` is a lower-detail variant of the model `base`
// (a data name without "@"): the model's name up to its extension, "_lod", a decimal number and
// the model's extension, optionally compressed or scrambled. `lod_name` receives the name to
// load. False for any other file.
bool lower_detail_number(const std::string& base, const std::string& file, float& number, std::string& lod_name);
// Adds a lower-detail model with threshold 2^number, keeping the chain sorted.
void add_lower_detail(Model& base, std::unique_ptr<Model> lower, float number);

// The level drawn at `distance` from the camera: the last of the chain (base first) whose
// threshold minus the bias is not above the scaled distance; the base when even it is.
Model* choose_level_of_detail(Model& base, float distance, float lod_scale, float lod_bias);
