// Getting meshes ready to draw: influences, degenerate triangles, tangents, skinning, environment
// coordinates, and the lower-detail chain.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/math.h"
#include "files/stream.h"
#include "render/models.h"

namespace {

// A triangle whose doubled area squared is below this has no direction to light or map.
const double kMinCrossSquared = std::ldexp(1.0, -80);
// Texture coordinates this close to collinear give no tangent.
const double kMinDeterminant = std::ldexp(1.0, -20);

// Reads vertex i as three consecutive floats; the caller keeps i below the vertex count.
Vec3 at3(const std::vector<float>& v, uint32_t i) { return {v[i * 3], v[i * 3 + 1], v[i * 3 + 2]}; }

void put3(std::vector<float>& v, size_t i, Vec3 a) {
    v[i * 3] = float(a.x);
    v[i * 3 + 1] = float(a.y);
    v[i * 3 + 2] = float(a.z);
}

// R v with R given as three columns.
Vec3 rotate_columns(const float* r, Vec3 v) {
    // Columns are stored consecutively (r[0..2] is the first column); skin_mesh uses this form for
    // palette rotations, and compute_environment_uvs uses the row form for a place's rotation.
    return {r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
            r[2] * v.x + r[5] * v.y + r[8] * v.z};
}

// R v with R given as three rows.
Vec3 rotate_rows(const float* r, Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

bool ends_with_nocase(const std::string& text, size_t from, const std::string& tail) {
    // The tail must run exactly to the end of the text: for "a_lod2.jm.gz", the tail ".jm" fails
    // and ".jm.gz" matches.
    return text.size() - from == tail.size() && strncasecmp(text.c_str() + from, tail.c_str(), tail.size()) == 0;
}

}  // namespace

// Keeps the four largest positive weights, then scales them to sum to 1. Example: 0.5, 0.3, 0.1,
// 0.05, 0.2 keeps 0.5, 0.3, 0.1 and 0.2 (sum 1.1), giving about 0.45, 0.27, 0.09 and 0.18. With no
// positive weight, every slot becomes 0.25 on bone 0. Returns true when more than four weights
// were positive.
bool strongest_influences(const float* weights, int count, float out_weights[4], int32_t out_bones[4]) {
    for (int i = 0; i < 4; ++i) {
        out_weights[i] = 0.0f;
        out_bones[i] = 0;
    }
    int positive = 0;
    for (int b = 0; b < count; ++b) {
        // Written as !(w > 0) so that NaN weights are skipped along with zero and negative ones.
        if (!(weights[b] > 0.0f)) continue;
        ++positive;
        int slot = 0;
        for (int i = 1; i < 4; ++i)
            if (out_weights[i] < out_weights[slot]) slot = i;
        // A fifth influence replaces the weakest only when it is stronger.
        if (weights[b] > out_weights[slot]) {
            out_weights[slot] = weights[b];
            out_bones[slot] = b;
        }
    }
    const float sum = out_weights[0] + out_weights[1] + out_weights[2] + out_weights[3];
    for (int i = 0; i < 4; ++i) out_weights[i] = sum > 0.0f ? out_weights[i] / sum : 0.25f;
    return positive > 4;
}

// Adds one tangent per triangle to each of its three vertices, then normalises each sum; a vertex
// that no triangle touches gets (1, 0, 0).
void compute_tangents(Mesh& mesh) {
    const size_t n = size_t(mesh.vertex_count);
    std::vector<Vec3> sums(n);
    for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        const uint32_t a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
        const Vec3 p0 = at3(mesh.positions, a), e1 = at3(mesh.positions, b) - p0, e2 = at3(mesh.positions, c) - p0;
        const double u0 = mesh.uvs[a * 2], v0 = mesh.uvs[a * 2 + 1];
        const double du1 = mesh.uvs[b * 2] - u0, dv1 = mesh.uvs[b * 2 + 1] - v0;
        const double du2 = mesh.uvs[c * 2] - u0, dv2 = mesh.uvs[c * 2 + 1] - v0;
        // det is the signed area of the triangle in uv space; dividing by it gives the model-space
        // direction in which u increases.
        const double det = du1 * dv2 - du2 * dv1;
        Vec3 t;
        if (std::fabs(det) >= kMinDeterminant) {
            t = (e1 * dv2 - e2 * dv1) * (1.0 / det);
            const Vec3 bitangent = (e2 * du1 - e1 * du2) * (1.0 / det);
            // Flips the tangent when the uv mapping is mirrored relative to the triangle's
            // winding, so the tangent and bitangent keep the handedness of the face normal.
            if (!(dot(cross(t, bitangent), cross(e1, e2)) > 0.0)) t = -t;
        } else {
            // No usable mapping: a token tangent along the longer edge, too short to outweigh the
            // tangents of properly mapped neighbours.
            const Vec3 longer = dot(e1, e1) >= dot(e2, e2) ? e1 : e2;
            t = normalize_or(longer, {1, 0, 0}) * kMinDeterminant;
        }
        sums[a] += t;
        sums[b] += t;
        sums[c] += t;
    }
    mesh.tangents.assign(n * 3, 0.0f);
    for (size_t v = 0; v < n; ++v) {
        const double len = length(sums[v]);
        put3(mesh.tangents, v, len > 0.0 && std::isfinite(len) ? sums[v] * (1.0 / len) : Vec3{1, 0, 0});
    }
    // A skinned mesh keeps the unposed tangents, so skin_mesh can pose them again on each draw.
    if (mesh.skinned()) mesh.rest_tangents = mesh.tangents;
}

// Copies the material and the complete vertices, flips v to 1 - v, cuts bone weights down to four
// per vertex, and keeps only triangles with in-range indices and nonzero area, counting the others
// in report.
Mesh prepare_mesh(const ModelFileMesh& in, int bone_count, MeshPreparation& report) {
    report = MeshPreparation{};
    Mesh mesh;
    mesh.shininess = in.shininess;
    mesh.reflectivity = in.reflectivity;
    std::copy_n(in.colour, 3, mesh.colour);
    // k is 1 for lit meshes and the reflectivity for meshes with negative shininess; the draw
    // passes use it as specular alpha and as the colour scale.
    mesh.k = in.shininess >= 0.0f ? 1.0f : in.reflectivity;
    // The vertex count is the shortest of the three arrays: 10 positions, 9 normals and 10 uvs
    // give 9.
    const int n = int(std::min({in.positions.size() / 3, in.normals.size() / 3, in.uvs.size() / 2}));
    mesh.vertex_count = n;
    mesh.positions.assign(in.positions.begin(), in.positions.begin() + n * 3);
    mesh.normals.assign(in.normals.begin(), in.normals.begin() + n * 3);
    mesh.uvs.resize(size_t(n) * 2);
    for (int v = 0; v < n; ++v) {
        mesh.uvs[size_t(v) * 2] = in.uvs[size_t(v) * 2];
        mesh.uvs[size_t(v) * 2 + 1] = 1.0f - in.uvs[size_t(v) * 2 + 1];
    }
    // Skinning needs a bone count within limits and weights for every vertex; otherwise bone_count
    // keeps its default and no weights or rest copies are made.
    if (bone_count > 0 && bone_count <= kMaxModelBones && in.weights.size() >= size_t(n) * size_t(bone_count)) {
        mesh.bone_count = bone_count;
        mesh.weights.resize(size_t(n) * 4);
        mesh.bones.resize(size_t(n) * 4);
        for (int v = 0; v < n; ++v)
            if (strongest_influences(&in.weights[size_t(v) * size_t(bone_count)], bone_count,
                                     &mesh.weights[size_t(v) * 4], &mesh.bones[size_t(v) * 4]))
                report.too_many_influences = true;
        // The rest copies are the sources skin_mesh reads from, since posing overwrites positions
        // and normals.
        mesh.rest_positions = mesh.positions;
        mesh.rest_normals = mesh.normals;
    }
    for (size_t i = 0; i + 2 < in.triangles.size(); i += 3) {
        const int32_t* t = &in.triangles[i];
        bool inside = true;
        // An index outside 0 to n-1 marks the triangle as degenerate, just like zero area does;
        // checking the range first keeps at3 within bounds.
        for (int k = 0; k < 3; ++k) inside = inside && t[k] >= 0 && t[k] < n;
        if (inside) {
            const Vec3 p0 = at3(mesh.positions, uint32_t(t[0]));
            const Vec3 c = cross(at3(mesh.positions, uint32_t(t[1])) - p0, at3(mesh.positions, uint32_t(t[2])) - p0);
            inside = dot(c, c) >= kMinCrossSquared;
        }
        if (!inside) {
            ++report.degenerate_triangles;
            continue;
        }
        mesh.triangles.insert(mesh.triangles.end(), {uint32_t(t[0]), uint32_t(t[1]), uint32_t(t[2])});
    }
    // Tangents are computed from the final triangle list, so they come after the filtering.
    compute_tangents(mesh);
    return mesh;
}

// Linear blend skinning: each rest position is moved relative to the bone's centre, rotated and
// offset by the bone's translation, then weighted over the four influences. Normals and tangents
// are rotated, then renormalised, falling back to their rest direction if the blend comes to zero
// length.
void skin_mesh(Mesh& mesh, const BonePalette& palette) {
    if (!mesh.skinned()) return;
    if (palette.count != mesh.bone_count) {
        // A palette for another skeleton: the rest pose, as the shader path draws it.
        mesh.positions = mesh.rest_positions;
        mesh.normals = mesh.rest_normals;
        mesh.tangents = mesh.rest_tangents;
        return;
    }
    for (size_t v = 0; v < size_t(mesh.vertex_count); ++v) {
        Vec3 p, nrm, tan;
        const Vec3 rp = at3(mesh.rest_positions, uint32_t(v)), rn = at3(mesh.rest_normals, uint32_t(v)),
                   rt = at3(mesh.rest_tangents, uint32_t(v));
        for (int i = 0; i < 4; ++i) {
            const double w = mesh.weights[v * 4 + size_t(i)];
            const int b = mesh.bones[v * 4 + size_t(i)];
            // Zero or NaN weights and bone indices outside the palette contribute nothing.
            if (!(w > 0.0) || b < 0 || b >= palette.count) continue;
            const float* r = &palette.rotations[b * 9];
            p += w * (rotate_columns(r, rp - to_vec3(&palette.centres[b * 3])) + to_vec3(&palette.translations[b * 3]));
            nrm += w * rotate_columns(r, rn);
            tan += w * rotate_columns(r, rt);
        }
        put3(mesh.positions, v, p);
        put3(mesh.normals, v, normalize_or(nrm, rn));
        put3(mesh.tangents, v, normalize_or(tan, rt));
    }
}

// For each vertex, the view ray is reflected about the world-space normal, and the reflected
// direction is mapped to a point on a round map centred at (0.5, 0.5).
void compute_environment_uvs(Mesh& mesh, const ModelPlace& place, const float camera[3]) {
    const size_t n = size_t(mesh.vertex_count);
    mesh.env_uvs.resize(n * 2);
    const Vec3 eye = to_vec3(camera), origin = to_vec3(place.position);
    for (size_t v = 0; v < n; ++v) {
        const Vec3 world = rotate_rows(place.rotation, at3(mesh.positions, uint32_t(v))) + origin;
        const Vec3 normal = normalize_or(rotate_rows(place.rotation, at3(mesh.normals, uint32_t(v))), {0, 1, 0});
        const Vec3 view = world - eye;
        const Vec3 r = normalize_or(view - normal * (2.0 * dot(normal, view)), {0, 1, 0});
        const double flat = std::sqrt(r.x * r.x + r.z * r.z);
        const double angle = std::acos(std::clamp(r.y, -1.0, 1.0)) * 0.15915494309189535;
        // The horizontal direction of the reflection (s, t) gives the direction from the map
        // centre, and the scaled angle from straight up gives the distance out.
        const double s = flat > 0.0 ? r.x / flat : 0.0, t = flat > 0.0 ? r.z / flat : 0.0;
        mesh.env_uvs[v * 2] = float(s * angle + 0.5);
        mesh.env_uvs[v * 2 + 1] = float(t * angle + 0.5);
    }
}

// Returns null when the file does not open or has no readable mesh; the file's bone count applies
// to every mesh. Warnings are printed but do not stop the load.
std::unique_ptr<Model> read_model(const char* name) {
    UniqueStream stream(stream_open(name, "rb"));
    if (!stream) return nullptr;
    ModelFile file;
    if (!read_model_file(stream.get(), name, file)) return nullptr;
    auto model = std::make_unique<Model>();
    model->name = name;
    int degenerate = 0;
    bool environment_seen = false, hidden = false;
    for (const ModelFileMesh& in : file.meshes) {
        MeshPreparation report;
        model->meshes.push_back(prepare_mesh(in, file.bone_count, report));
        if (report.too_many_influences) {
            char message[1000];
            snprintf(message, sizeof message, "Warning: vertex with more than 4 bone influences in '%.900s'", name);
            print_message(message);
        }
        degenerate += report.degenerate_triangles;
        // Meshes after an environment mesh are kept, but the lit pass stops before them; hence the
        // warning below.
        if (model->meshes.back().environment()) {
            environment_seen = model->has_environment = true;
        } else if (environment_seen) {
            hidden = true;
        }
    }
    if (degenerate > 0) {
        char message[200];
        snprintf(message, sizeof message, "%d degenerate triangles deleted in %.100s", degenerate, name);
        print_message(message);
    }
    if (hidden) {
        char message[1000];
        snprintf(message, sizeof message,
                 "Warning: meshes after an environment mesh in '%.900s' are not drawn", name);
        print_message(message);
    }
    return model;
}

// Example: base "cars/bike.jm" and file "cars/bike_lod2.5.jm.gz" give number 2.5 and lod_name
// "@cars/bike_lod2.5.jm". The number may have a sign and a fraction, and letter case is ignored.
bool lower_detail_number(const std::string& base, const std::string& file, float& number, std::string& lod_name) {
    const size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    // A dot before the last slash belongs to a directory, so a base without its own extension gets
    // an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = base.size();
    const std::string stem = base.substr(0, dot) + "_lod", extension = base.substr(dot);
    if (file.size() <= stem.size() || strncasecmp(file.c_str(), stem.c_str(), stem.size()) != 0) return false;
    size_t at = stem.size();
    const size_t start = at;
    if (file[at] == '-' || file[at] == '+') ++at;
    bool digits = false;
    while (at < file.size() && isdigit((unsigned char)file[at])) ++at, digits = true;
    if (at < file.size() && file[at] == '.' && at + 1 < file.size() && isdigit((unsigned char)file[at + 1])) {
        ++at;
        while (at < file.size() && isdigit((unsigned char)file[at])) ++at;
    }
    if (!digits) return false;
    // Plain, compressed and scrambled copies all map to the same lod_name, which load_lower_detail
    // uses to skip duplicates.
    for (const char* variant : {"", ".gz", ".scram", ".gz.scram"}) {
        if (!ends_with_nocase(file, at, extension + variant)) continue;
        number = strtof(file.substr(start, at - start).c_str(), nullptr);
        lod_name = "@" + file.substr(0, file.size() - strlen(variant));
        return true;
    }
    return false;
}

void add_lower_detail(Model& base, std::unique_ptr<Model> lower, float number) {
    // The threshold is 2 to the power of the number: _lod3 switches at distance 8 and _lod-1 at
    // 0.5. A new variant goes after any with an equal threshold, keeping the list ascending.
    lower->lod_threshold = std::exp2(number);
    auto at = std::upper_bound(base.lower_detail.begin(), base.lower_detail.end(), lower->lod_threshold,
                               [](float t, const std::unique_ptr<Model>& m) { return t < m->lod_threshold; });
    base.lower_detail.insert(at, std::move(lower));
}

// Walks the ascending thresholds and keeps the last one whose threshold minus the bias does not
// exceed the scaled distance. With thresholds 4 and 16, scale 1 and bias 0, distance 10 picks the
// variant at 4, and distance 3 keeps the base model.
Model* choose_level_of_detail(Model& base, float distance, float lod_scale, float lod_bias) {
    const float d = distance * lod_scale;
    Model* drawn = &base;
    for (const std::unique_ptr<Model>& lower : base.lower_detail) {
        if (lower->lod_threshold - lod_bias > d) break;
        drawn = lower.get();
    }
    return drawn;
}
