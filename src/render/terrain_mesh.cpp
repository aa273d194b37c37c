// The terrain mesh: refine radii per quadtree node (an incremental pass over the heights), the
// nodes subdivided this frame, and the triangle fans of the leaves.
#include <algorithm>
#include <cmath>

#include "render/gl_setup.h"
#include "render/terrain_internal.h"
#include "render/terrain_renderer.h"

namespace {

// This is the number of nodes above depth d, (4^d − 1) / 3; for example, d = 2 gives 5. The 64-bit
// shift keeps large depths from overflowing.
int depth_base(int d) { return int(((int64_t(1) << (2 * d)) - 1) / 3); }

// Nodes of one depth are stored row by row, with a as the column and b as the row. For example,
// node (1, 1) at depth 1 is 1 + 1 + 2 = 4.
int node_index(int d, int a, int b) { return depth_base(d) + a + (b << d); }

// The reference height of the node's two corner triangles at vertex (x, z).
float reference_height(const HeightField& hf, int x0, int z0, int w, bool same_parity, int x, int z) {
    float h00 = vertex_height(hf, x0, z0), h10 = vertex_height(hf, x0 + w, z0);
    float h01 = vertex_height(hf, x0, z0 + w), h11 = vertex_height(hf, x0 + w, z0 + w);
    float u = float(x - x0) / float(w), v = float(z - z0) / float(w);
    if (same_parity) {  // split from (x1, z0) to (x0, z1)
        // Plane through (x0,z0), (x1,z0) and (x0,z1) on the lower side of the diagonal; past it,
        // the plane through the opposite corner is used.
        if (u + v <= 1) return h00 + u * (h10 - h00) + v * (h01 - h00);
        return h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
    }
    // split from (x0, z0) to (x1, z1)
    if (u >= v) return h00 + u * (h10 - h00) + v * (h11 - h10);
    return h00 + v * (h01 - h00) + u * (h11 - h01);
}

// Stores the squared refine radius of a node into the table that is not current, so the mesh keeps
// reading the finished table while a pass is under way. The radius is the node's height error
// divided by the detail setting, plus half the node's diagonal. The pass finishes depth d + 1
// before depth d, so children's entries are ready here.
void finish_node(TerrainRenderer& r, int d, int a, int b, float error) {
    const HeightField& hf = *r.hf;
    std::vector<float>& table = r.radius[1 - r.current];
    // A node at depth d has side extent / 2^d; this is half its diagonal.
    float half_diagonal = hf.extent * 0.70710678f * std::ldexp(1.0f, -d);
    float radius = error / r.settings.detail + half_diagonal;
    float entry = radius * radius;
    if (d < r.k) {
        // Relative to the children's corner (2a, 2b), these are the eight depth-(d + 1) nodes
        // bordering the node's 2 × 2 children. The entry grows so that it covers their radii plus
        // a term that halves with each depth.
        static const int offsets[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
        int side = 1 << (d + 1);
        float largest = 0;
        for (const auto& o : offsets) {
            int ca = 2 * a + o[0], cb = 2 * b + o[1];
            if (ca < 0 || cb < 0 || ca >= side || cb >= side) continue;
            largest = std::max(largest, table[size_t(node_index(d + 1, ca, cb))]);
        }
        float margin = std::sqrt(largest) + std::ldexp(1.0f, -d) * hf.extent * 3.1622777f * 0.50048828125f;
        entry = std::max(entry, margin * margin);
        for (int c = 0; c < 4; ++c)
            entry = std::max(entry, table[size_t(node_index(d + 1, 2 * a + (c & 1), 2 * b + (c >> 1)))]);
    }
    table[size_t(node_index(d, a, b))] = entry;
}

}  // namespace

// Counts the nodes of depths 0..k. For example, k = 6 gives (4^7 − 1) / 3 = 5461.
int terrain_node_count(int k) { return depth_base(k + 1); }

// Recomputes every node's height error and radius in work-limited steps; a budget of 0 means no
// limit. State in r.pass lets a pass stopped at a row boundary resume on the next call. A new pass
// starts only when the heights' generation differs from the table's. The return value is the work
// used.
int advance_refine_pass(TerrainRenderer& r, int budget) {
    RefinePass& p = r.pass;
    if (!p.running) {
        if (r.table_generation == r.heights_generation) return 0;
        p = RefinePass{true, r.k, 0, 0, 0};
    }
    const HeightField& hf = *r.hf;
    int used = 0;
    while (p.depth >= 0) {
        int per_side = 1 << p.depth;
        // w is the node's side in vertex steps. A depth-k node spans 2; with k = 6 the root spans
        // 128.
        int w = 1 << (r.k + 1 - p.depth);
        while (p.node < per_side * per_side) {
            // The budget is checked before every row, so a call can end in the middle of a node.
            if (budget > 0 && used >= budget) return used;
            int a = p.node % per_side, b = p.node / per_side;
            int x0 = a * w, z0 = b * w;
            bool same_parity = ((a ^ b) & 1) == 0;
            if (p.row == 0) used += 20;  // the node's two triangles
            // One vertex row per step, so that even the root spreads over frames.
            int z = z0 + p.row;
            // Each row holds w + 1 vertices, and rows 0..w cover the node's edges as well.
            for (int x = x0; x <= x0 + w; ++x)
                p.partial = std::max(p.partial, std::fabs(vertex_height(hf, x, z) -
                                                          reference_height(hf, x0, z0, w, same_parity, x, z)));
            used += w + 1;
            if (++p.row > w) {
                finish_node(r, p.depth, a, b, p.partial);
                p.row = 0;
                p.partial = 0;
                ++p.node;
            }
        }
        --p.depth;
        p.node = 0;
    }
    // Flipping current makes refine read the new table. The recorded generation keeps another pass
    // from starting until the heights change again.
    p.running = false;
    r.current = 1 - r.current;
    r.table_generation = r.heights_generation;
    return used;
}

namespace {

// Holds the state of one mesh build. last caches the batch most recently found.
struct MeshBuilder {
    TerrainRenderer& r;
    const HeightField& hf;
    int triangles = 0;
    TerrainBatch* last = nullptr;

    bool active(int d, int a, int b) const {
        int side = 1 << d;
        // Depth-k nodes and positions outside the grid are never active. Nodes at the field's edge
        // therefore get no midpoint on their outer side.
        if (d >= r.k || a < 0 || b < 0 || a >= side || b >= side) return false;
        return r.active[size_t(node_index(d, a, b))] != 0;
    }

    // A piece's textures go together, so its colour texture names its batch.
    template <typename Piece>
    TerrainBatch& batch(const Piece& piece) {
        if (last && last->texture == piece.texture) return *last;
        for (TerrainBatch& b : r.batches)
            if (b.texture == piece.texture) return *(last = &b);
        // push_back may move every batch, so last is cleared rather than left pointing into the
        // old storage.
        r.batches.push_back(TerrainBatch{piece.texture, piece.normal, piece.specular, {}});
        last = nullptr;
        return r.batches.back();
    }

    // Each vertex is five floats, the position followed by the texture coordinate, matching
    // draw_terrain's stride of 5.
    void vertex(TerrainBatch& b, int x, int z, float origin_x, float origin_z, float size) {
        float s = hf.spacing;
        b.vertices.insert(b.vertices.end(), {float(x) * s, vertex_height(hf, x, z), float(z) * s,
                                             (float(x) - origin_x) / size, (float(z) - origin_z) / size});
    }

    void fan(int d, int a, int b) {
        int w = 1 << (r.k + 1 - d), h = w / 2;
        int x0 = a * w, z0 = b * w, x1 = x0 + w, z1 = z0 + w, cx = x0 + h, cz = z0 + h;
        // The piece whose texture covers this node: the finest ready ring tile, else the base block.
        int fx = a << (r.k - d), fz = b << (r.k - d);
        const RingTile* piece = nullptr;
        float origin_x = 0, origin_z = 0, size = 0;
        // Level k − d is the first level whose tiles are large enough to hold the whole node.
        // Levels below texture_reduction are never used.
        for (int l = std::max(r.settings.texture_reduction, r.k - d); l < kRingLevels && !piece; ++l) {
            const RingLevel& ring = r.rings[l];
            int tx = (fx >> l) - ring.origin_x, tz = (fz >> l) - ring.origin_z;
            if (tx < 0 || tz < 0 || tx >= kRingTiles || tz >= kRingTiles) continue;
            const RingTile& tile = ring.tiles[tz * kRingTiles + tx];
            if (!tile.ready) continue;
            piece = &tile;
            // A level-l tile spans 2 << l vertices. For example, l = 2 and fx = 13 give tile
            // column 3, origin 24 and size 8.
            size = float(2 << l);
            origin_x = float((fx >> l) << (l + 1));
            origin_z = float((fz >> l) << (l + 1));
        }
        TerrainBatch* out = piece ? &batch(*piece) : nullptr;
        if (!piece) {
            // A base block covers 64 depth-k units, which is 128 vertices.
            int bx = fx >> 6, bz = fz >> 6;
            out = &batch(r.blocks[size_t(bz * r.blocks_per_side + bx)]);
            size = 128;
            origin_x = float(bx * 128);
            origin_z = float(bz * 128);
        }
        // The ring holds four corners and up to four midpoints, so eight slots are enough.
        int ring[8][2];
        int count = 0;
        auto add = [&](int x, int z) { ring[count][0] = x, ring[count][1] = z, ++count; };
        add(x0, z0);
        // A midpoint is added on each side whose neighbour is subdivided, so that edge shares the
        // neighbour's finer vertex.
        if (active(d, a, b - 1)) add(cx, z0);
        add(x1, z0);
        if (active(d, a + 1, b)) add(x1, cz);
        add(x1, z1);
        if (active(d, a, b + 1)) add(cx, z1);
        add(x0, z1);
        if (active(d, a - 1, b)) add(x0, cz);
        // Each ring edge gives one triangle fanned from the centre, so a leaf yields 4 to 8
        // triangles.
        for (int i = 0; i < count; ++i) {
            int next = (i + 1) % count;
            vertex(*out, cx, cz, origin_x, origin_z, size);
            vertex(*out, ring[i][0], ring[i][1], origin_x, origin_z, size);
            vertex(*out, ring[next][0], ring[next][1], origin_x, origin_z, size);
        }
        triangles += count;
    }

    // Whole node behind the camera: even its corner farthest along the view lies behind.
    bool behind(int d, int a, int b) const {
        float w = float(1 << (r.k + 1 - d)) * hf.spacing;
        // Takes the box corner that lies farthest along the view direction on each axis; if even
        // that corner is behind the camera, the whole box is.
        float x = (r.view[0] >= 0 ? float(a + 1) : float(a)) * w;
        float z = (r.view[2] >= 0 ? float(b + 1) : float(b)) * w;
        float y = r.view[1] >= 0 ? hf.max_height : hf.min_height;
        return (x - r.camera[0]) * r.view[0] + (y - r.camera[1]) * r.view[1] +
                   (z - r.camera[2]) * r.view[2] < 0;
    }

    void draw(int d, int a, int b) {
        if (behind(d, a, b)) return;
        if (!active(d, a, b)) {
            fan(d, a, b);
            return;
        }
        // Back to front: the children farthest from the camera first.
        int w = 1 << (r.k + 1 - d);
        // Example: with the camera right of and above the centre (index 3), the order is 0, 1, 2,
        // 3, starting from child (0, 0), the one farthest away.
        bool right = r.camera_cell_x >= a * w + w / 2, up = r.camera_cell_z >= b * w + w / 2;
        static const int orders[4][4] = {{3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}, {0, 1, 2, 3}};
        const int* order = orders[(right ? 1 : 0) + (up ? 2 : 0)];
        for (int i = 0; i < 4; ++i)
            draw(d + 1, 2 * a + (order[i] & 1), 2 * b + (order[i] >> 1));
    }

    void refine(int d, int a, int b) {
        if (d >= r.k) return;
        uint8_t& bit = r.active[size_t(node_index(d, a, b))];
        // A node already activated by build_terrain_mesh's windows skips the distance test, but
        // its children are still refined.
        if (!bit) {
            float w = float(1 << (r.k + 1 - d)) * hf.spacing;
            float dx = (float(a) + 0.5f) * w - r.camera[0], dz = (float(b) + 0.5f) * w - r.camera[2];
            // The table holds squared radii, compared here with the squared horizontal distance to
            // the node's centre.
            if (dx * dx + dz * dz >= r.radius[r.current][size_t(node_index(d, a, b))]) return;
            bit = 1;
        }
        for (int c = 0; c < 4; ++c) refine(d + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
    }
};

}  // namespace

int build_terrain_mesh(TerrainRenderer& r) {
    MeshBuilder m{r, *r.hf};
    // Batches are kept and only emptied, so their textures are reused from frame to frame.
    for (TerrainBatch& b : r.batches) b.vertices.clear();
    std::fill(r.active.begin(), r.active.end(), 0);
    // Every leaf lies inside one base block.
    std::fill(r.active.begin(), r.active.begin() + depth_base(r.k - 5) + 1, 1);
    // The ring windows, each finer one inside its coarser neighbour with a node to spare, so
    // that painted tiles and the mesh agree.
    int previous[2][2] = {{0, 0}, {0, 0}};
    for (int i = r.k; i >= std::max(1, r.k - 5); --i) {
        int l = r.k - i;
        int start[2], end[2];
        int origin[2] = {r.rings[l].origin_x, r.rings[l].origin_z};
        for (int axis = 0; axis < 2; ++axis) {
            int o = origin[axis];
            // The window is 4 nodes wide. Its edges are in depth-i units, while previous holds the
            // finer window's edges in depth-(i + 1) units. When both edges coincide, the window
            // grows by one node. For example, a finer end of 12 and o = 2 give 2 × 6 = 12, so end
            // becomes 7.
            end[axis] = o + 4 + (i < r.k && 2 * (o + 4) == previous[axis][1] ? 1 : 0);
            start[axis] = o - (i < r.k && 2 * o == previous[axis][0] ? 1 : 0);
            start[axis] = std::max(start[axis], 0);
            end[axis] = std::min(end[axis], 1 << i);
            previous[axis][0] = start[axis];
            previous[axis][1] = end[axis];
        }
        // Depth k still records previous for the next level, but it never activates nodes.
        if (i == r.k) continue;  // depth-k nodes are always leaves
        for (int b = start[1]; b < end[1]; ++b)
            for (int a = start[0]; a < end[0]; ++a) r.active[size_t(node_index(i, a, b))] = 1;
    }
    m.refine(0, 0, 0);
    m.draw(0, 0, 0);
    r.polygons = m.triangles;
    return m.triangles;
}

// The terrain program's light: the sun at the track's colour, the ambient light, and the
// material passing both through at full strength, as the painted shading does. Fog, when the
// scene has it on, comes from the fog state; without it the program must see none.
void set_up_shader_terrain(const TerrainRenderer& r) {
    // A w of 0 makes the sun a directional light.
    const GLfloat sun[4] = {r.light.sun[0], r.light.sun[1], r.light.sun[2], 0};
    const GLfloat colour[4] = {r.light.sun_colour[0], r.light.sun_colour[1], r.light.sun_colour[2], 1};
    const GLfloat ambient[4] = {r.light.ambient[0], r.light.ambient[1], r.light.ambient[2], 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    if (!glIsEnabled(GL_FOG)) glFogf(GL_FOG_DENSITY, 0);
    use_program(Terrain);
}

void draw_terrain(TerrainRenderer& r) {
    build_terrain_mesh(r);
    // The pushed states are popped at the end, so the caller's texture, lighting and fog settings
    // come back.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_LIGHTING_BIT | GL_FOG_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // The current program is saved so it can be restored after the terrain program has run.
    const int program = gl_state.current;
    if (r.shader_terrain) set_up_shader_terrain(r);
    for (const TerrainBatch& b : r.batches) {
        if (b.vertices.empty()) continue;
        if (r.shader_terrain) {
            // Unit 2 holds specular and unit 1 holds normals. Unit 0 is left active for the colour
            // bind below.
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, b.specular);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, b.normal);
            glActiveTexture(GL_TEXTURE0);
        }
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), b.vertices.data());
        glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), b.vertices.data() + 3);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(b.vertices.size() / 5));
    }
    if (r.shader_terrain) {
        use_program(program);
        for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    glPopClientAttrib();
    glPopAttrib();
    // The stamp wraps to 1 rather than overflowing, because stamps of 0 or below mean fresh or
    // unpainted.
    r.frame_stamp = r.frame_stamp == 2147483647 ? 1 : r.frame_stamp + 1;
}
