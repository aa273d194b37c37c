/*
 * Caches models by name and draws them in two passes. get_model loads a file once through
 * read_model, gives it an id and the current texture generation, compiles its static meshes into
 * display lists and attaches any lower-detail variants found in the file index. free_models pops
 * models from the back of the load-ordered vector until it meets one stamped 0 or with the current
 * generation. draw_model and draw_model_env each pick a level of detail from the camera distance,
 * then walk the meshes. The lit pass stops at the first environment mesh, and the environment pass
 * draws only environment meshes. Both hand the bone palette to the programs only when its count
 * changes, and without shader programs they skin meshes on the CPU first.
 */
#include "render/model_draw.h"

#include <epoxy/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "files/file_index.h"
#include "platform/log.h"
#include "render/gl_setup.h"
#include "render/textures.h"

// Shared by every function here: settings read on each draw, the load-ordered cache that
// free_models trims from the back, draw statistics and the next id to hand out.
ModelState model_state;

namespace {

// Sends one mesh's triangles: positions, normals and `uvs` on unit 0; for the shader programs
// also the tangents on unit 1 and, when skinned, the weights on unit 2 and bone indices on unit 3.
void submit_mesh(const Mesh& mesh, const float* uvs, bool shader_attributes) {
    // Weights and bone indices are sent only on the shader path; without programs, skin_mesh has
    // already rewritten the positions and normals themselves.
    const bool skin_attributes = shader_attributes && mesh.skinned();
    // Immediate mode sends every index in mesh.triangles as its own vertex, so a vertex shared by
    // several triangles is sent once for each of them.
    if (!model_state.settings.vertex_arrays) {
        glBegin(GL_TRIANGLES);
        for (uint32_t v : mesh.triangles) {
            // Every attribute of a vertex must be set before glVertex3fv, which emits the vertex
            // with the current values; that is why position comes last.
            if (shader_attributes) glMultiTexCoord3fv(GL_TEXTURE1, &mesh.tangents[v * 3]);
            if (skin_attributes) {
                glMultiTexCoord4fv(GL_TEXTURE2, &mesh.weights[v * 4]);
                glMultiTexCoord4iv(GL_TEXTURE3, &mesh.bones[v * 4]);
            }
            glTexCoord2fv(&uvs[v * 2]);
            glNormal3fv(&mesh.normals[v * 3]);
            glVertex3fv(&mesh.positions[v * 3]);
        }
        glEnd();
        return;
    }
    // The array path indexes all arrays through mesh.triangles in one glDrawElements call, so
    // every array must hold at least as many vertices as the largest index.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
    // The texture-coordinate enable and pointer apply to the client-active unit, so each unit is
    // selected first; unit 3 receives the integer bone indices as GL_INT coordinates.
    auto coordinates = [](GLenum unit, GLint size, GLenum type, const void* data) {
        glClientActiveTexture(unit);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(size, type, 0, data);
    };
    coordinates(GL_TEXTURE0, 2, GL_FLOAT, uvs);
    if (shader_attributes) coordinates(GL_TEXTURE1, 3, GL_FLOAT, mesh.tangents.data());
    if (skin_attributes) {
        coordinates(GL_TEXTURE2, 4, GL_FLOAT, mesh.weights.data());
        coordinates(GL_TEXTURE3, 4, GL_INT, mesh.bones.data());
    }
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.triangles.size()), GL_UNSIGNED_INT, mesh.triangles.data());
    // Disables exactly the units enabled above (1, 2 or 4) in reverse order, ending with
    // GL_TEXTURE0 client-active, so later client-array code starts from unit 0.
    const int units = skin_attributes ? 4 : shader_attributes ? 2 : 1;
    for (int unit = units - 1; unit >= 0; --unit) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Static meshes become display lists: every mesh while shader programs do the skinning and the
// environment mapping, otherwise the lit rigid ones.
void compile_display_lists(Model& model) {
    // The shader flag is read at load time, so lists carry tangents and skin data when programs
    // are in use; without programs, skinned meshes and meshes with negative shininess change on
    // each draw and stay out of lists.
    const bool shaders = gl_state.shaders_in_use;
    for (Mesh& mesh : model.meshes) {
        if (!shaders && (mesh.skinned() || mesh.shininess < 0.0f)) continue;
        // A zero from glGenLists leaves display_list at 0, and draw_mesh then submits the mesh
        // directly on each draw.
        mesh.display_list = glGenLists(1);
        if (!mesh.display_list) continue;
        glNewList(mesh.display_list, GL_COMPILE);
        submit_mesh(mesh, mesh.uvs.data(), shaders);
        glEndList();
    }
}

// Recurses through lower_detail so the variants' lists are deleted too; the Model objects
// themselves belong to their unique_ptrs.
void delete_display_lists(Model& model) {
    for (Mesh& mesh : model.meshes)
        if (mesh.display_list) glDeleteLists(mesh.display_list, 1);
    for (std::unique_ptr<Model>& lower : model.lower_detail) delete_display_lists(*lower);
}

// Every "_lodN" file beside the model in the data files.
void load_lower_detail(Model& model) {
    // Only names beginning with '@' get variants; the '@' is dropped to match the index entries,
    // and lower_detail_number puts it back on lod_name.
    if (model.name.empty() || model.name[0] != '@') return;
    const std::string base = model.name.substr(1);
    std::vector<std::string> loaded;
    // file_index() returns an array of names that ends at a null pointer.
    for (const char* const* entry = file_index(); *entry; ++entry) {
        float number = 0.0f;
        std::string lod_name;
        if (!lower_detail_number(base, *entry, number, lod_name)) continue;
        // A file and its compressed copy are one variant.
        if (std::any_of(loaded.begin(), loaded.end(),
                        [&](const std::string& n) { return strcasecmp(n.c_str(), lod_name.c_str()) == 0; }))
            continue;
        // Recorded before the read, so a variant that fails to load is not tried again through its
        // other copies.
        loaded.push_back(lod_name);
        std::unique_ptr<Model> lower = read_model(lod_name.c_str());
        if (!lower) continue;
        // Each variant gets its own display lists; add_lower_detail keeps the variants sorted by
        // threshold.
        compile_display_lists(*lower);
        add_lower_detail(model, std::move(lower), number);
    }
}

// The straight-line distance from the camera to the model's origin, used as the level-of-detail
// distance before scaling.
float distance_to(const float camera[3], const ModelPlace& place) {
    const float dx = place.position[0] - camera[0], dy = place.position[1] - camera[1],
                dz = place.position[2] - camera[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The palette the programs get for a mesh: its own skeleton's, else none (the rest pose).
int palette_for(const Mesh& mesh, const BonePalette* bones) {
    // Example: a mesh with bone_count 12 and a palette of 12 gets 12; a palette of 10, a null
    // palette or an unskinned mesh gets 0, which is the rest pose.
    return bones && mesh.skinned() && bones->count == mesh.bone_count ? bones->count : 0;
}

// handed starts at -1 for each draw, so the first mesh always sets the palette; a later mesh whose
// count equals the last one handed skips the call.
void hand_palette(int count, const BonePalette* bones, int& handed) {
    if (count == handed) return;
    handed = count;
    if (count > 0)
        set_bones(count, bones->centres, bones->translations, bones->rotations);
    else
        set_bones(0, nullptr, nullptr, nullptr);
}

// An unlit mesh shows its colour: the light's ambient becomes the colour and everything else
// black. The state it replaced comes back afterwards.
struct UnlitState {
    GLfloat light_ambient[4], scene_ambient[4], diffuse[4], specular[4], shininess;
};

// Saves the current values before overwriting them, so begin_unlit and end_unlit must pair around
// one draw. Diffuse keeps its alpha, which leaves the light's ambient term, now the mesh colour,
// as the only light on the surface.
UnlitState begin_unlit(const Mesh& mesh) {
    UnlitState saved;
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, saved.light_ambient);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, saved.scene_ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, saved.diffuse);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, saved.specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &saved.shininess);
    const GLfloat colour[4] = {mesh.colour[0], mesh.colour[1], mesh.colour[2], 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat diffuse[4] = {0.0f, 0.0f, 0.0f, saved.diffuse[3]};
    glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
    return saved;
}

void end_unlit(const UnlitState& saved) {
    glLightfv(GL_LIGHT0, GL_AMBIENT, saved.light_ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, saved.scene_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, saved.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, saved.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, saved.shininess);
}

// Statistics are counted whether the mesh comes from a list or is sent directly: vertex_count
// counts each vertex once, and triangles come from the index count.
void draw_mesh(const Mesh& mesh, const float* uvs) {
    if (mesh.display_list)
        glCallList(mesh.display_list);
    else
        submit_mesh(mesh, uvs, gl_state.shaders_in_use);
    model_state.drawn_vertices += mesh.vertex_count;
    model_state.drawn_triangles += int(mesh.triangles.size() / 3);
}

}  // namespace

// Tries the exact name first, then a case-insensitive match; either hit re-stamps the model with
// the current texture generation, so free_models keeps it for this track.
Model* get_model(const char* name) {
    for (const std::unique_ptr<Model>& model : model_state.models)
        if (model->name == name) {
            model->generation = texture_state.generation;
            return model.get();
        }
    for (const std::unique_ptr<Model>& model : model_state.models)
        if (strcasecmp(model->name.c_str(), name) == 0) {
            char message[1000];
            snprintf(message, sizeof message, "Warning: case mismatch on '%.900s'", name);
            print_message(message);
            model->generation = texture_state.generation;
            return model.get();
        }
    // Not cached yet. Ids start at 1 and only increase, so 0 never names a model and find_model
    // can treat it as none.
    std::unique_ptr<Model> model = read_model(name);
    if (!model) return nullptr;
    model->generation = texture_state.generation;
    model->id = model_state.next_id++;
    // The base model's lists are compiled before its variants are loaded; load_lower_detail
    // compiles the lists of each variant itself.
    compile_display_lists(*model);
    load_lower_detail(*model);
    model_state.models.push_back(std::move(model));
    return model_state.models.back().get();
}

Model* find_model(uint32_t id) {
    if (id == 0) return nullptr;
    for (const std::unique_ptr<Model>& model : model_state.models)
        if (model->id == id) return model.get();
    return nullptr;
}

// Pops from the back and stops at the first model stamped 0 or with the current generation; with
// `all`, every model goes and the vector also releases its storage.
void free_models(bool all) {
    std::vector<std::unique_ptr<Model>>& models = model_state.models;
    while (!models.empty()) {
        Model& model = *models.back();
        if (!all && (model.generation == 0 || model.generation == texture_state.generation)) break;
        if (model_state.settings.verbose) log_printf("deleting model %.900s\n", model.name.c_str());
        delete_display_lists(model);
        models.pop_back();
    }
    if (all) models.shrink_to_fit();
}

void draw_model(Model* model, const float camera[3], const ModelPlace& place, const BonePalette* bones) {
    if (!model) return;
    const ModelSettings& s = model_state.settings;
    Model* level = choose_level_of_detail(*model, distance_to(camera, place), s.lod_scale, s.lod_bias);
    const bool shaders = gl_state.shaders_in_use;
    int handed = -1;
    for (Mesh& mesh : level->meshes) {
        // Meshes after the first environment mesh are never drawn in this pass; read_model warns
        // about such files.
        if (mesh.environment()) break;
        const int count = palette_for(mesh, bones);
        hand_palette(count, bones, handed);
        // Without programs, the mesh's own arrays are rewritten. When palette_for gives 0, a
        // default palette is passed instead of the caller's.
        if (!shaders && mesh.skinned()) skin_mesh(mesh, count > 0 ? *bones : BonePalette{});
        // Shininess 0 or more: the specular colour is the mesh colour with k as alpha
        // (prepare_mesh sets k to 1 here), and the exponent is clamped, so 300 becomes 128.
        if (mesh.shininess >= 0.0f) {
            const GLfloat specular[4] = {mesh.colour[0], mesh.colour[1], mesh.colour[2], mesh.k};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(mesh.shininess, 0.125f, 128.0f));
            draw_mesh(mesh, mesh.uvs.data());
        } else if (mesh.shininess == kUnlitShininess) {
            const UnlitState saved = begin_unlit(mesh);
            draw_mesh(mesh, mesh.uvs.data());
            end_unlit(saved);
        } else {
            draw_mesh(mesh, mesh.uvs.data());
        }
    }
}

// Makes the same level-of-detail choice as draw_model, so both passes draw the same variant for a
// given camera.
void draw_model_env(Model* model, const float camera[3], const ModelPlace& place, const BonePalette* bones) {
    if (!model || !model->has_environment || !model_state.settings.reflections) return;
    const ModelSettings& s = model_state.settings;
    Model* level = choose_level_of_detail(*model, distance_to(camera, place), s.lod_scale, s.lod_bias);
    const bool shaders = gl_state.shaders_in_use;
    int handed = -1;
    for (Mesh& mesh : level->meshes) {
        if (!mesh.environment()) continue;
        const int count = palette_for(mesh, bones);
        hand_palette(count, bones, handed);
        // Without programs, the reflection coordinates come from the posed positions and normals,
        // so skinning must come first.
        if (!shaders) {
            if (mesh.skinned()) skin_mesh(mesh, count > 0 ? *bones : BonePalette{});
            compute_environment_uvs(mesh, place, camera);
        }
        // For meshes with negative shininess, k is the reflectivity: reflectivity 0.5 on colour
        // (1, 0.8, 0.6) gives (0.5, 0.4, 0.3).
        glColor4f(mesh.k * mesh.colour[0], mesh.k * mesh.colour[1], mesh.k * mesh.colour[2], 1.0f);
        // Shader programs work out the reflection themselves and get the ordinary uvs; otherwise
        // the env_uvs just computed are used.
        draw_mesh(mesh, shaders ? mesh.uvs.data() : mesh.env_uvs.data());
    }
}
