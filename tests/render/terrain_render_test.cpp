// The drawn ground: a small field built here (flat, with a tall block and three surfaces) seen
// from known cameras into a frame buffer object, and the mesh checked edge by edge for cracks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "image/png_codec.h"
#include "render/gl_setup.h"
#include "render/terrain_renderer.h"
#include "render/textures.h"
#include "files/file_index.h"
#include "track/height_field.h"
#include "track/lighting.h"
#include "track/loading_progress.h"
#include "track/terrain_files.h"
#include "track/track_files.h"

namespace {

constexpr int kSide = 256;  // frame size

struct Frame {
    GLuint fbo = 0, colour = 0, depth = 0;
    Frame() {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    ~Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
    }
};

struct Camera {
    float eye[3], target[3];
    float fov = 60;  // vertical, degrees
    float m[16] = {};  // model view, column major
    void build() {
        float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (float& c : f) c /= fl;
        float up[3] = {0, 1, 0};
        if (std::fabs(f[1]) > 0.99f) up[1] = 0, up[2] = -1;
        float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
        float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (float& c : s) c /= sl;
        float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
        float r[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
        for (int i = 0; i < 3; ++i) r[12 + i] = -(r[i] * eye[0] + r[4 + i] * eye[1] + r[8 + i] * eye[2]);
        std::copy(r, r + 16, m);
    }
    // Pixel (x, row from the top) of a world point.
    void project(const float p[3], float& x, float& row) const {
        float v[3];
        for (int i = 0; i < 3; ++i) v[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
        float t = std::tan(fov * 3.14159265f / 360.0f);
        x = (v[0] / (-v[2] * t) + 1) * 0.5f * kSide;
        row = kSide - (v[1] / (-v[2] * t) + 1) * 0.5f * kSide;
    }
    void view(float out[3]) const {
        float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (int i = 0; i < 3; ++i) out[i] = f[i] / l;
    }
};

class TerrainTest : public GlTest {
public:
    using GlTest::put;
    using GlTest::fresh_renderer;
};

const uint8_t kDirt[3] = {120, 80, 40}, kHard[3] = {200, 180, 140}, kGrass[3] = {50, 140, 40};

// 128 x 128 cells of 1 ft: dirt in the west third, hard-pack in the middle, grass in the east;
// a 30 ft block at cells 56..72 x 40..56.
struct Fixture {
    HeightField hf;
    TerrainLight light;
    explicit Fixture(TerrainTest& test, bool block = true) {
        probe_gl();
        init_height_field(hf, 6, 1.0f, 0, 0);
        const uint8_t* colours[3] = {kDirt, kHard, kGrass};
        const char* names[3] = {"@dirt.png", "@hard.png", "@grass.png"};
        for (int t = 0; t < 3; ++t) {
            Image picture{16, 16, 3, {}};
            for (int i = 0; i < 256; ++i) picture.pixels.insert(picture.pixels.end(), colours[t], colours[t] + 3);
            std::vector<uint8_t> png;
            encode_png_8bit(picture, png);
            test.put(names[t] + 1, std::string(png.begin(), png.end()));
        }
        hf.tiles.resize(3);
        for (int t = 0; t < 3; ++t) hf.tiles[size_t(t)].texture = load_texture(names[t]);
        for (int z = 0; z < hf.m; ++z)
            for (int x = 0; x < hf.m; ++x) hf.tile_map[size_t(z * hf.m + x)] = uint8_t(x < 21 ? 0 : x < 43 ? 1 : 2);
        if (block)
            for (int j = 40; j <= 56; ++j)
                for (int i = 56; i <= 72; ++i) set_vertex_height(hf, i, j, 30);
        finish_height_field(hf);
        light.sun[0] = 0, light.sun[1] = 1, light.sun[2] = 0;
        light.sun_colour[0] = light.sun_colour[1] = light.sun_colour[2] = 0.5f;
        light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.5f;  // flat ground at full scale
        light.dynamic = true;  // lit per pixel where a test asks for shaders
    }
};

Image draw(TerrainRenderer& r, Camera& cam, int frames = 1) {
    cam.build();
    float view[3];
    cam.view(view);
    Image frame{kSide, kSide, 3, std::vector<uint8_t>(size_t(kSide) * kSide * 3)};
    for (int i = 0; i < frames; ++i) {
        set_terrain_camera(r, cam.eye, view);
        terrain_frame_update(r, 0);
        update_ground_textures(r);
        glViewport(0, 0, kSide, kSide);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        float t = 0.25f * std::tan(cam.fov * 3.14159265f / 360.0f);
        glFrustum(-t, t, -t, t, 0.25, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(cam.m);
        draw_terrain(r);
    }
    std::vector<uint8_t> rows(frame.pixels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSide, kSide, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < kSide; ++y)
        std::copy_n(&rows[size_t(kSide - 1 - y) * kSide * 3], kSide * 3, &frame.pixels[size_t(y) * kSide * 3]);
    return frame;
}

const uint8_t* pixel(const Image& f, int x, int row) { return &f.pixels[(size_t(row) * kSide + size_t(x)) * 3]; }
bool is_sky(const uint8_t* p) { return p[0] < 20 && p[1] < 20 && p[2] > 200; }
bool near(const uint8_t* p, const uint8_t* c, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - int(c[i])) > tolerance) return false;
    return true;
}


struct Path {
    TerrainPainter mode;
    bool shaders;
    const char* name;
};
const Path kPaths[] = {{TerrainPainter::Software, false, "software"},
                       {TerrainPainter::Copy, false, "copy"},
                       {TerrainPainter::Direct, false, "direct"},
                       {TerrainPainter::Copy, true, "shaders_copy"},
                       {TerrainPainter::Direct, true, "shaders_direct"}};

// The renderer for one painter, with the shader programs built or not as it asks; false when
// the driver cannot give it.
bool set_up_path(TerrainTest& test, TerrainRenderer& r, const Path& path, const Fixture& fx,
                 TerrainSettings settings = {}) {
    if (test.fresh_renderer() != path.shaders && path.shaders) return false;
    if (!path.shaders) {
        delete_programs();
        gl_state.shaders_in_use = false;
    }
    settings.requested = path.mode;
    settings.shaders = path.shaders;
    if (!setup_terrain_rendering(r, fx.hf, settings, fx.light)) return false;
    EXPECT_EQ(r.mode, path.mode) << path.name;
    EXPECT_EQ(r.shader_terrain, path.shaders) << path.name;
    return true;
}

double mean_difference(const Image& a, const Image& b) {
    double total = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) total += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return total / double(a.pixels.size());
}

// Straight down over the middle: each surface where the tile map puts it, with every painter
// and with the shader terrain, all giving the same picture.
TEST_F(TerrainTest, SurfacesLieWhereTheTileMapPutsThemWithEveryPainter) {
    Fixture fx(*this, false);
    Frame frame;
    Camera cam{{64, 150, 64}, {64, 0, 64.01f}, 60};
    std::vector<Image> pictures;
    for (const Path& path : kPaths) {
        TerrainRenderer r;
        if (!set_up_path(*this, r, path, fx)) {
            ADD_FAILURE() << "no shader programs for " << path.name;
            continue;
        }
        TerrainPainter mode = path.mode;
        Image picture = draw(r, cam, 8);
        save_frame(picture, std::string("terrain_surfaces_") + path.name + ".png");
        // Columns of the three regions (x in cells 0..42, 42..86, 86..128) along the middle row.
        for (int x = 0; x < kSide; x += 4) {
            float p[3] = {0, 0, 64}, px, row;
            bool any = false;
            for (float cx = 1; cx < 127; cx += 0.5f) {
                p[0] = cx;
                cam.project(p, px, row);
                if (std::fabs(px - float(x)) > 0.5f || cx == 42 || std::fabs(cx - 42) < 2 || std::fabs(cx - 86) < 2) continue;
                const uint8_t* want = cx < 42 ? kDirt : cx < 86 ? kHard : kGrass;
                EXPECT_TRUE(near(pixel(picture, x, int(row)), want, 12))
                    << "painter " << int(mode) << " at cell " << cx;
                any = true;
                break;
            }
            (void)any;
        }
        pictures.push_back(picture);
        free_terrain_rendering(r);
    }
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_LT(mean_difference(pictures[0], pictures[i]), 3.0) << kPaths[i].name;
}

// Low across hilly ground in fog, lit from the side: the shader terrain matches the painted
// shading under the fixed pipeline's fog, and the far ground fades into the fog colour.
TEST_F(TerrainTest, ShaderTerrainIsLitAndFoggedLikeThePaintedGround) {
    Fixture fx(*this, false);
    for (int j = 0; j < fx.hf.n; ++j)
        for (int i = 0; i < fx.hf.n; ++i) set_vertex_height(fx.hf, i, j, 4 * std::sin(float(i) * 0.1f) * std::cos(float(j) * 0.07f));
    fx.light.sun[0] = 0.6f, fx.light.sun[1] = 0.8f, fx.light.sun[2] = 0;
    fx.light.sun_colour[0] = 0.9f, fx.light.sun_colour[1] = 0.8f, fx.light.sun_colour[2] = 0.6f;
    fx.light.ambient[0] = 0.3f, fx.light.ambient[1] = 0.35f, fx.light.ambient[2] = 0.45f;
    Frame frame;
    Camera cam{{4, 14, 10}, {110, 0, 118}, 60};
    const GLfloat fog[4] = {0.8f, 0.1f, 0.6f, 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, 0.012f);
    glFogfv(GL_FOG_COLOR, fog);
    std::vector<Image> pictures;
    for (const Path* path : {&kPaths[2], &kPaths[4]}) {
        TerrainRenderer r;
        if (!set_up_path(*this, r, *path, fx)) GTEST_SKIP() << "Skipping: the driver gives no shader programs";
        glEnable(GL_FOG);
        pictures.push_back(draw(r, cam, 12));
        glDisable(GL_FOG);
        save_frame(pictures.back(), std::string("terrain_fog_") + path->name + ".png");
        free_terrain_rendering(r);
    }
    EXPECT_LT(mean_difference(pictures[0], pictures[1]), 4.0);
    // The far corner, 160 ft away, is mostly fog; the near ground mostly not.
    float far_corner[3] = {126, 0, 126}, near_ground[3] = {20, 0, 24}, x, row;
    const uint8_t fog_bytes[3] = {204, 25, 153};
    for (const Image& picture : pictures) {
        cam.project(far_corner, x, row);
        EXPECT_TRUE(near(pixel(picture, int(x), int(row) + 2), fog_bytes, 40));
        cam.project(near_ground, x, row);
        EXPECT_FALSE(near(pixel(picture, int(x), int(row)), fog_bytes, 60));
    }
    // Without fog on, the shader terrain shows none, whatever density is left in the state.
    TerrainRenderer r;
    ASSERT_TRUE(set_up_path(*this, r, kPaths[4], fx));
    Image clear = draw(r, cam, 12);
    cam.project(far_corner, x, row);
    EXPECT_FALSE(near(pixel(clear, int(x), int(row) + 2), fog_bytes, 60));
    free_terrain_rendering(r);
    glFogf(GL_FOG_DENSITY, 0);
}

// A decal inserted on the painted ground shows within a few frames, where its rectangle lies
// (20 ft along x, 10 along z, half see-through at one end), with every painter; nothing else
// changes.
TEST_F(TerrainTest, DecalShowsInThePaintedGroundWithEveryPainter) {
    Fixture fx(*this, false);
    Image logo{8, 4, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t texel[4] = {250, 20, 20, uint8_t(x < 4 ? 255 : 128)};
            logo.pixels.insert(logo.pixels.end(), texel, texel + 4);
        }
    std::vector<uint8_t> png;
    encode_png_8bit(logo, png);
    put("logo.png", std::string(png.begin(), png.end()));
    Frame frame;
    Camera cam{{64, 150, 64}, {64, 0, 64.01f}, 60};
    const uint8_t red[3] = {250, 20, 20};
    for (const Path& path : kPaths) {
        fx.hf.decals = DecalTable{};
        fx.hf.decals.extent = fx.hf.extent;
        TerrainRenderer r;
        if (!set_up_path(*this, r, path, fx)) continue;
        Image before = draw(r, cam, 20);
        Decal d;
        d.texture_name = "@logo.png";
        d.x = 40, d.z = 70, d.size = 10, d.aspect = 2;
        fx.hf.decals.decals.push_back(d);
        insert_decal(fx.hf.decals, 0);
        Image after = draw(r, cam, 4);
        save_frame(after, std::string("terrain_decal_") + path.name + ".png");
        EXPECT_GT(r.decals_painted, 0) << path.name;
        float corner0[3] = {30, 0, 65}, corner1[3] = {50, 0, 75}, x0, y0, x1, y1;
        cam.project(corner0, x0, y0);
        cam.project(corner1, x1, y1);
        int outside = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                bool over = x >= std::min(x0, x1) - 1 && x <= std::max(x0, x1) + 1 && y >= std::min(y0, y1) - 1 &&
                            y <= std::max(y0, y1) + 1;
                if (!over && !near(pixel(before, x, y), pixel(after, x, y), 2)) ++outside;
            }
        EXPECT_EQ(outside, 0) << path.name;
        // The opaque half (x 30..40) is the decal's red; the other half is red over the dirt.
        float opaque[3] = {34, 0, 70}, blended[3] = {46, 0, 70}, x, row;
        cam.project(opaque, x, row);
        EXPECT_TRUE(near(pixel(after, int(x), int(row)), red, 16)) << path.name;
        cam.project(blended, x, row);
        const uint8_t* b = pixel(after, int(x), int(row));
        const uint8_t mix[3] = {uint8_t((250 + kHard[0]) / 2), uint8_t((20 + kHard[1]) / 2), uint8_t((20 + kHard[2]) / 2)};
        EXPECT_TRUE(near(b, mix, 16)) << path.name << " " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]);
        free_terrain_rendering(r);
    }
}


// Low over the west edge looking east: the block hides the ground behind it, and the far edge
// of the flat field meets the sky where the projection puts it.
TEST_F(TerrainTest, BlockHidesGroundAndHorizonFollowsProjection) {
    Fixture fx(*this);
    Frame frame;
    Camera cam{{2, 10, 48}, {100, 0, 48}, 60};
    TerrainRenderer r;
    ASSERT_TRUE(setup_terrain_rendering(r, fx.hf, TerrainSettings{}, fx.light));
    Image picture = draw(r, cam, 8);
    save_frame(picture, "terrain_block.png");
    // Far edge at z = 48: its row on screen, columns away from the block.
    float far_edge[3] = {128, 0, 48}, x, row;
    cam.project(far_edge, x, row);
    for (int column : {70, 190}) {
        int first_ground = -1;
        for (int y = 0; y < kSide; ++y)
            if (!is_sky(pixel(picture, column, y))) {
                first_ground = y;
                break;
            }
        EXPECT_NEAR(first_ground, row, 2.0) << "column " << column;
    }
    // The block's top front edge (x = 56, height 30) is well above the horizon.
    float top[3] = {56, 30, 48}, tx, trow;
    cam.project(top, tx, trow);
    ASSERT_LT(trow + 4, row);
    for (int y = int(trow) + 3; y < int(row) - 1; ++y)
        EXPECT_FALSE(is_sky(pixel(picture, int(tx), y))) << "row " << y;
    for (int y = 0; y < int(trow) - 2; ++y) EXPECT_TRUE(is_sky(pixel(picture, int(tx), y))) << "row " << y;
    free_terrain_rendering(r);
}

// Every edge of the mesh inside the field is shared by exactly two triangles, at every detail
// setting and from several cameras, on rough ground where the detail varies most; and the
// ground drawn from above shows no gap.
TEST_F(TerrainTest, MeshHasNoCracksAtAnyDetail) {
    Fixture fx(*this, false);
    std::fill(fx.hf.tile_map.begin(), fx.hf.tile_map.end(), uint8_t(1));
    for (int j = 0; j < fx.hf.n; ++j)
        for (int i = 0; i < fx.hf.n; ++i)
            set_vertex_height(fx.hf, i, j, 6 * std::sin(float(i) * 0.37f) * std::cos(float(j) * 0.23f) + float((i * 7 + j * 13) % 5));
    TerrainRenderer r;
    for (int detail : {0, 10, 30, 50, 70, 90, 100}) {
        TerrainSettings settings;
        settings.detail = 0.125f / float(detail < 1 ? 1 : detail);
        ASSERT_TRUE(setup_terrain_rendering(r, fx.hf, settings, fx.light));
        for (const float* eye : {(const float[3]){64, 40, 64}, (const float[3]){5, 20, 5}, (const float[3]){120, 8, 30}}) {
            float view[3] = {0, -1, 0};
            set_terrain_camera(r, eye, view);
            update_ground_textures(r);
            int triangles = build_terrain_mesh(r);
            std::map<std::vector<int>, int> edges;
            for (const TerrainBatch& b : r.batches)
                for (size_t v = 0; v + 15 <= b.vertices.size(); v += 15)
                    for (int e = 0; e < 3; ++e) {
                        const float* p = &b.vertices[v + size_t(e) * 5];
                        const float* q = &b.vertices[v + size_t((e + 1) % 3) * 5];
                        std::vector<int> key = {int(p[0]), int(p[2]), int(q[0]), int(q[2])};
                        if (std::make_pair(key[0], key[1]) > std::make_pair(key[2], key[3]))
                            key = {key[2], key[3], key[0], key[1]};
                        ++edges[key];
                    }
            int open = 0;
            for (const auto& [key, count] : edges) {
                bool border = (key[0] == key[2] && (key[0] == 0 || key[0] == 128)) ||
                              (key[1] == key[3] && (key[1] == 0 || key[1] == 128));
                if (count != (border ? 1 : 2)) ++open;
            }
            EXPECT_EQ(open, 0) << "detail " << detail << " camera " << eye[0] << "," << eye[2];
            EXPECT_GT(triangles, 0);
            EXPECT_LE(triangles, 2 * 128 * 128);
        }
        // Drawn from above in one flat colour: no background shows through inside the field.
        Frame frame;
        Camera cam{{64, 170, 64}, {64, 0, 64.01f}, 60};
        Image picture = draw(r, cam, 1);
        save_frame(picture, "terrain_flat_" + std::to_string(detail) + ".png");
        float lo[3] = {0, 2, 0}, hi[3] = {128, 2, 128}, x0, y0, x1, y1;
        cam.project(lo, x0, y0);
        cam.project(hi, x1, y1);
        int holes = 0;
        // The field's rough edges wander a few pixels either side of its mean height's outline.
        for (int y = int(std::min(y0, y1)) + 8; y < int(std::max(y0, y1)) - 8; ++y)
            for (int x = int(std::min(x0, x1)) + 8; x < int(std::max(x0, x1)) - 8; ++x) holes += is_sky(pixel(picture, x, y));
        EXPECT_EQ(holes, 0) << "detail " << detail;
    }
    free_terrain_rendering(r);
}

// A rut dug with set_vertex_height shows within a few frames, and only over the rut.
TEST_F(TerrainTest, RutChangesPixelsOverItOnly) {
    Fixture fx(*this, false);
    fx.light.sun[0] = 0.6f, fx.light.sun[1] = 0.8f, fx.light.sun[2] = 0;
    Frame frame;
    Camera cam{{64, 120, 64}, {64, 0, 64.01f}, 60};
    TerrainRenderer r;
    ASSERT_TRUE(setup_terrain_rendering(r, fx.hf, TerrainSettings{}, fx.light));
    Image before = draw(r, cam, 20);  // every ring tile painted
    for (int j = 60; j <= 68; ++j)
        for (int i = 30; i <= 34; ++i) set_vertex_height(fx.hf, i, j, -1.0f);
    mark_ground_dirty(fx.hf, 29, 59, 34, 68);
    ++fx.hf.deform_count;
    Image after = draw(r, cam, 4);
    save_frame(after, "terrain_rut.png");
    float lo[3] = {26, 0, 56}, hi[3] = {38, 0, 72}, x0, y0, x1, y1;
    cam.project(lo, x0, y0);
    cam.project(hi, x1, y1);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            bool changed = !near(pixel(before, x, y), pixel(after, x, y), 2);
            bool over = x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1);
            (over ? inside : outside) += changed;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    free_terrain_rendering(r);
}

// The refine pass does bounded work per frame and only runs again when heights were edited.
TEST_F(TerrainTest, RefinePassIsBoundedPerFrame) {
    Fixture fx(*this);
    TerrainRenderer r;
    ASSERT_TRUE(setup_terrain_rendering(r, fx.hf, TerrainSettings{}, fx.light));
    EXPECT_EQ(advance_refine_pass(r, kPassBudget), 0);
    std::vector<float> done = r.radius[r.current];
    ++r.heights_generation;
    int frames = 0;
    while (r.table_generation != r.heights_generation) {
        int used = advance_refine_pass(r, kPassBudget);
        EXPECT_LE(used, kPassBudget + 20 + fx.hf.n);
        ++frames;
        ASSERT_LT(frames, 1000);
    }
    EXPECT_GT(frames, 3);
    EXPECT_EQ(r.radius[r.current], done);
    free_terrain_rendering(r);
}

// A decal larger than 256 ft, cut into pieces for the driver that needs it, looks the same.
TEST_F(TerrainTest, LargeDecalCutIntoPiecesLooksTheSame) {
    Fixture fx(*this, false);
    fx.hf.extent = 512;  // the same 128 cells, 4 ft apart
    fx.hf.spacing = 4, fx.hf.double_spacing = 8;
    Image checker{4, 4, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t texel[4] = {uint8_t((x + y) % 2 ? 250 : 20), 20, uint8_t(x * 60), 255};
            checker.pixels.insert(checker.pixels.end(), texel, texel + 4);
        }
    std::vector<uint8_t> png;
    encode_png_8bit(checker, png);
    put("checker.png", std::string(png.begin(), png.end()));
    fx.hf.decals = DecalTable{};
    fx.hf.decals.extent = fx.hf.extent;
    Decal d;
    d.texture_name = "@checker.png";
    d.x = 256, d.z = 256, d.size = 400, d.aspect = 1, d.angle = 0.3f;
    d.sin_angle = std::sin(d.angle), d.cos_angle = std::cos(d.angle);
    fx.hf.decals.decals.push_back(d);
    insert_decal(fx.hf.decals, 0);
    Frame frame;
    Camera cam{{256, 600, 256}, {256, 0, 256.01f}, 60};
    Image pictures[2];
    for (int cut = 0; cut < 2; ++cut) {
        TerrainRenderer r;
        ASSERT_TRUE(set_up_path(*this, r, kPaths[2], fx));
        const std::string renderer = gl_state.caps.renderer;
        if (cut) gl_state.caps.renderer = "ATI Radeon X1270";
        pictures[cut] = draw(r, cam, 20);
        gl_state.caps.renderer = renderer;
        free_terrain_rendering(r);
    }
    save_frame(pictures[1], "terrain_decal_cut.png");
    EXPECT_LT(mean_difference(pictures[0], pictures[1]), 1.0);
    // The checker shows across the middle: reds, and blues none of the ground has.
    int red = 0, blue = 0;
    for (int x = 64; x < 192; ++x) {
        const uint8_t* p = pixel(pictures[1], x, 128);
        red += p[0] > 180 && p[1] < 60, blue += p[2] > 120 && p[1] < 60;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);
}

// Rabbit Hill as the build writes it, lit by its lighting file, with the texture manager.
struct RabbitHill {
    HeightField hf;
    TerrainLight light;
    bool loaded = false;
    RabbitHill() {
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        free_file_index();
        TrackServices services;
        services.load_texture = [](const std::string& name) { return TextureId(load_texture(name.c_str())); };
        LoadingProgress progress;
        LightingSettings lighting;
        UniqueStream file = open_track_file("@rabbithill", "lighting", false);
        read_lighting(file.get(), lighting, services, progress);
        light = terrain_light(lighting);
        light.dynamic = true;
        loaded = load_height_field(hf, "@rabbithill", services, progress);
    }
};

// The ground's top edge in a column: the highest row whose ray meets the height field, marched
// in quarter-foot steps; -1 when none does.
int first_ground_row(const HeightField& hf, const Camera& cam, int column) {
    float t = std::tan(cam.fov * 3.14159265f / 360.0f);
    auto hits = [&](int row) {
        float sx = ((float(column) + 0.5f) / kSide * 2 - 1) * t, sy = (1 - (float(row) + 0.5f) / kSide * 2) * t;
        float d[3];  // camera axes are the rows of the model-view rotation
        for (int i = 0; i < 3; ++i) d[i] = cam.m[4 * i] * sx + cam.m[4 * i + 1] * sy - cam.m[4 * i + 2];
        for (float step = 0.25f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), u = step;; u += step) {
            float x = cam.eye[0] + d[0] * u, y = cam.eye[1] + d[1] * u, z = cam.eye[2] + d[2] * u;
            if (x < 0 || z < 0 || x > hf.extent || z > hf.extent) return false;
            if (y <= elevation_at(hf, x, z)) return true;
        }
    };
    if (!hits(kSide - 1)) return -1;
    int sky = -1, ground = kSide - 1;  // rows above `sky` miss, `ground` hits
    if (hits(0)) return 0;
    sky = 0;
    while (ground - sky > 1) {
        int mid = (sky + ground) / 2;
        (hits(mid) ? ground : sky) = mid;
    }
    return ground;
}

// Rabbit Hill from the start gate looking down the straight, and from above the north-west
// corner: the ground's edge against the sky where the height field puts it, and the same
// picture from every painter and the shader terrain.
TEST_F(TerrainTest, RabbitHillGroundLiesWhereTheHeightFieldPutsIt) {
    RabbitHill hill;
    ASSERT_TRUE(hill.loaded) << "the default data is written by the build (target default_data)";
    const HeightField& hf = hill.hf;
    Frame frame;
    const Decal& mark = hf.decals.decals.at(1);  // the name on the dirt just past the gate
    float ahead[2] = {mark.x - hf.decals.decals[0].x, mark.z - hf.decals.decals[0].z};
    float gate[3] = {hf.decals.decals[0].x, 0, hf.decals.decals[0].z};
    gate[1] = elevation_at(hf, gate[0], gate[2]) + 6;
    Camera cameras[2] = {
        {{gate[0], gate[1], gate[2]}, {gate[0] + ahead[0] * 10, gate[1] - 10, gate[2] + ahead[1] * 10}, 60},
        {{20, elevation_at(hf, 20, 20) + 40, 20}, {300, 0, 300}, 60},
    };
    for (int c = 0; c < 2; ++c) {
        Camera& cam = cameras[c];
        std::vector<Image> pictures;
        for (const Path& path : kPaths) {
            TerrainRenderer r;
            TerrainSettings settings;
            settings.requested = path.mode;
            settings.shaders = path.shaders;
            if (path.shaders && !fresh_renderer()) continue;
            if (!path.shaders) gl_state.shaders_in_use = false;
            ASSERT_TRUE(setup_terrain_rendering(r, hf, settings, hill.light));
            pictures.push_back(draw(r, cam, 20));
            save_frame(pictures.back(), "rabbithill_" + std::to_string(c) + "_" + path.name + ".png");
            free_terrain_rendering(r);
        }
        cam.build();
        for (int column = 8; column < kSide; column += 16) {
            int want = first_ground_row(hf, cam, column);
            int got = -1;
            for (int y = 0; y < kSide && got < 0; ++y)
                if (!is_sky(pixel(pictures[0], column, y))) got = y;
            EXPECT_NEAR(got, want, 2) << "camera " << c << " column " << column;
        }
        for (size_t i = 1; i < pictures.size(); ++i)
            EXPECT_LT(mean_difference(pictures[0], pictures[i]), 6.0) << "camera " << c << " " << kPaths[i].name;
    }
}

// From high above, each sample of ground in the middle of a patch of one surface has that
// surface's colour (its texture's mean, times the shading) rather than a different-looking one.
TEST_F(TerrainTest, RabbitHillSurfacesLieWhereTheTileMapPutsThem) {
    RabbitHill hill;
    ASSERT_TRUE(hill.loaded) << "the default data is written by the build (target default_data)";
    const HeightField& hf = hill.hf;
    Frame frame;
    Camera cam{{256, 620, 256}, {256, 0, 256.01f}, 50};
    TerrainRenderer r;
    ASSERT_TRUE(setup_terrain_rendering(r, hf, TerrainSettings{}, hill.light));
    Image picture = draw(r, cam, 60);
    save_frame(picture, "rabbithill_above.png");
    std::vector<std::array<float, 3>> mean(hf.tiles.size());
    for (size_t t = 0; t < hf.tiles.size(); ++t) {
        const MipChain* chain = load_image(texture_name(hf.tiles[t].texture));
        ASSERT_NE(chain, nullptr);
        size_t count = size_t(chain->width) * size_t(chain->height);
        for (size_t p = 0; p < count; ++p)
            for (int c = 0; c < 3; ++c) mean[t][size_t(c)] += float(chain->pixels[p * size_t(chain->channels) + size_t(c)]) / float(count);
    }
    auto distance = [](const float a[3], const float b[3]) {
        return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
    };
    int samples = 0, right = 0;
    for (int ez = 4; ez < hf.m - 4; ez += 5)
        for (int ex = 4; ex < hf.m - 4; ex += 5) {
            // Only in the middle of a patch of one look (variants of a surface look alike).
            int type = hf.tile_map[size_t(ez * hf.m + ex)];
            bool uniform = true;
            for (int dz = -3; dz <= 3; ++dz)
                for (int dx = -3; dx <= 3; ++dx)
                    uniform &= distance(mean[hf.tile_map[size_t((ez + dz) * hf.m + ex + dx)]].data(), mean[type].data()) < 30;
            if (!uniform) continue;
            float p[3] = {(float(ex) + 0.5f) * hf.double_spacing, 0, (float(ez) + 0.5f) * hf.double_spacing}, x, row;
            p[1] = elevation_at(hf, p[0], p[2]);
            cam.project(p, x, row);
            float seen[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 3; ++c) seen[c] += float(pixel(picture, int(x) + dx, int(row) + dy)[c]) / 9;
            size_t v = size_t(2 * ez + 1) * size_t(hf.n) + size_t(2 * ex + 1);
            float expected[kMaxTileTypes][3];
            for (size_t t = 0; t < mean.size(); ++t)
                for (int c = 0; c < 3; ++c)
                    expected[t][c] = std::min(mean[t][size_t(c)] * float(r.shading[v * 3 + size_t(c)]) / 128, 255.0f);
            // Wrong when a surface that looks clearly different from the right one is nearer.
            bool ok = true;
            for (size_t t = 0; t < mean.size(); ++t)
                if (distance(expected[t], expected[type]) > 60 && distance(seen, expected[t]) < distance(seen, expected[type]))
                    ok = false;
            ++samples;
            right += ok;
        }
    EXPECT_GT(samples, 200);
    EXPECT_GT(right, samples * 95 / 100) << right << " of " << samples;
    free_terrain_rendering(r);
}

}  // namespace
