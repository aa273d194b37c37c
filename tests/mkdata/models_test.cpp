// The generated models and their textures as the program meets them: every model the bike table
// and the rider name loads without a word, every picture has power-of-two sides, each bike's
// shape matches the table's geometry (wheelbase, seat height, bar width), and the skinned rider
// posed on the bike has its gloves on the grips and its boots on the pegs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike_models.h"
#include "core/messages.h"
#include "data_set.h"
#include "files/file_index.h"
#include "generated_data.h"
#include "image/png_codec.h"
#include "render/models.h"
#include "output_files.h"
#include "rider_models.h"
#include "rider_pose.h"
#include "support/temp_dir.h"

namespace {

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

TEST_F(GeneratedData, EveryModelLoadsCleanlyAndEveryTextureIsAPowerOfTwo) {
    write(write_models);
    free_file_index();
    std::set<std::string> wanted;
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        for (const char* name : {d.frame_model, d.fork_upper_model, d.fork_lower_model, d.swingarm_model,
                                 d.front_wheel_model, d.rear_wheel_model, d.rider_head_model, d.rider_body_model,
                                 d.rider_body_fp_model,
                                 d.side_plates_model, d.front_plate_model, d.rider_plate_model, d.bike_texture,
                                 d.wheel_texture, d.rider_head_texture, d.rider_body_texture})
            wanted.insert(name);
    }
    int models = 0, pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data")) {
        const std::string file = entry.path().filename().string(), name = "@" + file;
        wanted.erase(name);
        if (entry.path().extension() == ".jm") {
            std::unique_ptr<Model> model = read_model(name.c_str());
            ASSERT_NE(model, nullptr) << file;
            for (const Mesh& mesh : model->meshes) EXPECT_GT(mesh.triangles.size(), 0u) << file;
            ++models;
        } else if (entry.path().extension() == ".png") {
            const std::string bytes = read_text_file(entry.path().string());
            Image image;
            std::string text, error;
            ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, text, error))
                << file << ": " << error;
            EXPECT_TRUE(power_of_two(image.width) && power_of_two(image.height)) << file;
            ++pictures;
        }
    }
    EXPECT_TRUE(wanted.empty()) << "missing: " << testing::PrintToString(wanted);
    EXPECT_GE(models, 80 * 6 + 5);
    EXPECT_GE(pictures, 80 * 4 + 4);
    EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
}

// Where a model's points lie once it is placed on its body at rest, in bike coordinates.
Bounds placed(const ModelFile& model, Vec3 origin) {
    Bounds b = model_bounds(model);
    return {b.low + origin, b.high + origin};
}

TEST(BikeModels, EachBikeHasTheTablesWheelbaseSeatHeightAndBarWidth) {
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        const BikeParts parts = bike_parts(d);
        const Bounds front = placed(front_wheel_model(d), to_vec3(d.front_wheel.axle));
        const Bounds rear = placed(rear_wheel_model(d), to_vec3(d.rear_wheel.axle));
        // Wheelbase: between the middles of the two wheels as drawn, and the tyres as big as the
        // wheels the physics rolls on.
        const double wheelbase = d.rear_wheel.axle[2] - d.front_wheel.axle[2];
        const double drawn = (rear.low.z + rear.high.z) / 2 - (front.low.z + front.high.z) / 2;
        EXPECT_NEAR(drawn, wheelbase, 0.05 * wheelbase) << d.name;
        EXPECT_NEAR(front.high.y - front.low.y, 2 * (d.front_wheel.ring_radius + d.front_wheel.tube_radius), 0.05) << d.name;
        EXPECT_NEAR(rear.high.y - rear.low.y, 2 * (d.rear_wheel.ring_radius + d.rear_wheel.tube_radius), 0.05) << d.name;
        // Seat height: the frame's top between the pegs and the rear axle (the seat, not the
        // bars), against the top of the frame box plus the seat's foam.
        const ModelFile& frame = parts.frame;
        const Vec3 origin = to_vec3(d.frame_centre);
        double seat = -1e9;
        for (const ModelFileMesh& m : frame.meshes)
            for (size_t k = 0; k + 2 < m.positions.size(); k += 3) {
                const double z = m.positions[k + 2] + origin.z;
                if (z > 3.9 && z < 5.5) seat = std::max(seat, m.positions[k + 1] + origin.y);
            }
        const double expected_seat = d.frame_centre[1] + d.frame_box[1] / 2 + 0.35;
        EXPECT_NEAR(seat, expected_seat, 0.05 * expected_seat) << d.name;
        // The swingarm reaches the rear axle and the frame reaches down to the swingarm pivot.
        const Bounds arm = placed(parts.swingarm, to_vec3(d.swingarm_centre));
        EXPECT_GT(arm.high.z, d.rear_wheel.axle[2]) << d.name;
        EXPECT_LT(arm.low.z, d.swingarm_pivot[2]) << d.name;
        // Bar width: grip end to grip end, the grips 0.4 ft long and centred on the hands.
        const Bounds bars = model_bounds(parts.fork_upper);
        const double hands = d.pose_points[18] - d.pose_points[15];
        EXPECT_NEAR(bars.high.x - bars.low.x, hands + 0.4, 0.05 * (hands + 0.4)) << d.name;
        // Nothing but the tyres reaches the ground.
        const std::pair<const ModelFile*, int> rigid[] = {{&parts.frame, BodyFrame}, {&parts.fork_upper, BodyUpperFork},
                                                          {&parts.fork_lower, BodyLowerFork}, {&parts.swingarm, BodySwingarm}};
        for (const auto& [model, body] : rigid)
            EXPECT_GT(placed(*model, body_origin(d, body)).low.y, 0.5) << d.name << " body " << body;
    }
}

TEST(BikeModels, MinisAndClassesLookApart) {
    auto frame_text = [](const char* name) { return model_file_text(bike_parts(bike_def(find_bike_def(name))).frame); };
    EXPECT_NE(frame_text("cr125"), frame_text("crf450(2017)"));   // two-stroke against four-stroke
    EXPECT_NE(frame_text("cr125"), frame_text("cr250(2007)"));    // a bigger two-stroke
    EXPECT_NE(frame_text("cr125"), frame_text("rs50cr"));         // the mini
    EXPECT_EQ(frame_text("crf450(2017)"), frame_text("kx450f(2013)"));
    const BikeLook mini = bike_look(bike_def(find_bike_def("rs50yz")));
    EXPECT_TRUE(mini.mini);
    EXPECT_FALSE(mini.four_stroke);
    EXPECT_TRUE(bike_look(bike_def(find_bike_def("yz250f(2017)"))).four_stroke);
}

// The posed rider's vertices that lie, at rest, where `pick` says.
template <typename Pick>
Vec3 posed_centroid(const Mesh& rest, const BonePalette& palette, Pick pick) {
    Mesh posed = rest;
    skin_mesh(posed, palette);
    Vec3 sum{0, 0, 0};
    int count = 0;
    for (int v = 0; v < posed.vertex_count; ++v) {
        const Vec3 at_rest{rest.rest_positions[size_t(v) * 3], rest.rest_positions[size_t(v) * 3 + 1],
                           rest.rest_positions[size_t(v) * 3 + 2]};
        if (!pick(at_rest)) continue;
        sum += Vec3{posed.positions[size_t(v) * 3], posed.positions[size_t(v) * 3 + 1], posed.positions[size_t(v) * 3 + 2]};
        ++count;
    }
    return count ? sum * (1.0 / count) : Vec3{1e9, 1e9, 1e9};
}

TEST(RiderModels, ThePosedRiderHoldsTheGripsAndStandsOnThePegs) {
    const BikeDef& d = bike_def(0);
    const BonePalette palette = pose_rider(d);
    for (bool first_person : {false, true}) {
        const ModelFile file = rider_body_model(d, first_person);
        ASSERT_EQ(file.bone_count, kRiderBones);
        for (const ModelFileMesh& in : file.meshes) {
            MeshPreparation report;
            const Mesh mesh = prepare_mesh(in, file.bone_count, report);
            EXPECT_FALSE(report.too_many_influences);
            EXPECT_EQ(report.degenerate_triangles, 0);
            if (in.shininess < 10) continue;  // the cloth; gloves and boots are the leather mesh
            for (int side = 0; side < 2; ++side) {
                const double out = side ? 1 : -1;
                const Vec3 grip = to_vec3(d.steering_head) + pose_point(d, 15 + 3 * side);
                const Vec3 peg = to_vec3(d.frame_centre) + pose_point(d, 21 + 3 * side);
                const Vec3 glove = posed_centroid(mesh, palette, [&](Vec3 p) { return p.x * out > 2.35; });
                const Vec3 sole = posed_centroid(mesh, palette, [&](Vec3 p) { return p.x * out > 0 && p.y < -3.75; });
                EXPECT_LT(length(glove - grip), 0.2) << "side " << side << " first person " << first_person;
                EXPECT_LT(length(sole - peg), 0.35) << "side " << side << " first person " << first_person;
            }
        }
    }
    // The first-person body leaves out the torso the rider would see from inside: between the
    // shoulders it reaches no higher than the hips.
    auto middle_top = [](const ModelFile& model) {
        double top = -1e9;
        for (const ModelFileMesh& m : model.meshes)
            for (size_t k = 0; k + 2 < m.positions.size(); k += 3)
                if (std::fabs(m.positions[k]) < 0.2) top = std::max(top, double(m.positions[k + 1]));
        return top;
    };
    EXPECT_GT(middle_top(rider_body_model(d, false)), d.pose_points[38]);
    EXPECT_LT(middle_top(rider_body_model(d, true)), d.pose_points[56] + 0.5);
}

}  // namespace

int triangles(const ModelFile& model) {
    int count = 0;
    for (const ModelFileMesh& mesh : model.meshes) count += mesh.triangle_count();
    return count;
}

// The lower levels of the model `data_name`, nearest first: each one the engine recognises as a
// level of the base model by its file name, with fewer triangles than the level before it and well
// under the base's, the same materials and bones, and the same extent, so that nothing pops when
// the level changes.
void expect_cheaper_same_shape(const char* data_name, const ModelFile& base,
                               const std::vector<std::pair<int, ModelFile>>& levels) {
    SCOPED_TRACE(data_name);
    const Bounds whole = model_bounds(base);
    int nearer = triangles(base);
    for (const auto& [exponent, lower] : levels) {
        SCOPED_TRACE(exponent);
        EXPECT_EQ(lower.bone_count, base.bone_count);
        EXPECT_EQ(lower.meshes.size(), base.meshes.size()) << "the same materials";
        EXPECT_LT(triangles(lower), nearer);
        EXPECT_LT(triangles(lower), 0.7 * triangles(base));
        nearer = triangles(lower);
        const Bounds b = model_bounds(lower);
        for (int axis = 0; axis < 3; ++axis) {
            const double size = (&whole.high.x)[axis] - (&whole.low.x)[axis];
            EXPECT_NEAR((&b.low.x)[axis], (&whole.low.x)[axis], 0.03 * size) << axis;
            EXPECT_NEAR((&b.high.x)[axis], (&whole.high.x)[axis], 0.03 * size) << axis;
        }
        // The file name the engine takes for this level of the base model.
        const std::string base_name = std::string(data_name).substr(1);
        float number = 0;
        std::string lod_name;
        EXPECT_TRUE(lower_detail_number(base_name, lower_detail_file(data_name, exponent), number, lod_name));
        EXPECT_EQ(number, float(exponent));
    }
}

// Far off, a rider is drawn from its lower-detail files.
TEST(RiderModels, FarRidersCostFewerTrianglesAndKeepTheirShape) {
    const BikeDef& d = bike_def(0);
    std::vector<std::pair<int, ModelFile>> bodies, heads;
    for (const RiderLevel& level : kRiderLevels) {
        bodies.push_back({level.exponent, rider_body_model(d, false, level.detail)});
        heads.push_back({level.exponent, rider_head_model(level.detail)});
    }
    expect_cheaper_same_shape(d.rider_body_model, rider_body_model(d, false), bodies);
    expect_cheaper_same_shape(d.rider_head_model, rider_head_model(), heads);
}

// And so is his bike: the wheels with fewer spokes and steps, the frame, forks and swingarm with
// fewer sides, for a full-size bike and a mini.
TEST(BikeModels, FarBikesCostFewerTrianglesAndKeepTheirShape) {
    const BikeDef& d = bike_def(0);
    std::vector<std::pair<int, ModelFile>> front, rear;
    for (const BikeLevel& level : kBikeLevels) {
        front.push_back({level.exponent, front_wheel_model(d, level)});
        rear.push_back({level.exponent, rear_wheel_model(d, level)});
    }
    expect_cheaper_same_shape(d.front_wheel_model, front_wheel_model(d), front);
    expect_cheaper_same_shape(d.rear_wheel_model, rear_wheel_model(d), rear);
    for (const char* name : {"cr250(2007)", "rs50cr"}) {
        const int index = find_bike_def(name);
        ASSERT_GE(index, 0) << name;
        const BikeDef& bike = bike_def(index);
        const BikeParts base = bike_parts(bike);
        std::vector<std::pair<int, ModelFile>> parts[4];
        for (const BikeLevel& level : kBikeLevels) {
            const BikeParts lower = bike_parts(bike, level.detail);
            parts[0].push_back({level.exponent, lower.frame});
            parts[1].push_back({level.exponent, lower.fork_upper});
            parts[2].push_back({level.exponent, lower.fork_lower});
            parts[3].push_back({level.exponent, lower.swingarm});
        }
        expect_cheaper_same_shape(bike.frame_model, base.frame, parts[0]);
        expect_cheaper_same_shape(bike.fork_upper_model, base.fork_upper, parts[1]);
        expect_cheaper_same_shape(bike.fork_lower_model, base.fork_lower, parts[2]);
        expect_cheaper_same_shape(bike.swingarm_model, base.swingarm, parts[3]);
    }
}
