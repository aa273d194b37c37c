// Model files without a display: the writer and reader agree, meshes are prepared as drawn
// (influences, degenerate triangles, tangents, skinning, environment coordinates, levels of
// detail), and damaged files fail alone with one message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "files/stream.h"
#include "render/models.h"
#include "support/temp_dir.h"

namespace {

struct Random {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    float uniform(float low, float high) { return low + (high - low) * float(next() >> 8) / float(1 << 24); }
    int below(int n) { return int((next() >> 8) % uint32_t(n)); }
};

std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (int i = 0; i < message_ring.next; ++i) out.emplace_back(message_ring.lines[size_t(i)].data());
    return out;
}

class Models : public ::testing::Test {
protected:
    void SetUp() override { clear_messages(); }
    std::string save(const std::string& text, const std::string& name = "model.jm") {
        std::string path = dir / name;
        write_text_file(path, text);
        return path;
    }
    bool read_text(const std::string& text, ModelFile& out) {
        std::string path = save(text);
        UniqueStream stream(stream_open(path.c_str(), "rb"));
        EXPECT_TRUE(stream);
        return read_model_file(stream.get(), path.c_str(), out);
    }
    TempDir dir;
};

ModelFileMesh random_mesh(Random& r, int vertices, int triangles, int bones, float shininess) {
    ModelFileMesh m;
    m.shininess = shininess;
    m.reflectivity = r.uniform(0, 1);
    for (float& c : m.colour) c = r.uniform(0, 1);
    for (int v = 0; v < vertices; ++v) {
        for (int k = 0; k < 3; ++k) m.positions.push_back(r.uniform(-100, 100));
        for (int k = 0; k < 3; ++k) m.normals.push_back(r.uniform(-1, 1));
        for (int k = 0; k < 2; ++k) m.uvs.push_back(r.uniform(-2, 2));
        for (int b = 0; b < bones; ++b) m.weights.push_back(r.below(3) == 0 ? 0.0f : r.uniform(0, 1));
    }
    for (int t = 0; t < triangles * 3; ++t) m.triangles.push_back(r.below(vertices));
    return m;
}

TEST_F(Models, WrittenFilesReadBackEqual) {
    Random r{7};
    ModelFile skinned;
    skinned.bone_count = 5;
    skinned.word = "rider_skeleton";
    skinned.meshes = {random_mesh(r, 40, 60, 5, 24.0f), random_mesh(r, 9, 4, 5, kUnlitShininess),
                      random_mesh(r, 12, 10, 5, kEnvironmentShininess)};
    // Values that a short fixed notation would lose.
    skinned.meshes[0].positions[0] = 1e-7f;
    skinned.meshes[0].positions[1] = 123456.789f;
    skinned.meshes[0].normals[0] = -0.0f;
    ModelFile rigid;
    rigid.version = 1;
    rigid.word.clear();
    rigid.meshes = {random_mesh(r, 30, 20, 0, 8.0f)};
    ModelFile old;
    old.version = 0;
    old.word.clear();
    old.meshes = {random_mesh(r, 16, 8, 0, 32.0f)};
    old.meshes[0].reflectivity = 0.0f;
    std::fill(std::begin(old.meshes[0].colour), std::end(old.meshes[0].colour), 1.0f);
    for (const ModelFile* file : {&skinned, &rigid, &old}) {
        ModelFile back;
        ASSERT_TRUE(read_text(model_file_text(*file), back)) << file->version;
        EXPECT_TRUE(back == *file) << "version " << file->version;
    }
    EXPECT_TRUE(messages().empty());
    // The old format starts with the counts; JM files with their token.
    EXPECT_EQ(model_file_text(old).substr(0, 5), "16 8\n");
    EXPECT_EQ(model_file_text(skinned).substr(0, 21), "JM2 5 rider_skeleton\n");
}

TEST_F(Models, PreparedMeshTurnsTextureCoordinatesAndKeepsTheRestPose) {
    ModelFile file;
    ASSERT_TRUE(read_text("JM2 2 x\n"
                          "-1 0.5 0.2 0.4 0.6 3 1\n"
                          "0 0 0  0 0 1  0.25 0.25  1 0\n"
                          "1 0 0  0 0 1  0.75 0.25  0 3\n"
                          "0 1 0  0 0 1  0.25 1  0 0\n"
                          "0 1 2\n",
                          file));
    MeshPreparation report;
    Mesh mesh = prepare_mesh(file.meshes[0], file.bone_count, report);
    EXPECT_TRUE(mesh.environment());
    EXPECT_FLOAT_EQ(mesh.k, 0.5f);  // the reflectivity for environment meshes
    EXPECT_EQ(mesh.uvs, (std::vector<float>{0.25f, 0.75f, 0.75f, 0.75f, 0.25f, 0.0f}));
    // Influences become four slots summing to 1; a vertex without any weight gets 0.25 each.
    EXPECT_EQ(mesh.bones[0], 0);
    EXPECT_FLOAT_EQ(mesh.weights[0], 1.0f);
    EXPECT_EQ(mesh.bones[4], 1);
    EXPECT_FLOAT_EQ(mesh.weights[4], 1.0f);
    EXPECT_EQ(std::vector<float>(mesh.weights.begin() + 8, mesh.weights.end()),
              (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(mesh.rest_positions, mesh.positions);
    EXPECT_EQ(mesh.rest_tangents, mesh.tangents);
}

TEST_F(Models, FourStrongestInfluencesAreKept) {
    struct Case {
        std::vector<float> weights;
        bool too_many;
        std::vector<int> bones;  // kept, in slot order
    } cases[] = {
        {{0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, true, {0, 1, 2, 3}},          // the weakest comes last
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, true, {4, 1, 2, 3}},          // the strongest comes last
        {{0.3f, 0, 0.1f, 0.6f, 0.2f, 0.5f, 0}, true, {0, 5, 3, 4}},    // the weakest so far goes
        {{0, 0.2f, 0, 0.6f}, false, {1, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        float w[4];
        int32_t b[4];
        EXPECT_EQ(strongest_influences(c.weights.data(), int(c.weights.size()), w, b), c.too_many);
        float kept = 0, sum = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(b[i], c.bones[size_t(i)]);
            if (w[i] > 0) kept += c.weights[size_t(b[i])];
            sum += w[i];
        }
        EXPECT_FLOAT_EQ(sum, 1.0f);
        for (int i = 0; i < 4; ++i) {
            if (w[i] > 0) {
                EXPECT_FLOAT_EQ(w[i], c.weights[size_t(b[i])] / kept);
            }
        }
    }
}

TEST_F(Models, TooManyInfluencesWarnOncePerMeshAndDegenerateTrianglesAreCounted) {
    // Two meshes, each with two vertices of five influences; the first also has three bad
    // triangles (a repeated index, an index equal to the vertex count, a negative index) and one
    // without area, the second one more without area.
    std::string vertices = "0 0 0 0 0 1 0 0  .5 .4 .3 .2 .1\n"
                           "1 0 0 0 0 1 1 0  .1 .2 .3 .4 .5\n"
                           "0 1 0 0 0 1 0 1  1 0 0 0 0\n"
                           "2 0 0 0 0 1 0 1  1 0 0 0 0\n";
    std::string text = "JM2 5 -\n1 0 1 1 1 4 5\n" + vertices + "0 1 2\n0 0 1\n0 1 4\n-1 1 2\n0 1 3\n" +
                       "1 0 1 1 1 4 2\n" + vertices + "0 2 1\n1 3 0\n";
    std::unique_ptr<Model> model = read_model(save(text, "five.jm").c_str());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].triangles, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(model->meshes[1].triangles, (std::vector<uint32_t>{0, 2, 1}));
    std::vector<std::string> said = messages();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("Warning: vertex with more than 4 bone influences in '"), std::string::npos);
    EXPECT_EQ(said[1], said[0]);
    EXPECT_NE(said[2].find("5 degenerate triangles deleted in "), std::string::npos) << said[2];
}

TEST_F(Models, TangentsFollowTheTextureMapping) {
    // A unit quad facing +z, u along +x, the file's v along +y. Drawn v runs down the picture,
    // so the bitangent is -y, and the rule that tangent x bitangent agrees with the face normal
    // turns the tangent to -x.
    ModelFileMesh quad;
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    MeshPreparation report;
    Mesh mesh = prepare_mesh(quad, 0, report);
    for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(mesh.tangents[size_t(v) * 3], -1.0f) << v;
        EXPECT_FLOAT_EQ(mesh.tangents[size_t(v) * 3 + 1], 0.0f) << v;
        EXPECT_FLOAT_EQ(mesh.tangents[size_t(v) * 3 + 2], 0.0f) << v;
    }
    // u along +y and v along +x: the tangent follows u.
    quad.uvs = {0, 0, 0, 1, 1, 1, 1, 0};
    mesh = prepare_mesh(quad, 0, report);
    EXPECT_FLOAT_EQ(mesh.tangents[1], 1.0f);
    // Without a usable mapping the tangent runs along the longer edge; a vertex in no triangle
    // gets +x.
    quad.positions = {0, 0, 0, 0, 3, 0, 1, 0, 0, 5, 5, 5};
    quad.uvs = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    quad.triangles = {0, 1, 2};
    mesh = prepare_mesh(quad, 0, report);
    EXPECT_EQ(std::vector<float>(mesh.tangents.begin(), mesh.tangents.begin() + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(std::vector<float>(mesh.tangents.begin() + 9, mesh.tangents.end()), (std::vector<float>{1, 0, 0}));
}

TEST_F(Models, CpuSkinningReadsRotationsAsColumns) {
    ModelFileMesh bar;
    bar.positions = {2, 0, 0, 2, 1, 0, 3, 0, 0};
    bar.normals = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    bar.uvs = {0, 0, 0, 1, 1, 0};
    bar.weights = {1, 0, 1, 0, 0.5f, 0.5f};
    bar.triangles = {0, 2, 1};
    MeshPreparation report;
    Mesh mesh = prepare_mesh(bar, 2, report);
    BonePalette palette;
    palette.count = 2;
    // Bone 0 stays; bone 1 turns a quarter turn about z around (2, 0, 0) and moves up by 10:
    // its first column (where x goes) is +y.
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy_n(identity, 9, palette.rotations);
    std::copy_n(quarter, 9, palette.rotations + 9);
    const float centre[3] = {2, 0, 0}, moved[3] = {2, 10, 0};
    std::copy_n(centre, 3, palette.centres + 3);
    std::copy_n(moved, 3, palette.translations + 3);
    skin_mesh(mesh, palette);
    // Vertex 2 is half on each bone: (3, 0, 0) unmoved, and (2, 11, 0) on bone 1.
    EXPECT_FLOAT_EQ(mesh.positions[6], 2.5f);
    EXPECT_FLOAT_EQ(mesh.positions[7], 5.5f);
    EXPECT_NEAR(mesh.normals[6], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(mesh.normals[7], std::sqrt(0.5f), 1e-6);
    // A palette for another skeleton leaves the rest pose.
    palette.count = 3;
    skin_mesh(mesh, palette);
    EXPECT_EQ(mesh.positions, mesh.rest_positions);
}

TEST_F(Models, EnvironmentCoordinatesReflectTheViewAboutTheNormal) {
    Mesh mesh;
    mesh.vertex_count = 2;
    // Seen from straight above, a floor reflects straight up: the centre of the map. A wall
    // facing the camera along +x reflects the view back along +x: a quarter out on the +s side.
    mesh.positions = {0, 0, 0, 0, 0, 0};
    mesh.normals = {0, 1, 0, 0, 0, 1};
    ModelPlace place;
    place.position[0] = 4;
    // Rotated by a quarter turn about y so that the second normal (0, 0, 1) faces +x.
    const float rows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    std::copy_n(rows, 9, place.rotation);
    const float above[3] = {4, 10, 0}, beside[3] = {14, 0, 0};
    compute_environment_uvs(mesh, place, above);
    EXPECT_FLOAT_EQ(mesh.env_uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(mesh.env_uvs[1], 0.5f);
    compute_environment_uvs(mesh, place, beside);
    EXPECT_NEAR(mesh.env_uvs[2], 0.5f + 0.25f, 1e-6);  // reflected along +x: acos(0) / 2pi
    EXPECT_NEAR(mesh.env_uvs[3], 0.5f, 1e-6);
}

TEST_F(Models, LowerDetailFilesAndTheLevelByDistance) {
    struct Case {
        const char* file;
        bool matches;
        float number;
        const char* name;
    } cases[] = {
        {"bikes/frame_lod6.jm", true, 6, "@bikes/frame_lod6.jm"},
        {"Bikes/Frame_LOD7.5.JM.gz", true, 7.5f, "@Bikes/Frame_LOD7.5.JM"},
        {"bikes/frame_lod2.jm.scram", true, 2, "@bikes/frame_lod2.jm"},
        {"bikes/frame_lod6.png", false, 0, ""},
        {"bikes/frame_lod.jm", false, 0, ""},
        {"bikes/frame_lodx.jm", false, 0, ""},
        {"bikes/frame2_lod6.jm", false, 0, ""},
        {"bikes/frame.jm", false, 0, ""},
    };
    for (const Case& c : cases) {
        float number = 0;
        std::string name;
        EXPECT_EQ(lower_detail_number("bikes/frame.jm", c.file, number, name), c.matches) << c.file;
        if (!c.matches) continue;
        EXPECT_EQ(number, c.number) << c.file;
        EXPECT_EQ(name, c.name);
    }
    Model base;
    auto lower = [](const char* name) {
        auto m = std::make_unique<Model>();
        m->name = name;
        return m;
    };
    add_lower_detail(base, lower("seven"), 7);
    add_lower_detail(base, lower("six"), 6);
    ASSERT_EQ(base.lower_detail.size(), 2u);
    EXPECT_EQ(base.lower_detail[0]->lod_threshold, 64.0f);
    EXPECT_EQ(base.lower_detail[1]->lod_threshold, 128.0f);
    struct Pick {
        float distance, scale, bias;
        const Model* expected;
    } picks[] = {
        {10, 1, 0, &base}, {100, 1, 0, base.lower_detail[0].get()}, {200, 1, 0, base.lower_detail[1].get()},
        {63.9f, 1, 0, &base}, {64, 1, 0, base.lower_detail[0].get()}, {50, 2, 0, base.lower_detail[0].get()},
        {100, 1, -40, &base}, {100, 1, 30, base.lower_detail[1].get()},
    };
    for (const Pick& p : picks)
        EXPECT_EQ(choose_level_of_detail(base, p.distance, p.scale, p.bias), p.expected)
            << p.distance << " " << p.scale << " " << p.bias;
}

TEST_F(Models, DamagedFilesFailAloneWithOneMessage) {
    const std::string good_mesh = "1 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
    struct Case {
        std::string text;
        size_t meshes;  // 0 = the file fails
        const char* said;
    } cases[] = {
        {"", 0, "the file is empty"},
        {"JM3\n" + good_mesh, 0, "unknown version JM3"},
        {"JM+2\n" + good_mesh, 0, "unknown version"},
        {"JMx\n" + good_mesh, 0, "unknown version"},
        {"JM2 33 -\n" + good_mesh, 0, "bone count must be 0 to 32"},
        {"JM2 -1 -\n" + good_mesh, 0, "bone count"},
        {"JM2 2\n", 0, "header ends early"},
        {"JM1\n", 0, "mesh 1: missing"},
        {"JM1\n1 0 1 1 1 2000000 1\n", 0, "2000000 vertices"},
        {"JM1\n1 0 1 1 1 3 -1\n", 0, "-1 triangles"},
        {"JM1\n1 0 1 1 1 3 5000000\n", 0, "5000000 triangles"},
        {"JM1\n1 0 1 1 1e999 3 1\n", 0, "material is not finite"},
        {"JM1\n1 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1e40 0\n", 0, "vertex 1 is not finite"},
        {"JM1\n1 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n", 0, "vertex 1 cannot be read"},
        {"JM2 1 -\n1 0 1 1 1 3 1\n0 0 0 0 0 1 0 0 1\n0 0 0 0 0 1 0 0\n", 0, "weight 0 of vertex 1"},
        {"JM1\n" + good_mesh + good_mesh + "1 0 1", 2, "mesh 3: the header cannot be read"},
        {"JM1\n" + good_mesh + "1 0 1 1 1 3 4\n0 0 0 0 0 1 0 0\n", 1, "mesh 2: vertex 1 cannot be read"},
        {"JM1\n" + good_mesh + "junk", 1, "mesh 2: the header cannot be read"},
        {"3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1\n", 0, "triangle 0 cannot be read"},
        {"3.5 1\n", 0, "neither a JM header"},
        {"JM1\n" + good_mesh + good_mesh + "  \n", 2, nullptr},
    };
    for (const Case& c : cases) {
        clear_messages();
        ModelFile file;
        EXPECT_EQ(read_text(c.text, file), c.meshes > 0) << c.text;
        EXPECT_EQ(file.meshes.size(), c.meshes) << c.text;
        std::vector<std::string> said = messages();
        if (!c.said) {
            EXPECT_TRUE(said.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << c.text;
        EXPECT_NE(said[0].find("Bad model '"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    }
    // A file that does not open gives no model and no message (the caller says what is missing).
    clear_messages();
    EXPECT_FALSE(read_model((dir / "missing.jm").c_str()));
    EXPECT_TRUE(messages().empty());
}

// Mutations of good files: whatever the reader accepts must be safe to draw.
TEST_F(Models, FuzzedFilesNeverBreakTheReader) {
    Random r{2024};
    ModelFile seed_file;
    seed_file.bone_count = 3;
    seed_file.meshes = {random_mesh(r, 8, 10, 3, 16.0f), random_mesh(r, 5, 4, 3, kEnvironmentShininess)};
    const std::string seed_text = model_file_text(seed_file);
    const char* const tokens[] = {"-1", "0", "33", "2147483647", "-2147483648", "99999999999", "1e999",
                                  "nan", "inf", "JM2", "JM1", "\n", " ", "-", "0.", ".5", "1e-40", "#"};
    std::string path = dir / "fuzz.jm";
    int accepted = 0, refused = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string text = seed_text;
        const int edits = 1 + r.below(6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = size_t(r.below(int(text.size()) + 1));
            switch (r.below(5)) {
            case 0: if (at < text.size()) text[at] = char(r.below(256)); break;
            case 1: text.insert(at, tokens[r.below(int(std::size(tokens)))]); break;
            case 2: text.erase(at, size_t(r.below(20))); break;
            case 3: text.resize(at); break;
            default: if (at < text.size()) text[at] = "0123456789 -.e"[r.below(14)];
            }
        }
        write_text_file(path, text);
        clear_messages();
        std::unique_ptr<Model> model = read_model(path.c_str());
        if (!model) {
            ++refused;
            continue;
        }
        ++accepted;
        for (const Mesh& mesh : model->meshes) {
            ASSERT_EQ(mesh.positions.size(), size_t(mesh.vertex_count) * 3);
            ASSERT_EQ(mesh.tangents.size(), size_t(mesh.vertex_count) * 3);
            for (uint32_t v : mesh.triangles) ASSERT_LT(v, uint32_t(mesh.vertex_count));
            for (int32_t b : mesh.bones) ASSERT_TRUE(b >= 0 && b < mesh.bone_count);
            for (float t : mesh.tangents) ASSERT_TRUE(std::isfinite(t));
        }
    }
    // Both ways through the reader were taken often.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
