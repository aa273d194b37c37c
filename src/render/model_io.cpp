// Reading and writing ".jm" model files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>

#include "core/messages.h"
#include "files/stream.h"
#include "render/models.h"

namespace {

// Every read failure is reported here; the %.900s and %.250s limits keep the message inside its
// 1200-byte buffer.
void complain(const char* name, const std::string& reason) {
    char message[1200];
    snprintf(message, sizeof message, "Bad model '%.900s': %.250s", name, reason.c_str());
    print_message(message);
}

// Meshes are reported counting from 1, so index 0 becomes "mesh 1".
std::string mesh_problem(int mesh, const char* what) {
    return "mesh " + std::to_string(mesh + 1) + ": " + what;
}

bool finite_all(const float* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Ended means the input ran out where a new mesh header would start, which closes a file normally;
// Bad means a header or body was malformed.
enum class MeshRead { Read, Ended, Bad };

// The vertices and triangles of one mesh whose counts are already bounded.
bool read_mesh_body(Stream* stream, int vertices, int triangles, int bones, ModelFileMesh& mesh,
                    std::string& why) {
    // Each vertex is a position (3 numbers), a normal (3) and a uv (2), followed by `bones`
    // weights; with 3 bones, one vertex takes 11 numbers.
    for (int v = 0; v < vertices; ++v) {
        float p[8];
        if (stream_scanf(stream, " %f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &p[3], &p[4],
                         &p[5], &p[6], &p[7]) != 8) {
            why = "vertex " + std::to_string(v) + " cannot be read";
            return false;
        }
        if (!finite_all(p, 8)) {
            why = "vertex " + std::to_string(v) + " is not finite";
            return false;
        }
        mesh.positions.insert(mesh.positions.end(), p, p + 3);
        mesh.normals.insert(mesh.normals.end(), p + 3, p + 6);
        mesh.uvs.insert(mesh.uvs.end(), p + 6, p + 8);
        for (int b = 0; b < bones; ++b) {
            float w;
            if (stream_scanf(stream, " %f", &w) != 1 || !std::isfinite(w)) {
                why = "weight " + std::to_string(b) + " of vertex " + std::to_string(v) + " cannot be read";
                return false;
            }
            mesh.weights.push_back(w);
        }
    }
    // Indices are stored as read; prepare_mesh later checks them against the vertex count and
    // drops out-of-range triangles as degenerate.
    for (int t = 0; t < triangles; ++t) {
        int32_t a, b, c;
        if (stream_scanf(stream, " %d %d %d", &a, &b, &c) != 3) {
            why = "triangle " + std::to_string(t) + " cannot be read";
            return false;
        }
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
    }
    return true;
}

bool counts_in_range(int vertices, int triangles, std::string& why) {
    if (vertices < 0 || vertices > kMaxMeshVertices) {
        why = std::to_string(vertices) + " vertices (at most " + std::to_string(kMaxMeshVertices) + ")";
        return false;
    }
    if (triangles < 0 || triangles > kMaxMeshTriangles) {
        why = std::to_string(triangles) + " triangles (at most " + std::to_string(kMaxMeshTriangles) + ")";
        return false;
    }
    return true;
}

// Header: shininess, reflectivity, colour r g b, vertex count and triangle count. A result of -1
// is taken as the end of the file rather than an error.
MeshRead read_mesh(Stream* stream, int bones, ModelFileMesh& mesh, std::string& why) {
    float material[5];
    int vertices, triangles;
    int got = stream_scanf(stream, " %f %f %f %f %f %d %d", &material[0], &material[1], &material[2],
                           &material[3], &material[4], &vertices, &triangles);
    if (got == -1) return MeshRead::Ended;
    if (got != 7) {
        why = "the header cannot be read";
        return MeshRead::Bad;
    }
    if (!finite_all(material, 5)) {
        why = "the material is not finite";
        return MeshRead::Bad;
    }
    // The counts are bounded before the body is read, so a huge count in the file cannot drive the
    // loops.
    if (!counts_in_range(vertices, triangles, why)) return MeshRead::Bad;
    mesh.shininess = material[0];
    mesh.reflectivity = material[1];
    std::copy(material + 2, material + 5, mesh.colour);
    return read_mesh_body(stream, vertices, triangles, bones, mesh, why) ? MeshRead::Read : MeshRead::Bad;
}

// A whole token of decimal digits (with an optional sign) as an int.
bool whole_int(const char* text, int& value) {
    // errno is cleared first because strtol only sets it on failure. An empty token, trailing
    // characters or a value outside int32 are all rejected.
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    value = int(v);
    return true;
}

// Floats written so that they read back to the same bits.
void put_floats(std::string& out, const float* values, int count) {
    char number[32];
    for (int i = 0; i < count; ++i) {
        // Nine significant digits are enough for any float to read back to the same value.
        snprintf(number, sizeof number, "%.9g", double(values[i]));
        out += number;
        out += i + 1 < count ? ' ' : '\n';
    }
}

}  // namespace

bool read_model_file(Stream* stream, const char* name, ModelFile& out) {
    // out is reset first, so a failed read leaves no meshes from an earlier file.
    out = ModelFile{};
    char token[32];
    if (stream_scanf(stream, " %31s", token) != 1) {
        complain(name, "the file is empty");
        return false;
    }
    std::string why;
    // Any first token that does not start with "JM" is taken as the old format's vertex count.
    if (strncmp(token, "JM", 2) != 0) {
        // The old format: the vertex and triangle counts, then one mesh without bones.
        out.version = 0;
        out.word.clear();
        int vertices, triangles;
        if (!whole_int(token, vertices) || stream_scanf(stream, " %d", &triangles) != 1) {
            complain(name, "neither a JM header nor a vertex and triangle count");
            return false;
        }
        ModelFileMesh mesh;
        if (!counts_in_range(vertices, triangles, why) ||
            !read_mesh_body(stream, vertices, triangles, 0, mesh, why)) {
            complain(name, why);
            return false;
        }
        out.meshes.push_back(std::move(mesh));
        return true;
    }
    // The version digits follow "JM" directly, so only JM1 and JM2 pass. A sign after "JM" is
    // rejected even though strtol would accept it, so "JM+2" fails.
    if (!whole_int(token + 2, out.version) || (out.version != 1 && out.version != 2) || token[2] == '+' ||
        token[2] == '-') {
        complain(name, std::string("unknown version ") + token);
        return false;
    }
    // Version 2 adds a bone count (0 to kMaxModelBones) and one whitespace-free word before the
    // meshes.
    if (out.version == 2) {
        char word[1024];
        if (stream_scanf(stream, " %d", &out.bone_count) != 1 || out.bone_count < 0 ||
            out.bone_count > kMaxModelBones) {
            complain(name, "the bone count must be 0 to " + std::to_string(kMaxModelBones));
            return false;
        }
        if (stream_scanf(stream, " %1023s", word) != 1) {
            complain(name, "the header ends early");
            return false;
        }
        out.word = word;
    } else {
        out.word.clear();
    }
    // Meshes are read until the input ends. If a later mesh is malformed, the file still loads
    // with the meshes read before it, after a complaint; a read fails only when no mesh was read
    // at all.
    for (;;) {
        ModelFileMesh mesh;
        MeshRead read = read_mesh(stream, out.bone_count, mesh, why);
        if (read == MeshRead::Read) {
            out.meshes.push_back(std::move(mesh));
            continue;
        }
        if (read == MeshRead::Bad || out.meshes.empty())
            complain(name, mesh_problem(int(out.meshes.size()), read == MeshRead::Bad ? why.c_str() : "missing"));
        return !out.meshes.empty();
    }
}

// Writes the format that read_model_file reads: a header only for versions 1 and 2, then each
// mesh's header, vertices and triangles.
std::string model_file_text(const ModelFile& file) {
    std::string out;
    const bool old = file.version == 0;
    const int bones = file.version == 2 ? file.bone_count : 0;
    if (file.version == 2) {
        // A word that could not be read back as one token (empty, containing whitespace, or 1024
        // characters or longer) is written as "-".
        const bool plain = !file.word.empty() && file.word.size() < 1024 &&
                           file.word.find_first_of(" \t\r\n\v\f") == std::string::npos;
        out += "JM2 " + std::to_string(bones) + " " + (plain ? file.word : "-") + "\n";
    } else if (!old) {
        out += "JM1\n";
    }
    for (const ModelFileMesh& mesh : file.meshes) {
        // The vertex count is the number of complete vertices across the three arrays, so a mesh
        // with unequal arrays writes only as many as the shortest holds.
        const int n = int(std::min({mesh.positions.size() / 3, mesh.normals.size() / 3, mesh.uvs.size() / 2}));
        const int t = mesh.triangle_count();
        if (old) {
            out += std::to_string(n) + " " + std::to_string(t) + "\n";
        } else {
            const float material[5] = {mesh.shininess, mesh.reflectivity, mesh.colour[0], mesh.colour[1],
                                       mesh.colour[2]};
            put_floats(out, material, 5);
            // Drops the newline that put_floats ended the material with, so the counts stay on the
            // header line.
            out.pop_back();
            out += " " + std::to_string(n) + " " + std::to_string(t) + "\n";
        }
        for (int v = 0; v < n; ++v) {
            // Weights missing from mesh.weights are written as 0, so every vertex line has the
            // length that the bone count requires.
            float vertex[8 + kMaxModelBones] = {};
            std::copy_n(&mesh.positions[size_t(v) * 3], 3, vertex);
            std::copy_n(&mesh.normals[size_t(v) * 3], 3, vertex + 3);
            std::copy_n(&mesh.uvs[size_t(v) * 2], 2, vertex + 6);
            for (int b = 0; b < bones && b < kMaxModelBones; ++b)
                if (size_t(v) * size_t(bones) + size_t(b) < mesh.weights.size())
                    vertex[8 + b] = mesh.weights[size_t(v) * size_t(bones) + size_t(b)];
            put_floats(out, vertex, 8 + std::min(bones, kMaxModelBones));
        }
        for (int i = 0; i < t; ++i)
            out += std::to_string(mesh.triangles[size_t(i) * 3]) + " " + std::to_string(mesh.triangles[size_t(i) * 3 + 1]) +
                   " " + std::to_string(mesh.triangles[size_t(i) * 3 + 2]) + "\n";
        if (old) break;  // the old format holds one mesh
    }
    return out;
}
