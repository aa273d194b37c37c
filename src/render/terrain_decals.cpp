// Decals painted into the ground textures: on the CPU from their pictures, or drawn as quads
// with their colour, normal or specular maps into the piece being painted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "render/gl_setup.h"
#include "render/terrain_internal.h"
#include "render/textures.h"

namespace {

// The picture beside a decal's texture: its name with the extension replaced by the suffix,
// as PNG, else as PPM.
GLuint companion(const std::string& name, const char* suffix) {
    // Without a dot the whole name is the stem. For example, "rock.png" with "_tnorm" tries
    // "rock_tnorm.png" and then "rock_tnorm.ppm"; a zero id from the first load counts as not
    // found.
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    GLuint id = load_texture((stem + suffix + ".png").c_str());
    return id ? id : load_texture((stem + suffix + ".ppm").c_str());
}

// Gives the pictures of one decal, looked up once and then cached on the renderer. The Software
// painter keeps only the in-memory image. The GL painters keep the colour texture, reusing the
// decal's own texture when it has one; with shader terrain they also keep the normal and specular
// companions.
const DecalPictures& pictures_of(TerrainRenderer& r, int index) {
    // Decals can be added after setup, so the cache grows to the table's size on demand. It is
    // only grown here, never shrunk.
    if (r.decal_pictures.size() < r.hf->decals.decals.size()) r.decal_pictures.resize(r.hf->decals.decals.size());
    DecalPictures& p = r.decal_pictures[size_t(index)];
    // A lookup that found nothing is also remembered, so a missing picture is not searched for
    // again on every paint.
    if (p.looked_up) return p;
    p.looked_up = true;
    const Decal& d = r.hf->decals.decals[size_t(index)];
    if (r.mode == TerrainPainter::Software) {
        // When the image fails to load, image stays empty, and paint_decals_software skips decals
        // with empty pixels.
        if (const MipChain* chain = load_image(d.texture_name.c_str())) p.image = *chain;
        return p;
    }
    p.colour = d.texture ? d.texture : load_texture(d.texture_name.c_str());
    if (r.shader_terrain) {
        p.normal = companion(d.texture_name, "_tnorm");
        p.specular = companion(d.texture_name, "_tspec");
    }
    return p;
}

// True only when the GL renderer string contains the named renderer. The static flag limits the
// log line to the first call that finds it.
bool decal_quads_cut() {
    static bool logged = false;
    if (gl_state.caps.renderer.find("ATI Radeon X1270") == std::string::npos) return false;
    if (!logged) log_printf("Working around ATI Radeon X1270 bug\n");
    logged = true;
    return true;
}

// World corner of a decal at picture coordinates (s, t).
void decal_corner(const Decal& d, float s, float t, float& x, float& z) {
    // a runs along the long side (size × aspect) and b along the short side, both centred on the
    // decal. For example, size 10, aspect 2, angle 0 (cos 1, sin 0), s = 1, t = 0.5 gives a = 10,
    // b = 0, so the corner lies at (d.x + 10, d.z).
    float a = (s - 0.5f) * d.size * d.aspect, b = (t - 0.5f) * d.size;
    x = d.x + a * d.cos_angle + b * d.sin_angle;
    z = d.z - a * d.sin_angle + b * d.cos_angle;
}

}  // namespace

// A decal whose rectangle spans several buckets is found once per bucket. Sorting and removing
// duplicates yields each index once, in ascending order, so later decals are painted over earlier
// ones.
void decals_over(const TerrainRenderer& r, float x0, float z0, float x1, float z1, std::vector<int>& out) {
    out.clear();
    const DecalTable& table = r.hf->decals;
    // With decals hidden or none in the table, out is left empty.
    if (!r.show_decals || table.decals.empty()) return;
    float extent = table.extent;
    int a0 = decal_bucket(x0, extent), a1 = decal_bucket(x1, extent);
    int c0 = decal_bucket(z0, extent), c1 = decal_bucket(z1, extent);
    for (int row = c0; row <= c1; ++row)
        for (int column = a0; column <= a1; ++column)
            for (int index : table.buckets[row * kDecalBucketsPerSide + column]) {
                // Bucket entries that point past the table are ignored.
                if (size_t(index) >= table.decals.size()) continue;
                DecalBounds b = decal_bounds(table.decals[size_t(index)]);
                // Buckets are coarse, so each candidate is tested against its own bounds.
                // Rectangles that only touch still count.
                if (b.x1 < x0 || b.x0 > x1 || b.z1 < z0 || b.z0 > z1) continue;
                out.push_back(index);
            }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void paint_decals_software(TerrainRenderer& r, uint8_t* pixels, int entry_x, int entry_z, int m) {
    const HeightField& hf = *r.hf;
    // per_pixel is tile-map entries per texture pixel. For example, m = 64 and T = 256 give 0.25.
    const float ds = hf.double_spacing, per_pixel = float(m) / float(r.texture_size);
    std::vector<int> list;
    decals_over(r, float(entry_x) * ds, float(entry_z) * ds, float(entry_x + m) * ds, float(entry_z + m) * ds, list);
    const int t = r.texture_size;
    for (int index : list) {
        const MipChain& image = pictures_of(r, index).image;
        if (image.pixels.empty()) continue;
        const Decal& d = hf.decals.decals[size_t(index)];
        // Non-positive or NaN sizes are skipped because their inverses are taken below.
        if (!(d.size > 0) || !(d.aspect > 0)) continue;
        // The mip level whose texels are no smaller than the piece's pixels along the decal.
        float pixels_along = d.size * d.aspect / ds / per_pixel;
        int level = 0, w = image.width, h = image.height;
        while (float(w) > pixels_along && w >= 2 && h >= 2) w /= 2, h /= 2, ++level;
        const uint8_t* source = image.pixels.data() + mip_level_offset(image, level);
        const int channels = image.channels;
        DecalBounds b = decal_bounds(d);
        // The decal's bounds are converted to piece pixels, rounded outward and clamped to 0..T-1.
        int px0 = std::max(0, int(std::floor((b.x0 / ds - float(entry_x)) / per_pixel)));
        int px1 = std::min(t - 1, int(std::ceil((b.x1 / ds - float(entry_x)) / per_pixel)));
        int py0 = std::max(0, int(std::floor((b.z0 / ds - float(entry_z)) / per_pixel)));
        int py1 = std::min(t - 1, int(std::ceil((b.z1 / ds - float(entry_z)) / per_pixel)));
        const float inv_long = 1.0f / (d.size * d.aspect), inv_short = 1.0f / d.size;
        for (int py = py0; py <= py1; ++py) {
            // dz and dx measure from the decal's centre to the centre of this pixel, in world
            // units.
            float dz = (float(entry_z) + (float(py) + 0.5f) * per_pixel) * ds - d.z;
            for (int px = px0; px <= px1; ++px) {
                float dx = (float(entry_x) + (float(px) + 0.5f) * per_pixel) * ds - d.x;
                // This inverts decal_corner's rotation: s runs along the long side and u along the
                // short side, each spanning 0..1 across the picture.
                float s = (dx * d.cos_angle - dz * d.sin_angle) * inv_long + 0.5f;
                float u = (dx * d.sin_angle + dz * d.cos_angle) * inv_short + 0.5f;
                // Pixels outside the picture are skipped; NaN coordinates also fail this test.
                if (!(s >= 0 && s < 1 && u >= 0 && u < 1)) continue;
                // The texel is the nearest one. The min keeps s just under 1 from indexing past
                // the row.
                int sx = std::min(int(s * float(w)), w - 1), sy = std::min(int(u * float(h)), h - 1);
                const uint8_t* texel = source + (size_t(sy) * size_t(w) + size_t(sx)) * size_t(channels);
                // Alpha comes from the fourth channel of RGBA or the second of grey-alpha;
                // pictures without alpha are opaque.
                int alpha = channels == 4 ? texel[3] : channels == 2 ? texel[1] : 255;
                uint8_t* out = pixels + (size_t(py) * size_t(t) + size_t(px)) * 3;
                for (int c = 0; c < 3; ++c) {
                    int colour = texel[channels >= 3 ? c : 0];
                    // Rounded blend. For example, colour 200 at alpha 128 over 100 gives (25600 +
                    // 12700 + 127) / 255 = 150.
                    out[c] = uint8_t((colour * alpha + out[c] * (255 - alpha) + 127) / 255);
                }
            }
        }
        // The counter goes up for each decal that reaches this point, even one that covered no
        // pixel.
        ++r.decals_painted;
    }
}

void draw_decals_gl(TerrainRenderer& r, DecalMap map, int entry_x, int entry_z, int m) {
    const HeightField& hf = *r.hf;
    const float ds = hf.double_spacing;
    std::vector<int> list;
    decals_over(r, float(entry_x) * ds, float(entry_z) * ds, float(entry_x + m) * ds, float(entry_z + m) * ds, list);
    // With no decals, the blend state is left untouched.
    if (list.empty()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int index : list) {
        const DecalPictures& p = pictures_of(r, index);
        // Normal and specular textures are 0 without shader terrain, so those maps draw nothing.
        GLuint texture = map == DecalMap::Colour ? p.colour : map == DecalMap::Normal ? p.normal : p.specular;
        if (!texture) continue;
        const Decal& d = hf.decals.decals[size_t(index)];
        glBindTexture(GL_TEXTURE_2D, texture);
        // One driver draws large quads wrongly: there a decal is cut into P x P pieces of at
        // most 256 units.
        int pieces = 1;
        // Example: size 600 first gives 2 pieces (300 units each, still over 256), then 4 pieces
        // of 150, so the decal is drawn as 4 × 4 quads.
        if (d.size > 256 && decal_quads_cut()) {
            pieces = 2;
            while (d.size / float(pieces) > 256) pieces *= 2;
        }
        glBegin(GL_QUADS);
        static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float step = 1.0f / float(pieces);
        for (int pj = 0; pj < pieces; ++pj)
            for (int pi = 0; pi < pieces; ++pi)
                for (const auto& c : corners) {
                    float s = (float(pi) + c[0]) * step, t = (float(pj) + c[1]) * step, x, z;
                    decal_corner(d, s, t, x, z);
                    glTexCoord2f(s, t);
                    // Entry entry_x maps to -1 and entry_x + m to 1, filling the piece's view.
                    glVertex3f(-1 + (x / ds - float(entry_x)) * 2 / float(m),
                               -1 + (z / ds - float(entry_z)) * 2 / float(m), -1);
                }
        glEnd();
        // The count rises only in the colour pass, so each decal counts once per piece.
        if (map == DecalMap::Colour) ++r.decals_painted;
    }
    glDisable(GL_BLEND);
}
