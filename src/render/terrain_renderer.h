#pragma once
// The ground as drawn: a view-dependent quadtree mesh over the height field, drawn as
// crack-free triangle fans, and the painted ground textures (six rings of 4x4 tiles around the
// camera plus coarse base blocks) built from the tile map, the tile textures and the shading.
//
// The renderer only reads the track. It keeps its own copy of the heights it last painted and
// its own shading, so that finding the ground the ruts changed (by comparing heights inside the
// track's dirty rectangle whenever the dig counter moves) never writes the track's state.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "track/height_field.h"
#include "track/shading.h"

enum class TerrainPainter { Software, Copy, Direct };

struct TerrainSettings {
    TerrainPainter requested = TerrainPainter::Software;
    int texture_size = 64;      // ground_texture_size, pixels per piece side
    int texture_reduction = 1;  // ground_texture_reduction: finest ring level painted
    float detail = 0.125f / 70; // 0.125 / Ground Geometric Detail
    bool mipmaps = true;
    bool shaders = false;       // a "Shaders/..." method: per-pixel lit ground when the track asks
};

inline constexpr int kRingLevels = 6;
inline constexpr int kRingTiles = 4;  // per side
inline constexpr int kPassBudget = 8000;

// A painted piece's textures: colour, and with shader terrain the stored normals (length in
// green) and the specular strength and exponent.
struct RingTile {
    GLuint texture = 0, normal = 0, specular = 0;
    bool ready = false;
    int pending = 0;  // 0 = up to date, else the frame stamp at which it went stale
};

struct RingLevel {
    int origin_x = 0, origin_z = 0;  // in tiles of this level
    RingTile tiles[kRingTiles * kRingTiles];
};

struct BaseBlock {
    GLuint texture = 0, normal = 0, specular = 0;
    int stamp = -1;  // -1 repaint at the next update, 0 up to date, > 0 stale since that frame
};

// Where the incremental refine-radius pass stands.
struct RefinePass {
    bool running = false;
    int depth = 0, node = 0, row = 0;  // node within its depth; vertex row within the node
    float partial = 0;                 // largest error of the node so far
};

// One texture's triangles for this frame: x, y, z, u, v per vertex.
struct TerrainBatch {
    GLuint texture = 0, normal = 0, specular = 0;
    std::vector<float> vertices;
};

// What a decal is painted with, looked up on first use: the picture for the CPU painter, or
// the textures for the others.
struct DecalPictures {
    bool looked_up = false;
    MipChain image;
    GLuint colour = 0, normal = 0, specular = 0;
};

struct TerrainRenderer {
    const HeightField* hf = nullptr;
    TerrainSettings settings;
    TerrainLight light;
    TerrainPainter mode = TerrainPainter::Software;
    bool shader_terrain = false;  // lit per pixel by the terrain program, with fog
    int texture_size = 64;  // T
    int k = 0;

    // Refine radii: two tables, one current and one being rebuilt.
    std::vector<float> radius[2];
    int current = 0;
    int table_generation = -1;  // heights generation of the current table
    int heights_generation = 0; // raised when heights are edited (ruts do not)
    RefinePass pass;
    std::vector<uint8_t> active;  // one per node

    float camera[3] = {0, 0, 0};
    float view[3] = {0, 0, -1};
    int camera_cell_x = -1000000, camera_cell_z = 0;
    int frame_stamp = 1;

    // The renderer's view of the ground: heights as last seen, shading (or with shader terrain
    // the normal texels), and which is stale.
    std::vector<float> seen_heights;
    std::vector<uint8_t> shading;
    std::vector<uint8_t> shading_dirty;
    uint32_t seen_deform_count = 0;
    uint32_t seen_decal_changes = 0;
    std::vector<DecalPictures> decal_pictures;  // by decal index
    bool show_decals = true;                    // the "toggledecals" command

    RingLevel rings[kRingLevels];
    int blocks_per_side = 0;
    std::vector<BaseBlock> blocks;

    // Low-detail shading textures (Copy and Direct): one texel per vertex with a 64-vertex margin.
    int low_per_side = 0;  // V
    std::vector<GLuint> low_textures;
    std::vector<int> low_sizes;  // per column i (the same for row j = i)
    std::vector<uint8_t> low_dirty;
    int low_cursor = 0;
    GLuint framebuffer = 0;

    // Tile types' pictures for the Software painter, copied (the image cache may move its
    // entries); empty when a tile has none.
    std::vector<MipChain> tile_images;
    std::vector<uint8_t> paint;      // T*T RGB
    std::vector<uint8_t> low_paint;  // 512*512 RGB

    std::vector<TerrainBatch> batches;
    int polygons = 0;      // triangles drawn by the last draw
    int frame_count = 0;   // frames since the last low-detail rebuild
    int reshade_interval = 0;
    int pieces_painted = 0;  // counts every piece painted, for tests and statistics
    int decals_painted = 0;
};

// Sets the renderer up for a loaded height field (k >= 6): the painter mode by what the driver
// can do, the textures, the shading copy and a complete refine pass. False when the field is
// too small or the low-detail textures cannot be made. The field must outlive the renderer.
bool setup_terrain_rendering(TerrainRenderer& r, const HeightField& hf,
                             const TerrainSettings& settings, const TerrainLight& light);
void free_terrain_rendering(TerrainRenderer& r);

// Once per frame from the main loop: 8000 units of the refine pass, and one low-detail rebuild
// every `reshade_interval` + 1 frames.
void terrain_frame_update(TerrainRenderer& r, int reshade_interval);
// Everything at once: the whole refine pass, one low-detail rebuild, every ring tile new.
void terrain_full_update(TerrainRenderer& r);
// The camera for the next texture update and draw; `view` is the unit view direction.
void set_terrain_camera(TerrainRenderer& r, const float position[3], const float view[3]);
// Before drawing: picks up the ground the ruts changed, moves the ring windows, paints new
// tiles (one per level) and the oldest stale piece.
void update_ground_textures(TerrainRenderer& r);
// Builds this frame's mesh into r.batches (no GL) and returns the triangle count.
int build_terrain_mesh(TerrainRenderer& r);
// Builds and draws the mesh with the current projection and model view; advances the frame stamp.
void draw_terrain(TerrainRenderer& r);

// Cell rectangle whose ground changed: stale pieces (Software) or low-detail textures (Copy,
// Direct) over it are marked.
void terrain_mark_ground_dirty(TerrainRenderer& r, int x0, int z0, int x1, int z1);
// Every base block and current ring tile gets a pending stamp.
void restamp_all_pieces(TerrainRenderer& r);
// The "toggledecals" command: decals shown or hidden, and the whole ground repainted.
void set_decals_shown(TerrainRenderer& r, bool shown);

// Refine-radius pass with a budget in work units (0 = no limit); returns the units used.
int advance_refine_pass(TerrainRenderer& r, int budget);

// Statistics: dirty low-detail textures, and the age of the oldest stale piece in frames.
int reshades_pending(const TerrainRenderer& r);
int terrain_texture_age(const TerrainRenderer& r);

const char* terrain_painter_message(TerrainPainter mode);
