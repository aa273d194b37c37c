// The painted ground: ring tiles and base blocks, their painters (the CPU, the frame buffer with
// a copy, or a framebuffer object), the low-detail shading textures, and which piece is
// repainted when.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "image/image.h"
#include "render/gl_setup.h"
#include "render/terrain_internal.h"
#include "render/terrain_renderer.h"
#include "render/textures.h"

namespace {

// Rounds toward minus infinity for b > 0. For example, floor_div(-1, 4) is -((1 + 3) / 4) = -1.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Gives the window's first tile at level l, in tiles of 2 << l cells. The clamp keeps all four
// tiles inside the 2^(k − l) tiles per side. For example, k = 6, l = 0 and cell 10 give
// floor_div(9, 2) − 1 = 3, so tiles 3..6 cover cells 6..14.
int ring_origin(int k, int level, int cell) {
    int o = floor_div(cell - (1 << level), 2 << level) - 1;
    return std::clamp(o, 0, (1 << (k - level)) - 4);
}

size_t vertex_at(const HeightField& hf, int i, int j) { return size_t(j) * size_t(hf.n) + size_t(i); }

// Shading of one vertex from the heights around it, the sun and the shadow; with shader terrain
// its normal texel instead: the normal's x and z around 128 and the unshadowed length in green.
void shade_vertex(TerrainRenderer& r, int i, int j) {
    const HeightField& hf = *r.hf;
    // Central differences, which become one-sided at the field's edges; the divisor follows the
    // span actually used. For example, i = 0 divides by one spacing.
    int il = std::max(i - 1, 0), ir = std::min(i + 1, hf.n - 1);
    int jl = std::max(j - 1, 0), jr = std::min(j + 1, hf.n - 1);
    float dx = (vertex_height(hf, ir, j) - vertex_height(hf, il, j)) / (float(ir - il) * hf.spacing);
    float dz = (vertex_height(hf, i, jr) - vertex_height(hf, i, jl)) / (float(jr - jl) * hf.spacing);
    // The surface normal is (−dx, 1, −dz) / length; facing is its dot product with the sun.
    float length = std::sqrt(dx * dx + 1 + dz * dz);
    float facing = (-dx * r.light.sun[0] + r.light.sun[1] - dz * r.light.sun[2]) / length;
    size_t v = vertex_at(hf, i, j);
    r.shading_dirty[v] = 0;
    if (r.shader_terrain) {
        // −1..1 maps to 1..255, with 128 meaning zero slope.
        r.shading[v * 3] = uint8_t(std::clamp(int(-dx / length * 127), -127, 127) + 128);
        r.shading[v * 3 + 1] = uint8_t(255 - hf.shadow[v]);
        r.shading[v * 3 + 2] = uint8_t(std::clamp(int(-dz / length * 127), -127, 127) + 128);
        return;
    }
    float lit = std::clamp(facing, 0.0f, 1.0f) * (1.0f - float(hf.shadow[v]) / 255.0f);
    for (int c = 0; c < 3; ++c) {
        // The value is halved so that 128 stands for full light; the painters double it back. For
        // example, sun 1, lit 1 and ambient 0.2 give 1.2 × 0.5 × 255 = 153.
        float value = (r.light.sun_colour[c] * lit + r.light.ambient[c]) * 0.5f * 255.0f;
        value = std::clamp(value, 0.0f, 255.0f);
        r.shading[v * 3 + size_t(c)] = uint8_t(int(value));
    }
}

// Only vertices marked dirty are recomputed, inside the clamped rectangle, inclusive.
void refresh_shading(TerrainRenderer& r, int x0, int z0, int x1, int z1) {
    const HeightField& hf = *r.hf;
    x0 = std::max(x0, 0), z0 = std::max(z0, 0);
    x1 = std::min(x1, hf.n - 1), z1 = std::min(z1, hf.n - 1);
    for (int j = z0; j <= z1; ++j)
        for (int i = x0; i <= x1; ++i)
            if (r.shading_dirty[vertex_at(hf, i, j)]) shade_vertex(r, i, j);
}

void set_filtering(const TerrainRenderer& r) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Copy writes only level 0 and relies on the driver's mipmap generation, so without it Copy
    // uses no mipmaps. The other painters fill their levels themselves.
    bool mip = r.settings.mipmaps && (r.mode != TerrainPainter::Copy || gl_state.caps.generate_mipmap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    if (mip && r.mode == TerrainPainter::Copy) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
}

// A piece texture with a placeholder checkerboard until it is painted; a normal or specular
// texture (square 0) starts flat: straight up, unshadowed, no shine.
GLuint create_piece(const TerrainRenderer& r, int square, int brightness, const uint8_t* flat = nullptr) {
    int t = r.texture_size;
    std::vector<uint8_t> pixels(size_t(t) * size_t(t) * 3);
    for (int y = 0; y < t; ++y)
        for (int x = 0; x < t; ++x) {
            uint8_t* out = &pixels[(size_t(y) * size_t(t) + size_t(x)) * 3];
            if (flat) {
                std::memcpy(out, flat, 3);
                continue;
            }
            // Squares are square pixels wide. On squares get brightness and off squares brightness
            // / 2 + 32, so brightness 0 still shows a pattern.
            bool on = ((x / std::max(square, 1)) + (y / std::max(square, 1))) & 1;
            std::memset(out, on ? brightness : brightness / 2 + 32, 3);
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    set_filtering(r);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t, t, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Levels are uploaded here from the base pixels so later sub-image updates have storage; Copy
    // gets its levels from GL_GENERATE_MIPMAP.
    if (r.settings.mipmaps && r.mode != TerrainPainter::Copy) {
        // For example, t = 256 gives levels 1..8, down to 1 × 1.
        for (int level = 1, side = t / 2; side >= 1; ++level, side /= 2)
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    return id;
}

// The flat normal is zero x and z at 128 and green 255 (no shadow); no shine is red 0 with green
// and blue 255.
constexpr uint8_t kFlatNormal[3] = {128, 255, 128}, kNoShine[3] = {0, 255, 255};

template <typename Piece>
void create_piece_textures(const TerrainRenderer& r, Piece& piece, int square, int brightness) {
    piece.texture = create_piece(r, square, brightness);
    // Without shader terrain only the colour texture is created.
    if (!r.shader_terrain) return;
    piece.normal = create_piece(r, 0, 0, kFlatNormal);
    piece.specular = create_piece(r, 0, 0, kNoShine);
}

template <typename Piece>
void delete_piece_textures(Piece& piece) {
    // Zero ids are skipped.
    for (GLuint* id : {&piece.texture, &piece.normal, &piece.specular})
        if (*id) glDeleteTextures(1, id);
}

// The CPU painter: nearest samples of the tile pictures, times the bilinear vertex shading.
void paint_software(TerrainRenderer& r, GLuint texture, int entry_x, int entry_z, int m) {
    const HeightField& hf = *r.hf;
    int t = r.texture_size;
    // Vertices are twice the entry coordinates, so the shading is refreshed over the piece's
    // vertex range.
    refresh_shading(r, entry_x * 2, entry_z * 2, (entry_x + m) * 2, (entry_z + m) * 2);
    // Per tile type, the mip level whose texels are no smaller than the piece's pixels.
    int level_of[kMaxTileTypes];
    for (size_t type = 0; type < r.tile_images.size(); ++type) {
        const MipChain* chain = &r.tile_images[type];
        int level = 0;
        if (!chain->pixels.empty()) {
            int w = chain->width, h = chain->height;
            while (int64_t(w) * 56 * m > int64_t(t) * 64 && w >= 2 && h >= 2) w /= 2, h /= 2, ++level;
        }
        level_of[type] = level;
    }
    uint8_t* out = r.paint.data();
    for (int py = 0; py < t; ++py) {
        // The pixel centre in entries, in 16.16 fixed point. For example, t = 256, m = 64 and py =
        // 0 give 8192, which is 0.125 of an entry.
        int64_t ue_z = (int64_t(2 * py + 1) * m << 16) / (2 * t);
        // Pieces at the field's edge reach past it: they take the nearest cell and vertex.
        int ez = std::clamp(entry_z + int(ue_z >> 16), 0, hf.m - 1);
        uint32_t fz = uint32_t(ue_z & 0xffff);
        for (int px = 0; px < t; ++px, out += 3) {
            int64_t ue_x = (int64_t(2 * px + 1) * m << 16) / (2 * t);
            int ex = std::clamp(entry_x + int(ue_x >> 16), 0, hf.m - 1);
            uint32_t fx = uint32_t(ue_x & 0xffff);
            int type = hf.tile_map[size_t(ez) * size_t(hf.m) + size_t(ex)];
            const MipChain* chain = size_t(type) < r.tile_images.size() ? &r.tile_images[size_t(type)] : nullptr;
            if (chain && chain->pixels.empty()) chain = nullptr;
            // Entries without a picture stay mid-grey.
            int colour[3] = {128, 128, 128};
            if (chain) {
                int level = level_of[type];
                int w = mip_level_width(*chain, level), h = mip_level_height(*chain, level);
                // Maps the fraction to 1/16..15/16 of the picture, the same inset as colour_pass's
                // texture coordinates. For example, fx = 0 gives w / 16.
                int sx = int((int64_t(w) * (4096 + ((int64_t(fx) * 57344) >> 16))) >> 16);
                int sy = int((int64_t(h) * (4096 + ((int64_t(fz) * 57344) >> 16))) >> 16);
                const uint8_t* texel = chain->pixels.data() + mip_level_offset(*chain, level) +
                                       (size_t(sy) * size_t(w) + size_t(sx)) * size_t(chain->channels);
                for (int c = 0; c < 3; ++c) colour[c] = texel[chain->channels >= 3 ? c : 0];
            }
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(colour[c]);
        }
    }
    // Decals go in before the shading, so they are shaded too.
    paint_decals_software(r, r.paint.data(), entry_x, entry_z, m);
    out = r.paint.data();
    for (int py = 0; py < t; ++py) {
        // Vertex coordinates run at two per entry, so dividing by t rather than 2t gives the pixel
        // centre in vertices.
        int64_t uc_z = (int64_t(2 * py + 1) * m << 16) / t;
        // wz is the top 8 bits of the fraction, used as the 0..255 weight of the next vertex.
        int cz = std::clamp(entry_z * 2 + int(uc_z >> 16), 0, hf.n - 1), wz = int((uc_z >> 8) & 0xff);
        int cz1 = std::min(cz + 1, hf.n - 1);
        for (int px = 0; px < t; ++px, out += 3) {
            int64_t uc_x = (int64_t(2 * px + 1) * m << 16) / t;
            int cx = std::clamp(entry_x * 2 + int(uc_x >> 16), 0, hf.n - 1), wx = int((uc_x >> 8) & 0xff);
            int cx1 = std::min(cx + 1, hf.n - 1);
            const uint8_t* s00 = &r.shading[vertex_at(hf, cx, cz) * 3];
            const uint8_t* s10 = &r.shading[vertex_at(hf, cx1, cz) * 3];
            const uint8_t* s01 = &r.shading[vertex_at(hf, cx, cz1) * 3];
            const uint8_t* s11 = &r.shading[vertex_at(hf, cx1, cz1) * 3];
            for (int c = 0; c < 3; ++c) {
                int top = s00[c] * (256 - wx) + s10[c] * wx;
                int bottom = s01[c] * (256 - wx) + s11[c] * wx;
                // The weights multiply to 256 × 256, so the bilinear sum is shifted back by 16.
                int shade = (top * (256 - wz) + bottom * wz) >> 16;
                // A shade of 128 leaves the colour unchanged; higher shades brighten it up to the
                // 255 cap.
                out[c] = uint8_t(std::min(out[c] * shade / 128, 255));
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // RGB rows of odd widths are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t, t, GL_RGB, GL_UNSIGNED_BYTE, r.paint.data());
    if (r.settings.mipmaps) {
        // Each level is averaged from the one above and uploaded into the storage create_piece
        // allocated.
        std::vector<uint8_t> above(r.paint), below;
        for (int level = 1, side = t / 2; side >= 1; ++level, side /= 2) {
            below.resize(size_t(side) * size_t(side) * 3);
            make_mip_level(above.data(), side * 2, side * 2, 3, below.data(), MipAlpha::Mean);
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, below.data());
            above.swap(below);
        }
    }
}

// The low-detail texture under a piece, and the texture coordinates of the piece's corners in it.
struct LowDetailSpan {
    GLuint texture = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Low-detail texture i starts 64 cells before cell 384 × i, and the half texel aims at texel
// centres. For example, entry_x = 200 gives cx = 400, i = 1 and u0 = 80.5 / su; the piece spans 2m
// cells.
LowDetailSpan low_detail_span(const TerrainRenderer& r, int entry_x, int entry_z, int m) {
    int cx = entry_x * 2, cz = entry_z * 2;
    // Cells past the last texture use the last one, whose border covers them.
    int i = std::clamp(cx / 384, 0, r.low_per_side - 1), j = std::clamp(cz / 384, 0, r.low_per_side - 1);
    float su = float(r.low_sizes[size_t(i)]), sv = float(r.low_sizes[size_t(j)]);
    LowDetailSpan span;
    span.texture = r.low_textures[size_t(j * r.low_per_side + i)];
    span.u0 = (float(cx - 384 * i + 64) + 0.5f) / su, span.u1 = span.u0 + float(2 * m) / su;
    span.v0 = (float(cz - 384 * j + 64) + 0.5f) / sv, span.v1 = span.v0 + float(2 * m) / sv;
    return span;
}

void whole_piece_quad(const LowDetailSpan& span) {
    glBegin(GL_QUADS);
    glTexCoord2f(span.u0, span.v0), glVertex3f(-1, -1, -1);
    glTexCoord2f(span.u1, span.v0), glVertex3f(1, -1, -1);
    glTexCoord2f(span.u1, span.v1), glVertex3f(1, 1, -1);
    glTexCoord2f(span.u0, span.v1), glVertex3f(-1, 1, -1);
    glEnd();
}

// Where a GL pass draws: Direct attaches the texture to the framebuffer object; false (with
// "Framebuffer error %x") when that is not complete.
bool begin_pass(TerrainRenderer& r, GLuint texture) {
    // Copy draws into the current frame buffer and reads it back in end_pass.
    if (r.mode != TerrainPainter::Direct) return true;
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
    char text[64];
    std::snprintf(text, sizeof text, "Framebuffer error %x", unsigned(status));
    print_message(text);
    return false;
}

// Copy takes the frame buffer into the texture; Direct builds the texture's smaller levels.
void end_pass(TerrainRenderer& r, GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Copies the t × t viewport corner that paint_gl drew into; GL_GENERATE_MIPMAP fills the
    // smaller levels when set_filtering turned it on.
    if (r.mode == TerrainPainter::Copy)
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, r.texture_size, r.texture_size);
    else if (r.settings.mipmaps)
        glGenerateMipmapEXT(GL_TEXTURE_2D);
}

// Colour: the tile textures as quads, the decals, and without shader terrain the shading.
void colour_pass(TerrainRenderer& r, int entry_x, int entry_z, int m) {
    const HeightField& hf = *r.hf;
    // The grey background shows where no tile is drawn.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    float step = 2.0f / float(m);
    for (int ez = 0; ez < m; ++ez) {
        for (int ex = 0; ex < m; ++ex) {
            // A piece at the field's edge reaches past it, where there is no ground to paint.
            const int cell_x = entry_x + ex, cell_z = entry_z + ez;
            if (cell_x < 0 || cell_z < 0 || cell_x >= hf.m || cell_z >= hf.m) continue;
            int type = hf.tile_map[size_t(cell_z) * size_t(hf.m) + size_t(cell_x)];
            GLuint tile = size_t(type) < hf.tiles.size() ? hf.tiles[size_t(type)].texture : 0;
            if (!tile) continue;
            glBindTexture(GL_TEXTURE_2D, tile);
            float x = -1 + float(ex) * step, y = -1 + float(ez) * step;
            glBegin(GL_QUADS);
            // Texture coordinates are inset by 1/16 on each side, as in paint_software.
            glTexCoord2f(0.0625f, 0.0625f), glVertex3f(x, y, -1);
            glTexCoord2f(0.9375f, 0.0625f), glVertex3f(x + step, y, -1);
            glTexCoord2f(0.9375f, 0.9375f), glVertex3f(x + step, y + step, -1);
            glTexCoord2f(0.0625f, 0.9375f), glVertex3f(x, y + step, -1);
            glEnd();
        }
    }
    draw_decals_gl(r, DecalMap::Colour, entry_x, entry_z, m);
    if (r.shader_terrain) return;
    // Twice the shading: 128 in the low-detail texture leaves the colour as it is.
    LowDetailSpan span = low_detail_span(r, entry_x, entry_z, m);
    glEnable(GL_BLEND);
    // The result is destination × source + source × destination. For example, colour 0.6 and
    // shading 0.25 give 0.3.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glBindTexture(GL_TEXTURE_2D, span.texture);
    whole_piece_quad(span);
    glDisable(GL_BLEND);
}

// Normals: the low-detail normal texels over the piece, then each decal's normal map bent onto
// them by the terrain_normals program, which reads the base normals on unit 1.
void normal_pass(TerrainRenderer& r, int entry_x, int entry_z, int m) {
    LowDetailSpan span = low_detail_span(r, entry_x, entry_z, m);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, span.texture);
    // Without blending, the base normals replace the whole piece.
    whole_piece_quad(span);
    std::vector<int> list;
    float ds = r.hf->double_spacing;
    decals_over(r, float(entry_x) * ds, float(entry_z) * ds, float(entry_x + m) * ds, float(entry_z + m) * ds, list);
    if (list.empty()) return;
    // Unit 1's texture matrix takes the piece's plane (-1..1) to the base normals' coordinates.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, span.texture);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // Texture coordinates from −1..1 map to u0..u1 and v0..v1. For example, x = −1 gives the
    // centre minus half the span, which is u0.
    glTranslatef((span.u0 + span.u1) / 2, (span.v0 + span.v1) / 2, 0);
    glScalef((span.u1 - span.u0) / 2, (span.v1 - span.v0) / 2, 1);
    glActiveTexture(GL_TEXTURE0);
    use_program(TerrainNormals);
    draw_decals_gl(r, DecalMap::Normal, entry_x, entry_z, m);
    // Back to the fixed pipeline, and unit 1's matrix and texture are undone before unit 0 is made
    // active again.
    use_program(Fixed);
    glActiveTexture(GL_TEXTURE1);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
}

// Specular: none (red 0, exponent from green 1) but where decals shine.
void specular_pass(TerrainRenderer& r, int entry_x, int entry_z, int m) {
    // The clear colour is the no-shine texel.
    glClearColor(0, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_decals_gl(r, DecalMap::Specular, entry_x, entry_z, m);
}

// The GL painters: each of the piece's textures drawn in a T x T view of the plane z = -1.
void paint_gl(TerrainRenderer& r, const GLuint textures[3], int entry_x, int entry_z, int m) {
    int t = r.texture_size;
    GLint previous_framebuffer = 0;
    if (r.mode == TerrainPainter::Direct) {
        // The old binding is saved so the caller's framebuffer is bound again afterwards.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, r.framebuffer);
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_FOG_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The near plane at 0.5 has half-width 0.5, a slope of 1, so at distance 1 the plane z = −1
    // exactly fills −1..1 of the view.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Copy reads back from this bottom-left t × t corner.
    glViewport(0, 0, t, t);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    // Passes follow the order of textures: colour, normal, specular.
    void (*const passes[3])(TerrainRenderer&, int, int, int) = {colour_pass, normal_pass, specular_pass};
    // Without shader terrain only the colour pass runs.
    for (int pass = 0; pass < (r.shader_terrain ? 3 : 1); ++pass) {
        // After a framebuffer error the remaining passes are skipped and their textures keep their
        // old contents.
        if (!begin_pass(r, textures[pass])) break;
        passes[pass](r, entry_x, entry_z, m);
        end_pass(r, textures[pass]);
    }
    if (r.mode == TerrainPainter::Direct) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(previous_framebuffer));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

template <typename Piece>
void paint_piece(TerrainRenderer& r, const Piece& piece, int entry_x, int entry_z, int m) {
    if (r.mode == TerrainPainter::Software) {
        paint_software(r, piece.texture, entry_x, entry_z, m);
    } else {
        const GLuint textures[3] = {piece.texture, piece.normal, piece.specular};
        paint_gl(r, textures, entry_x, entry_z, m);
    }
    ++r.pieces_painted;
}

// A block covers 64 entries per side, placed by its column and row.
void paint_block(TerrainRenderer& r, int index) {
    paint_piece(r, r.blocks[size_t(index)], (index % r.blocks_per_side) * 64,
                (index / r.blocks_per_side) * 64, 64);
    // A stamp of 0 means fresh.
    r.blocks[size_t(index)].stamp = 0;
}

void paint_tile(TerrainRenderer& r, int level, int index) {
    RingLevel& ring = r.rings[level];
    RingTile& tile = ring.tiles[index];
    int span = 1 << level;
    // A level-l tile covers 2^l entries, placed from the ring's origin.
    paint_piece(r, tile, (ring.origin_x + index % kRingTiles) * span,
                (ring.origin_z + index / kRingTiles) * span, span);
    tile.ready = true;
    tile.pending = 0;
}

void stamp(int& pending, int frame) {
    // An older pending stamp is kept, so a piece's age counts from when it first went stale.
    if (pending <= 0) pending = frame;
}

// Stale stamps for every piece over the cell rectangle.
void stamp_pieces(TerrainRenderer& r, int x0, int z0, int x1, int z1) {
    // Rectangles are in cells and blocks span 128 cells; touching rectangles count. Only fresh
    // blocks (stamp 0) take the frame stamp: stale ones keep their older stamp and unpainted ones
    // (−1) stay as they are.
    for (int bz = 0; bz < r.blocks_per_side; ++bz)
        for (int bx = 0; bx < r.blocks_per_side; ++bx)
            if (bx * 128 <= x1 && bx * 128 + 128 >= x0 && bz * 128 <= z1 && bz * 128 + 128 >= z0) {
                BaseBlock& block = r.blocks[size_t(bz * r.blocks_per_side + bx)];
                if (block.stamp == 0) block.stamp = r.frame_stamp;
            }
    // Tiles that are not ready are skipped, because they will be painted whole anyway.
    for (int l = std::max(r.settings.texture_reduction, 0); l < kRingLevels; ++l) {
        RingLevel& ring = r.rings[l];
        int cells = 2 << l;
        for (int index = 0; index < kRingTiles * kRingTiles; ++index) {
            int tx = (ring.origin_x + index % kRingTiles) * cells, tz = (ring.origin_z + index / kRingTiles) * cells;
            if (tx <= x1 && tx + cells >= x0 && tz <= z1 && tz + cells >= z0 && ring.tiles[index].ready)
                stamp(ring.tiles[index].pending, r.frame_stamp);
        }
    }
}

void build_low_detail(TerrainRenderer& r, int index) {
    const HeightField& hf = *r.hf;
    int i = index % r.low_per_side, j = index / r.low_per_side;
    int w = r.low_sizes[size_t(i)], h = r.low_sizes[size_t(j)];
    // The texture starts 64 cells before its 384-cell area; vertices outside the field repeat the
    // nearest edge vertex.
    int x0 = 384 * i - 64, z0 = 384 * j - 64;
    refresh_shading(r, x0, z0, x0 + w - 1, z0 + h - 1);
    uint8_t* out = r.low_paint.data();
    for (int z = 0; z < h; ++z) {
        int vz = std::clamp(z0 + z, 0, hf.n - 1);
        for (int x = 0; x < w; ++x, out += 3) {
            int vx = std::clamp(x0 + x, 0, hf.n - 1);
            std::memcpy(out, &r.shading[vertex_at(hf, vx, vz) * 3], 3);
        }
    }
    glBindTexture(GL_TEXTURE_2D, r.low_textures[size_t(index)]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // low_paint holds 512 × 512 texels, the largest size low_sizes allows.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, r.low_paint.data());
}

// Rebuilds up to `count` dirty low-detail textures (0 = all), stamping the pieces over each.
void rebuild_low_detail(TerrainRenderer& r, int count) {
    // A cursor that persists across calls makes successive calls continue round the textures. With
    // count 0 each texture is visited once.
    int total = r.low_per_side * r.low_per_side, built = 0;
    for (int step = 0; step < total && (count == 0 || built < count); ++step) {
        int index = r.low_cursor;
        r.low_cursor = (r.low_cursor + 1) % total;
        if (!r.low_dirty[size_t(index)]) continue;
        r.low_dirty[size_t(index)] = 0;
        int i = index % r.low_per_side, j = index / r.low_per_side;
        // Pieces over the area are marked stale so they pick up the new shading.
        stamp_pieces(r, 384 * i, 384 * j, 384 * i + 384, 384 * j + 384);
        build_low_detail(r, index);
        ++built;
    }
}

// The ground the ruts changed since the last look: heights inside the track's dirty rectangle
// that differ from the renderer's copy.
void pick_up_ruts(TerrainRenderer& r) {
    const HeightField& hf = *r.hf;
    // Nothing is rescanned until the height field's deform counter moves.
    if (hf.deform_count == r.seen_deform_count) return;
    r.seen_deform_count = hf.deform_count;
    const CellRect& rect = hf.ground_dirty;
    // A rectangle with x0 > x1 is empty.
    if (rect.x0 > rect.x1) return;
    int x0 = hf.n, z0 = hf.n, x1 = -1, z1 = -1;
    // The + 1 also takes in the vertex past the last dirty cell.
    for (int j = rect.z0; j <= std::min(rect.z1 + 1, hf.n - 1); ++j)
        for (int i = rect.x0; i <= std::min(rect.x1 + 1, hf.n - 1); ++i) {
            size_t v = vertex_at(hf, i, j);
            if (r.seen_heights[v] == hf.heights[v]) continue;
            r.seen_heights[v] = hf.heights[v];
            x0 = std::min(x0, i), z0 = std::min(z0, j), x1 = std::max(x1, i), z1 = std::max(z1, j);
        }
    if (x1 < 0) return;
    // The marked area grows by one vertex because shading uses neighbouring heights.
    for (int j = std::max(z0 - 1, 0); j <= std::min(z1 + 1, hf.n - 1); ++j)
        for (int i = std::max(x0 - 1, 0); i <= std::min(x1 + 1, hf.n - 1); ++i)
            r.shading_dirty[vertex_at(hf, i, j)] = 1;
    terrain_mark_ground_dirty(r, x0 - 2, z0 - 2, x1 + 1, z1 + 1);
}

// Decals inserted since the last look: the pieces under them are repainted.
// The painters bind textures behind the texture cache's back: its idea of the bound texture is
// made true again before anything else draws.
void restore_texture_binding() { glBindTexture(GL_TEXTURE_2D, texture_state.bound); }

// Decals whose inserted counter is above the one last seen are new. Their world bounds become
// cells by dividing by spacing and rounding outward, and the pieces there are marked stale.
void pick_up_decals(TerrainRenderer& r) {
    const DecalTable& table = r.hf->decals;
    if (table.changes == r.seen_decal_changes) return;
    float s = r.hf->spacing;
    for (const Decal& d : table.decals) {
        if (d.inserted <= r.seen_decal_changes) continue;
        DecalBounds b = decal_bounds(d);
        stamp_pieces(r, int(std::floor(b.x0 / s)), int(std::floor(b.z0 / s)), int(std::ceil(b.x1 / s)),
                     int(std::ceil(b.z1 / s)));
    }
    r.seen_decal_changes = table.changes;
}

}  // namespace

const char* terrain_painter_message(TerrainPainter mode) {
    switch (mode) {
    case TerrainPainter::Copy: return "Terrain texture rendering with CopyTexSubImage";
    case TerrainPainter::Direct: return "Terrain texture rendering with framebuffer objects";
    default: return "Terrain texture rendering with TexSubImage";
    }
}

bool setup_terrain_rendering(TerrainRenderer& r, const HeightField& hf, const TerrainSettings& settings,
                             const TerrainLight& light) {
    // Any earlier setup is released first, so setup can be called again.
    free_terrain_rendering(r);
    // k must be at least 6, since blocks_per_side is 1 << (k − 6).
    if (hf.k < 6 || hf.k > kMaxSizeExponent) return false;
    r.hf = &hf;
    r.settings = settings;
    r.light = light;
    r.k = hf.k;
    r.mode = TerrainPainter::Software;
    // Direct needs framebuffer support and a nonzero framebuffer id; otherwise the painter stays
    // Software. Copy is used only when requested.
    if (settings.requested == TerrainPainter::Direct && gl_state.caps.framebuffer_objects) {
        glGenFramebuffersEXT(1, &r.framebuffer);
        if (r.framebuffer) r.mode = TerrainPainter::Direct;
    } else if (settings.requested == TerrainPainter::Copy) {
        r.mode = TerrainPainter::Copy;
    }
    int size = 32;
    while (size < settings.texture_size && size < 1024) size *= 2;
    r.texture_size = r.mode == TerrainPainter::Direct ? size : std::min(size, 256);
    print_message(terrain_painter_message(r.mode));
    // Shader terrain needs a GL painter as well as shaders and dynamic light.
    r.shader_terrain = settings.shaders && gl_state.shaders_in_use && light.dynamic && r.mode != TerrainPainter::Software;

    size_t vertices = size_t(hf.n) * size_t(hf.n);
    // The renderer keeps its own heights and shading to compare against later changes.
    r.seen_heights = hf.heights;
    r.seen_deform_count = hf.deform_count;
    r.shading = hf.shading;
    r.shading_dirty.assign(vertices, 0);
    // With shader terrain every vertex's normal texel is made afresh.
    for (size_t v = 0; v < vertices; ++v) r.shading_dirty[v] = r.shader_terrain || hf.vertex_dirty[v] ? 1 : 0;
    r.seen_decal_changes = hf.decals.changes;

    r.tile_images.assign(hf.tiles.size(), MipChain{});
    // The CPU painter reads tile pictures from memory, loaded by each tile texture's name.
    if (r.mode == TerrainPainter::Software)
        for (size_t t = 0; t < hf.tiles.size(); ++t) {
            const char* name = hf.tiles[t].texture ? texture_name(hf.tiles[t].texture) : nullptr;
            const MipChain* chain = name ? load_image(name) : nullptr;
            if (chain) r.tile_images[t] = *chain;
        }
    r.paint.assign(size_t(r.texture_size) * size_t(r.texture_size) * 3, 0);

    if (r.mode != TerrainPainter::Software) {
        int cells = 1 << (hf.k + 1);
        // This is cells divided by 384, rounded up. For example, 512 cells give (4 + 2) / 3 = 2
        // textures.
        r.low_per_side = (cells / 128 + 2) / 3;
        r.low_sizes.resize(size_t(r.low_per_side));
        for (int i = 0; i < r.low_per_side; ++i) {
            // Each side covers the cells left plus a 128-cell border, as a power of two capped at
            // 512. For example, 512 cells and i = 1 give 256.
            int need = cells - 384 * i + 128, side = 1;
            while (side < need && side < 512) side *= 2;
            r.low_sizes[size_t(i)] = side;
        }
        r.low_paint.assign(512 * 512 * 3, 0);
        r.low_textures.assign(size_t(r.low_per_side * r.low_per_side), 0);
        r.low_dirty.assign(r.low_textures.size(), 1);
        // The textures are allocated empty here and filled by rebuild_low_detail below.
        glGenTextures(GLsizei(r.low_textures.size()), r.low_textures.data());
        for (size_t index = 0; index < r.low_textures.size(); ++index) {
            int i = int(index) % r.low_per_side, j = int(index) / r.low_per_side;
            glBindTexture(GL_TEXTURE_2D, r.low_textures[index]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, r.low_sizes[size_t(i)], r.low_sizes[size_t(j)], 0, GL_RGB,
                         GL_UNSIGNED_BYTE, nullptr);
        }
    }
    for (int l = 0; l < kRingLevels; ++l)
        for (RingTile& tile : r.rings[l].tiles) create_piece_textures(r, tile, 64 >> l, (1530 - 255 * l) / 6);
    r.blocks_per_side = 1 << (hf.k - 6);
    r.blocks.assign(size_t(r.blocks_per_side * r.blocks_per_side), BaseBlock{});
    for (BaseBlock& block : r.blocks) create_piece_textures(r, block, 16, 0);
    // rebuild_low_detail stamps blocks, so the following line must run after it to leave every
    // block unpainted (−1).
    if (r.mode != TerrainPainter::Software) rebuild_low_detail(r, 0);
    // A stamp of −1 makes update_ground_textures paint every block in its first call.
    for (BaseBlock& block : r.blocks) block.stamp = -1;

    int nodes = terrain_node_count(hf.k);
    r.radius[0].assign(size_t(nodes), 0);
    r.radius[1].assign(size_t(nodes), 0);
    r.active.assign(size_t(nodes), 0);
    // With no budget, a whole refine pass runs now if the generations differ.
    advance_refine_pass(r, 0);
    restore_texture_binding();
    return true;
}

void free_terrain_rendering(TerrainRenderer& r) {
    // Calls made before any setup do nothing; afterwards the renderer goes back to its defaults.
    if (!r.hf) return;
    for (RingLevel& ring : r.rings)
        for (RingTile& tile : ring.tiles) delete_piece_textures(tile);
    for (BaseBlock& block : r.blocks) delete_piece_textures(block);
    if (!r.low_textures.empty()) glDeleteTextures(GLsizei(r.low_textures.size()), r.low_textures.data());
    if (r.framebuffer) glDeleteFramebuffersEXT(1, &r.framebuffer);
    r = TerrainRenderer{};
}

void terrain_frame_update(TerrainRenderer& r, int reshade_interval) {
    if (!r.hf) return;
    r.reshade_interval = reshade_interval;
    advance_refine_pass(r, kPassBudget);
    // One low-detail texture is rebuilt every reshade_interval + 1 calls. For example, interval 3
    // counts 0..3 and rebuilds on the fourth call.
    if (r.frame_count >= reshade_interval) {
        if (r.mode != TerrainPainter::Software) rebuild_low_detail(r, 1);
        r.frame_count = 0;
    } else {
        ++r.frame_count;
    }
    restore_texture_binding();
}

void terrain_full_update(TerrainRenderer& r) {
    if (!r.hf) return;
    advance_refine_pass(r, 0);
    if (r.mode != TerrainPainter::Software) rebuild_low_detail(r, 1);
    // This sentinel makes the next update_ground_textures place every ring afresh.
    r.camera_cell_x = -1000000;
    restore_texture_binding();
}

void set_terrain_camera(TerrainRenderer& r, const float position[3], const float view[3]) {
    for (int c = 0; c < 3; ++c) r.camera[c] = position[c], r.view[c] = view[c];
}

void update_ground_textures(TerrainRenderer& r) {
    if (!r.hf) return;
    pick_up_ruts(r);
    pick_up_decals(r);
    for (size_t index = 0; index < r.blocks.size(); ++index)
        if (r.blocks[index].stamp == -1) paint_block(r, int(index));

    // Move each ring's window with the camera; tiles that leave lend their textures to those
    // that enter.
    int cell_x = int(std::floor(r.camera[0] / r.hf->spacing)), cell_z = int(std::floor(r.camera[2] / r.hf->spacing));
    // When fresh, every tile goes to the spare list and is repainted.
    bool fresh = r.camera_cell_x < -999999;
    r.camera_cell_x = cell_x;
    r.camera_cell_z = cell_z;
    for (int l = 0; l < kRingLevels; ++l) {
        RingLevel& ring = r.rings[l];
        int ox = ring_origin(r.k, l, cell_x), oz = ring_origin(r.k, l, cell_z);
        // A window that has not moved keeps its tiles.
        if (!fresh && ox == ring.origin_x && oz == ring.origin_z) continue;
        RingTile moved[kRingTiles * kRingTiles];
        bool kept[kRingTiles * kRingTiles] = {};
        std::vector<RingTile> spare;
        for (int index = 0; index < kRingTiles * kRingTiles; ++index) {
            // The tile's slot relative to the new origin; tiles still inside the window keep their
            // texture and state.
            int tx = ring.origin_x + index % kRingTiles - ox, tz = ring.origin_z + index / kRingTiles - oz;
            if (!fresh && tx >= 0 && tz >= 0 && tx < kRingTiles && tz < kRingTiles) {
                moved[tz * kRingTiles + tx] = ring.tiles[index];
                kept[tz * kRingTiles + tx] = true;
            } else {
                spare.push_back(ring.tiles[index]);
            }
        }
        for (int index = 0; index < kRingTiles * kRingTiles; ++index)
            if (!kept[index]) {
                // Each old tile is either kept in a distinct slot or spare, so the spares exactly
                // match the empty slots.
                moved[index] = spare.back();
                // The reused texture holds another area, so the tile must be repainted.
                moved[index].ready = false;
                moved[index].pending = 0;
                spare.pop_back();
            }
        std::copy(std::begin(moved), std::end(moved), ring.tiles);
        ring.origin_x = ox;
        ring.origin_z = oz;
    }

    // Each level paints at most one unready tile per call, coarsest first, so coarse cover comes
    // before fine.
    for (int l = kRingLevels - 1; l >= std::max(r.settings.texture_reduction, 0); --l)
        for (int index = 0; index < kRingTiles * kRingTiles; ++index)
            if (!r.rings[l].tiles[index].ready) {
                paint_tile(r, l, index);
                break;
            }

    // The oldest stale piece.
    int oldest = 0, level = -1, which = -1;
    for (int l = std::max(r.settings.texture_reduction, 0); l < kRingLevels; ++l)
        for (int index = 0; index < kRingTiles * kRingTiles; ++index) {
            int p = r.rings[l].tiles[index].pending;
            if (p > 0 && (oldest == 0 || p < oldest)) oldest = p, level = l, which = index;
        }
    for (size_t index = 0; index < r.blocks.size(); ++index) {
        int p = r.blocks[index].stamp;
        if (p > 0 && (oldest == 0 || p < oldest)) oldest = p, level = kRingLevels, which = int(index);
    }
    if (level == kRingLevels)
        paint_block(r, which);
    else if (level >= 0)
        paint_tile(r, level, which);
    restore_texture_binding();
}

void terrain_mark_ground_dirty(TerrainRenderer& r, int x0, int z0, int x1, int z1) {
    if (!r.hf) return;
    // The Software painter has no low-detail textures, so its pieces are marked stale directly.
    // For GL painters the affected 384-cell textures are marked, and rebuilding them marks the
    // pieces.
    if (r.mode == TerrainPainter::Software) {
        stamp_pieces(r, x0, z0, x1, z1);
        return;
    }
    int last = r.low_per_side - 1;
    for (int j = std::clamp(z0 / 384, 0, last); j <= std::clamp(z1 / 384, 0, last); ++j)
        for (int i = std::clamp(x0 / 384, 0, last); i <= std::clamp(x1 / 384, 0, last); ++i)
            r.low_dirty[size_t(j * r.low_per_side + i)] = 1;
}

void restamp_all_pieces(TerrainRenderer& r) {
    // As in stamp_pieces, only fresh blocks and ready tiles are marked, and older stamps stay.
    for (BaseBlock& block : r.blocks)
        if (block.stamp == 0) block.stamp = r.frame_stamp;
    for (RingLevel& ring : r.rings)
        for (RingTile& tile : ring.tiles)
            if (tile.ready) stamp(tile.pending, r.frame_stamp);
}

void set_decals_shown(TerrainRenderer& r, bool shown) {
    if (r.show_decals == shown) return;
    r.show_decals = shown;
    // Every piece is repainted over time, with or without decals.
    restamp_all_pieces(r);
}

int reshades_pending(const TerrainRenderer& r) {
    return int(std::count(r.low_dirty.begin(), r.low_dirty.end(), uint8_t(1)));
}

int terrain_texture_age(const TerrainRenderer& r) {
    int oldest = 0;
    for (const RingLevel& ring : r.rings)
        for (const RingTile& tile : ring.tiles)
            if (tile.pending > 0 && (oldest == 0 || tile.pending < oldest)) oldest = tile.pending;
    for (const BaseBlock& block : r.blocks)
        if (block.stamp > 0 && (oldest == 0 || block.stamp < oldest)) oldest = block.stamp;
    // Frames since the oldest stale piece went stale; 0 when nothing is stale.
    return oldest ? r.frame_stamp - oldest : 0;
}
