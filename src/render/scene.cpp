#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/statue_draw.h"
#include "render/terrain_renderer.h"
#include "render/textures.h"

ScreenTangents projection_tangents(int width, int height, float fov) {
    const double h = double(fov) * kPi / 360;
    const double w = std::max(1, width), v = std::max(1, height);
    ScreenTangents t;
    if (w / v > 4.0 / 3.0) {
        t.ty = float(std::tan(h) * 0.75);
        t.tx = float(double(t.ty) * w / v);
    } else {
        t.tx = float(std::tan(h));
        t.ty = float(double(t.tx) * v / w);
    }
    return t;
}

void set_projection(Scene& scene, int width, int height, float fov, float near_plane, float far_plane) {
    scene.viewport.width = width;
    scene.viewport.height = height;
    scene.viewport.tangents = projection_tangents(width, height, fov);
    const ScreenTangents& t = scene.viewport.tangents;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-t.tx * near_plane, t.tx * near_plane, -t.ty * near_plane, t.ty * near_plane, near_plane,
              far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float ghost_fade_weight(float distance, float fade_distance) {
    const float half = fade_distance / 2;
    if (!(fade_distance - half > 0)) return distance > 0 ? 1.0f : 0.0f;
    return clamp01((distance - half) / (fade_distance - half));
}

namespace {

constexpr float kLo = 1.0f / 128, kHi = 127.0f / 128;

// The five faces of the sky box: texture coordinates run (lo, lo), (lo, hi), (hi, hi), (hi, lo)
// over the corners in order.
constexpr float kSkyCorners[kSkyFaces][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};
constexpr float kSkyTexture[4][2] = {{kLo, kLo}, {kLo, kHi}, {kHi, kHi}, {kHi, kLo}};

void count_bind(Scene& scene, GLuint texture) {
    bind_texture(texture);
    ++scene.stats.texture_changes;
}

void draw_sky(Scene& scene, const LightingSettings& lighting) {
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    for (int f = 0; f < kSkyFaces; ++f) {
        count_bind(scene, lighting.sky[size_t(f)]);
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; ++c) {
            glTexCoord2fv(kSkyTexture[c]);
            glVertex3fv(kSkyCorners[f][c]);
        }
        glEnd();
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
}

void set_up_light(const LightingSettings& l) {
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

void set_fog(const LightingSettings& l) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density);
    glFogfv(GL_FOG_COLOR, l.fog_colour);
    glEnable(GL_FOG);
}

// One rider in the current pass; the polygons his models drew count as model polygons.
void draw_scene_rider(Scene& scene, const SceneInput& input, const SceneRider& rider, RiderDrawMode mode,
                      float alpha, const Camera& camera) {
    if (!rider.look) return;
    RiderDrawContext context;
    for (int c = 0; c < 3; ++c) context.camera[c] = camera.position[c];
    context.sky_env = input.lighting ? input.lighting->sky_env : 0;
    context.alpha = alpha;
    const int before = model_state.drawn_triangles;
    draw_rider(rider.figure, *rider.look, mode, context);
    scene.stats.model_polygons += model_state.drawn_triangles - before;
}

// The fade weight of every rider: 1 draws in the first pass, below 1 in the faded pass, and a
// negative weight is a hidden rider.
std::vector<float> rider_weights(const SceneInput& input) {
    const std::vector<SceneRider>& riders = *input.riders;
    std::vector<float> weights(riders.size(), 1.0f);
    // The player the ghosts fade around: the lowest slot ridden from here.
    const SceneRider* reference = nullptr;
    for (const SceneRider& r : riders)
        if (r.human && (!reference || r.slot < reference->slot))
            reference = &r;
    for (size_t i = 0; i < riders.size(); ++i) {
        const SceneRider& r = riders[i];
        if (reference && !input.online && r.ghost)
            weights[i] = ghost_fade_weight(float(length(reference->figure.bodies[0].position - r.figure.bodies[0].position)),
                                           input.ghost_fade_distance);
        else if (r.hidden)
            weights[i] = -1;
    }
    return weights;
}

void begin_lit_pass() {
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
}

void end_lit_pass() {
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_BLEND);
}

RiderDrawMode draw_mode(const SceneInput& input, const Camera& camera, const SceneRider& rider) {
    if (rider.slot != camera.first_person_slot) return RiderDrawMode::ThirdPerson;
    return input.hide_first_person_rider ? RiderDrawMode::FirstPersonNoBody : RiderDrawMode::FirstPersonBody;
}

// The light's place on the screen, whether the light itself is there (bright and not behind
// anything), and the fade towards the screen's edges.
void place_flare(Flare& flare, const Camera& camera, const Viewport& viewport, const LightingSettings& l) {
    flare.visibility = 0;
    float v[3] = {flare.position[0], flare.position[1], flare.position[2]};
    if (flare.kind == FlareKind::Point)
        for (int c = 0; c < 3; ++c) v[c] -= camera.position[c];
    const float* m = camera.matrix;
    float e[3];
    for (int c = 0; c < 3; ++c) e[c] = v[0] * m[0 * 3 + c] + v[1] * m[1 * 3 + c] + v[2] * m[2 * 3 + c];
    const float tx = viewport.tangents.tx, ty = viewport.tangents.ty;
    if (!(-e[2] * tx >= std::fabs(e[0]) && -e[2] * ty >= std::fabs(e[1]) && e[2] < 0)) return;
    const float sx = e[0] / -e[2], sy = e[1] / -e[2];
    flare.screen_x = sx;
    flare.screen_y = sy;
    const int column = int(clamp01((sx + tx) / (2 * tx)) * float(viewport.width));
    const int row = int(clamp01((sy + ty) / (2 * ty)) * float(viewport.height));
    if (column < 0 || column >= viewport.width || row < 0 || row >= viewport.height) return;
    GLubyte rgb[3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(column, row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (rgb[0] < 224 || rgb[1] < 224 || rgb[2] < 224) return;
    GLfloat zb = 1;
    glReadPixels(column, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &zb);
    const float n = l.near_plane, f = l.far_plane;
    const float depth = (n * f / (f - zb * (f - n)) - n) / (f - n);
    const float needed = flare.kind == FlareKind::Vector ? 0.4f : clamp01((-e[2] - 0.25f) * 0.00020001f);
    if (!(depth >= needed)) return;
    const float margin = std::min(tx, ty) / 32;
    auto fade = [&](float s, float t) {
        if (s >= -t + margin && s <= t - margin) return 1.0f;
        return s < 0 ? clamp01((s + t) / margin) : clamp01((t - s) / margin);
    };
    flare.visibility = std::min(fade(sx, tx), fade(sy, ty));
}

// Every learned line as a white strip through its samples, fading out with distance from the
// camera so that the lines near the eye stand out.
void draw_learned_lines(const LineStore& store, const float camera[3]) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const SectionLines& section : store.sections)
        for (const Line& line : section) {
            if (line.samples.empty()) continue;
            glBegin(GL_LINE_STRIP);
            for (const LineSample& p : line.samples) {
                const float dx = p.x - camera[0], dy = p.y - camera[1], dz = p.z - camera[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                glColor4f(1, 1, 1, std::clamp(1 - 0.001f * d2, 0.0625f, 1.0f));
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void draw_flares(Scene& scene, LightingSettings& lighting, const Camera& camera) {
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    for (Flare& flare : lighting.flares) place_flare(flare, camera, scene.viewport, lighting);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (const Flare& flare : lighting.flares) {
        if (flare.visibility == 0) continue;
        const float sx = flare.screen_x, sy = flare.screen_y;
        for (const FlareElement& e : flare.elements) {
            count_bind(scene, e.texture);
            const float x = e.p * sy + e.q * sx, y = -e.p * sx + e.q * sy, s = e.size;
            glColor4f(flare.visibility * e.colour[0], flare.visibility * e.colour[1],
                      flare.visibility * e.colour[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(x - s, y + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(x - s, y - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(x + s, y - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(x + s, y + s, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

}  // namespace

void draw_scene(Scene& scene, const SceneInput& input, const Camera& camera) {
    static const LightingSettings kDefaultLighting;
    const LightingSettings& lighting = input.lighting ? *input.lighting : kDefaultLighting;
    // 1. Counters, and the clock of animated textures.
    scene.stats = SceneStats{};
    const int programs_before = gl_state.program_changes;
    update_animations(input.tic);
    // 2. Where the sound is heard from, and where the ground is seen from.
    std::memcpy(scene.listener.position, camera.position, sizeof camera.position);
    std::memcpy(scene.listener.matrix, camera.matrix, sizeof camera.matrix);
    const float* m = camera.matrix;
    if (input.terrain) {
        const float view[3] = {-m[2], -m[5], -m[8]};
        set_terrain_camera(*input.terrain, camera.position, view);
        // 3. The ground's texture update paints in the frame buffer with some painters: before
        // the frame is cleared.
        update_ground_textures(*input.terrain);
    }
    // 4. Projection.
    set_projection(scene, scene.viewport.width, scene.viewport.height, camera.fov, lighting.near_plane,
                   lighting.far_plane);
    // 5. World to camera: the transpose of the camera matrix.
    const GLfloat view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    if (gl_state.shaders_in_use) set_envmat(m);
    // 6. The sky box, or with flat shading the clear colour.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    if (input.flat_shading || !input.lighting) {
        glClearColor(input.clear_colour[0], input.clear_colour[1], input.clear_colour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky(scene, lighting);
    }
    // 7. Fog.
    const bool fog = lighting.fog_density > 0;
    if (fog) set_fog(lighting);
    else glFogf(GL_FOG_DENSITY, 0);  // the shader programs fog by the density whether or not fog is on
    // 8. The world around the eye, the sun, and the ground.
    glTranslatef(-camera.position[0], -camera.position[1], -camera.position[2]);
    set_up_light(lighting);
    if (input.terrain) {
        draw_terrain(*input.terrain);
        scene.stats.ground_polygons = input.terrain->polygons;
    }
    // 9. Everything else hides behind what is nearer; cut-out texels are dropped.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    // Models are closed and wound counter-clockwise seen from outside, so their back faces never
    // show: skipping them halves what the rasteriser fills for riders and statues.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // 10. Riders at full strength.
    std::vector<float> weights;
    if (input.riders) {
        weights = rider_weights(input);
        begin_lit_pass();
        for (size_t i = 0; i < input.riders->size(); ++i)
            if (weights[i] >= 1)
                draw_scene_rider(scene, input, (*input.riders)[i], draw_mode(input, camera, (*input.riders)[i]), 1,
                                 camera);
        end_lit_pass();
    }
    // 11. Statues.
    if (input.statues) {
        const StatueDrawStats drawn = draw_statues(*input.statues, camera.position, input.model_detail,
                                                   lighting.sky_env);
        scene.stats.texture_changes += drawn.texture_changes;
        scene.stats.model_polygons += drawn.triangles;
    }
    // 12. Billboards, without the alpha test.
    glDisable(GL_ALPHA_TEST);
    if (input.billboards) {
        draw_billboards(scene.billboard_pass, *input.billboards, camera.position, camera.matrix,
                        input.billboard_lookahead);
        scene.stats.billboards = scene.billboard_pass.drawn;
        scene.stats.texture_changes += scene.billboard_pass.texture_changes;
    }
    // 13. Ghosts near the player, faded; they write no depth so they never hide each other.
    if (input.riders) {
        begin_lit_pass();
        glDepthMask(GL_FALSE);
        for (size_t i = 0; i < input.riders->size(); ++i)
            if (weights[i] >= 0 && weights[i] < 1)
                draw_scene_rider(scene, input, (*input.riders)[i], draw_mode(input, camera, (*input.riders)[i]),
                                 weights[i], camera);
        glDepthMask(GL_TRUE);
        end_lit_pass();
    }
    // 14.
    glDisable(GL_CULL_FACE);
    if (gl_state.shaders_in_use) use_program(Fixed);
    // 15. The computer riders' lines, for tuning them.
    if (input.debug_level == 2 && input.learned_lines) draw_learned_lines(*input.learned_lines, camera.position);
    // 16. Fog off.
    if (fog) glDisable(GL_FOG);
    // 17. The contact log's labels, over everything in the world.
    if (!scene.log_labels.labels.empty()) draw_log_labels(scene.log_labels, camera.position, camera.matrix);
    // 18. Lens flares over everything.
    if (input.lens_flares && input.lighting && !lighting.flares.empty())
        draw_flares(scene, *input.lighting, camera);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_DEPTH_TEST);
    scene.stats.program_changes = gl_state.program_changes - programs_before;
}

void free_scene(Scene& scene) { scene = Scene{}; }
