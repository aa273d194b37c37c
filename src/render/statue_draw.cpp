/*
 * Loads statue models and maps, then draws the statue table in two passes, switching between
 * shader programs when they are in use and using fixed-function state otherwise. The lit pass
 * binds each statue's texture, and with shaders its normal and specular maps on units 1 and 2. It
 * turns viewer-facing statues and draws them. The environment pass then adds the sky texture, with
 * additive blending, over models flagged reflective. A local Units record skips repeated binds and
 * keeps the texture cache's unit-0 record in step. The state enabled here is disabled again at the
 * end.
 */
#include "render/statue_draw.h"

#include <epoxy/gl.h>

#include <cmath>

#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/textures.h"

// The radius is the largest distance of any vertex from the model's origin. Squares are compared
// first and the root is taken once; for example, (3, 4, 0) gives 25 and so a radius of 5. An
// incomplete trailing triple is skipped, and a model with no positions gets radius 0.
ModelRef load_statue_model(const std::string& name) {
    Model* model = get_model(name.c_str());
    if (!model) return ModelRef{};
    float radius2 = 0;
    for (const Mesh& mesh : model->meshes)
        for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
            const float* p = &mesh.positions[v];
            radius2 = std::max(radius2, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        }
    return ModelRef{model->id, std::sqrt(radius2)};
}

TextureId load_statue_companion_map(const std::string& name, const char* suffix) {
    return load_companion_map(name.c_str(), suffix);
}

void face_viewer(Statue& statue, const float camera[3], float lod_scale, float lod_bias) {
    // A turn distance of 0 means the statue never turns.
    if (statue.turn_distance == 0) return;
    const float dx = camera[0] - statue.x, dy = camera[1] - statue.y, dz = camera[2] - statue.z;
    const float reach = statue.turn_distance - lod_bias;
    // The test is written as a negation so that a NaN distance leaves the heading unchanged.
    if (!((dx * dx + dy * dy + dz * dz) * lod_scale * lod_scale > reach * reach)) return;
    const float h = std::sqrt(dx * dx + dz * dz);
    if (!(h > 0)) return;  // straight above: no heading to turn to
    // Local z points at the camera in the horizontal plane, and y stays world up. For example, dx
    // = 0, dz = 5 gives x = (1, 0, 0) and z = (0, 0, 1), the identity.
    const float x[3] = {dz / h, 0, -dx / h}, z[3] = {dx / h, 0, dz / h};
    for (int r = 0; r < 3; ++r) {
        statue.rotation[r][0] = x[r];
        statue.rotation[r][1] = r == 1 ? 1.0f : 0.0f;
        statue.rotation[r][2] = z[r];
    }
}

namespace {

// What is on texture units 0..2, bound behind the texture cache's back as the ground does.
struct Units {
    // ~0u marks a unit as unknown, so the first bind of any id, including 0, goes through.
    TextureId bound[3] = {~0u, ~0u, ~0u};
};

// Returns true only when the binding changed. Units 1 and 2 also switch 2D texturing on or off
// with the texture. Unit 0 is mirrored into texture_state so the cache stays accurate, and unit 0
// is left active for the callers.
bool bind_unit(Units& units, int unit, TextureId texture) {
    if (units.bound[unit] == texture) return false;
    units.bound[unit] = texture;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (unit > 0) {
        if (texture) glEnable(GL_TEXTURE_2D);
        else glDisable(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    if (unit == 0) texture_state.bound = texture;
    glActiveTexture(GL_TEXTURE0);
    return true;
}

// Does not touch Units; the caller marks these units unknown afterwards.
void clear_unit(int unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

bool in_reach(const Statue& statue, const float camera[3], int model_detail) {
    // Above detail 10 the statue is never culled by distance. At detail 3 the reach is 180 ft,
    // compared squared.
    if (model_detail > 10) return true;
    const float dx = camera[0] - statue.x, dy = camera[1] - statue.y, dz = camera[2] - statue.z;
    const float reach = 20.0f * float(model_detail) * float(model_detail);
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

void draw_one(Statue& statue, Model* model, const float camera[3], bool environment) {
    ModelPlace place;
    place.position[0] = statue.x;
    place.position[1] = statue.y;
    place.position[2] = statue.z;
    GLfloat m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            place.rotation[r * 3 + c] = statue.rotation[r][c];
            // The stored rotation is row by row; writing it transposed gives GL its column-major
            // matrix.
            m[c * 4 + r] = statue.rotation[r][c];  // GL's matrices are column by column
        }
    glPushMatrix();
    glTranslatef(statue.x, statue.y, statue.z);
    glMultMatrixf(m);
    // Under GL_COLOR_MATERIAL, white makes the ambient and diffuse material 1 in the lit pass.
    glColor4f(1, 1, 1, 1);
    if (environment)
        draw_model_env(model, camera, place, nullptr);
    else
        draw_model(model, camera, place, nullptr);
    glPopMatrix();
}

}  // namespace

StatueDrawStats draw_statues(StatueTable& statues, const float camera[3], int model_detail,
                             TextureId sky_environment) {
    StatueDrawStats stats;
    // Triangles are counted as the growth of the global counter over this call.
    const int triangles_before = model_state.drawn_triangles;
    const bool shaders = gl_state.shaders_in_use;
    const ModelSettings& settings = model_state.settings;
    Units units;

    // Lit pass.
    if (shaders) use_program(Lit);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bool any_environment = false;
    for (Statue& statue : statues.statues) {
        Model* model = find_model(statue.model.id);
        if (!model || statue.texture == 0 || !in_reach(statue, camera, model_detail)) continue;
        // The heading is only updated here, so the environment pass draws with the same rotation.
        face_viewer(statue, camera, settings.lod_scale, settings.lod_bias);
        if (bind_unit(units, 0, statue.texture)) {
            ++stats.texture_changes;
            ++texture_state.texture_binds;
        }
        if (shaders) {
            bind_unit(units, 1, statue.normal_map);
            bind_unit(units, 2, statue.specular_map);
            // A specular map takes precedence, so a statue that has one uses NormSpecLit whether
            // or not it has a normal map.
            use_program(statue.specular_map ? NormSpecLit : statue.normal_map ? NormLit : Lit);
        }
        draw_one(statue, model, camera, false);
        any_environment = any_environment || model->has_environment;
    }
    if (shaders) {
        clear_unit(2);
        clear_unit(1);
    }
    // Marking units 1 and 2 unknown forces the environment pass to rebind and to choose its
    // program again.
    units.bound[1] = units.bound[2] = ~0u;

    // Environment pass: reflective meshes add the sky.
    if (any_environment && settings.reflections) {
        if (shaders) use_program(Env);
        glDisable(GL_LIGHTING);
        // The sky's colour is added on top of the lit image.
        glBlendFunc(GL_ONE, GL_ONE);
        bind_unit(units, 0, sky_environment);
        for (Statue& statue : statues.statues) {
            Model* model = find_model(statue.model.id);
            if (!model || statue.texture == 0 || !model->has_environment ||
                !in_reach(statue, camera, model_detail))
                continue;
            // The program changes only when the unit-1 binding changes. The first reflective
            // statue always switches, because unit 1 was marked unknown.
            if (shaders && bind_unit(units, 1, statue.normal_map)) use_program(statue.normal_map ? NormEnv : Env);
            draw_one(statue, model, camera, true);
        }
        if (shaders) clear_unit(1);
    }
    // Restores the fixed program and disables every state the passes enabled.
    if (shaders) use_program(Fixed);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    stats.triangles = model_state.drawn_triangles - triangles_before;
    return stats;
}
