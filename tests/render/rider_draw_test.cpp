// Riders drawn under a virtual X server from the default data the build writes: a rider posed
// from a snapshot seen from the side covers the pixels his bodies predict, a lean shows the way it
// goes, number plates switch to the condensed font, and every bike and look of the default data
// loads and draws without falling back. Frames are saved under the test run's folder
// ("render-frames/rider-*.png") to look at.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bike/bike_def.h"
#include "bike/physics_world.h"
#include "bike/rider_assembly.h"
#include "bike/rider_model.h"
#include "bike/rider_posing.h"
#include "bike/rider_snapshot.h"
#include "bike_models.h"
#include "output_files.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "gl_test_support.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/number_plate.h"
#include "render/rider_draw.h"
#include "render/text.h"
#include "render/textures.h"
#include "rider_models.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr double kHalfHeight = 0.25;  // tan of half the vertical view angle

// A pixel of a frame stored top row first.
const uint8_t* at(const Image& frame, int x, int y) {
    return &frame.pixels[(size_t(y) * size_t(frame.width) + size_t(x)) * 3];
}

bool is_sky(const uint8_t* p) { return std::abs(p[0] - 158) + std::abs(p[1] - 178) + std::abs(p[2] - 199) <= 24; }

class RiderDraw : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        free_file_index();
        fixed_function_renderer();
        ASSERT_TRUE(make_offscreen_target(offscreen, kWidth, kHeight));
        physics = create_physics_world();
        clear_messages();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            for (Rider* r : riders) free_rider(r);
            destroy_physics_world(physics);
            free_offscreen_target(offscreen);
            free_fonts();
            free_models(true);
        }
        GlTest::TearDown();
    }

    Rider* make_rider(const char* bike, RiderGear gear = {}) {
        RiderDef def;
        def.bike_name = bike;
        def.slot = int(riders.size());
        def.gear = gear;
        def.appearance = &rider_appearance_ops;
        Rider* r = create_rider(physics, def);
        if (r) riders.push_back(r);
        return r;
    }

    // A clear frame seen from `eye` toward `toward`, lit by a sun from the front left.
    void begin(Vec3 eye, Vec3 toward) {
        camera = eye;
        const ViewAxes axes = begin_look_at(offscreen, eye, toward, kHalfHeight);
        forward = axes.forward, right = axes.right, up = axes.up;
        glDepthFunc(GL_LEQUAL);
        const GLfloat sun[4] = {0.5f, 0.75f, -0.45f, 0}, ambient[4] = {0.4f, 0.4f, 0.42f, 1};
        const GLfloat diffuse[4] = {0.75f, 0.72f, 0.68f, 1}, none[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.75f);
    }

    void draw(const Rider& rider, RiderDrawMode mode = RiderDrawMode::ThirdPerson) {
        ASSERT_NE(rider.appearance, nullptr);
        RiderDrawContext context;
        context.camera[0] = float(camera.x), context.camera[1] = float(camera.y), context.camera[2] = float(camera.z);
        draw_rider(rider_figure(rider, nullptr), *rider.appearance, mode, context);
    }

    Image finish(const std::string& name) {
        glFinish();
        const Image frame = read_frame(kWidth, kHeight);
        save_frame(frame, "rider-" + name + ".png");
        return frame;
    }

    // Where a world point shows in the last begun frame (column, row from the top).
    std::pair<int, int> pixel_of(Vec3 p) const {
        const Vec3 d = p - camera;
        const double z = dot(d, forward);
        const double sx = dot(d, right) / z / (kHalfHeight * kWidth / kHeight), sy = dot(d, up) / z / kHalfHeight;
        return {int((sx + 1) / 2 * kWidth), int((1 - sy) / 2 * kHeight)};
    }
    bool covered(const Image& frame, Vec3 p) const {
        auto [x, y] = pixel_of(p);
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return false;
        return !is_sky(at(frame, x, y));
    }

    PhysicsWorld physics;
    std::vector<Rider*> riders;
    OffscreenTarget offscreen;
    Vec3 camera, forward, right, up;
};

Vec3 body_position(const Rider& r, int body) { return to_vec3(dBodyGetPosition(r.bodies[body])); }

// The mean column of everything that is not sky.
double silhouette_centre(const Image& frame) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (!is_sky(at(frame, x, y))) sum += x, ++count;
    return count ? sum / count : -1;
}

TEST_F(RiderDraw, APosedRiderCoversWhatHisBodiesPredict) {
    Rider* rider = make_rider("yz250f(2017)");
    ASSERT_NE(rider, nullptr);
    // Posed from a snapshot taken of the rider standing at (100, 0, 100).
    move_rider(*rider, 100, 0, 100);
    const SnapshotSpace space{512, -16};
    RiderSnapshot snapshot;
    snapshot_pack(*rider, space, snapshot);
    move_rider(*rider, -50, 3, 20);
    pose_from_snapshot(*rider, snapshot, 5, space);
    const Vec3 frame = body_position(*rider, BodyFrame);
    ASSERT_LT(length(frame - (Vec3{100, 0, 100} + to_vec3(bike_def(rider->bike).frame_centre))), 0.01);

    const Vec3 front = body_position(*rider, BodyFrontWheel), rear = body_position(*rider, BodyRearWheel);
    const BikeDef& def = bike_def(rider->bike);
    const Vec3 middle = (front + rear) * 0.5;
    // From his right side, level with the seat.
    begin(middle + Vec3{14, 1.5, 0}, middle + Vec3{0, 1.5, 0});
    draw(*rider);
    const Image side = finish("side");
    const double tyre = def.front_wheel.ring_radius + def.front_wheel.tube_radius * 0.5;
    for (const Vec3& axle : {front, rear}) {
        EXPECT_TRUE(covered(side, axle)) << "hub";
        EXPECT_TRUE(covered(side, axle + Vec3{0, -tyre, 0})) << "tyre under the axle";
        EXPECT_TRUE(covered(side, axle + Vec3{0, 0, tyre})) << "tyre behind the axle";
        EXPECT_FALSE(covered(side, axle + Vec3{0, -tyre - 0.5, 0})) << "nothing below the tyre";
    }
    const Vec3 rider_body = body_position(*rider, BodyRider);
    const Vec3 head = rider_body + pose_point(def, 0);
    EXPECT_TRUE(covered(side, head)) << "helmet";
    EXPECT_TRUE(covered(side, rider_body)) << "the torso between the head and the seat";
    EXPECT_GT(head.y, frame.y + 1.5) << "the head is well above the seat";
    EXPECT_FALSE(covered(side, head + Vec3{0, 1.2, 0})) << "nothing floats above the helmet";
    EXPECT_FALSE(covered(side, middle + Vec3{0, 0, -4.5})) << "nothing ahead of the bike";

    // The same rider from the front and from three quarters behind, to look at.
    begin(middle + Vec3{0, 3, -12}, middle + Vec3{0, 2, 0});
    draw(*rider);
    finish("front");
    begin(middle + Vec3{-8, 5, 9}, middle + Vec3{0, 2, 0});
    draw(*rider);
    finish("three-quarter");
    EXPECT_EQ(message_ring.shown, 0) << (message_ring.shown ? shown_message(0) : "");
}

TEST_F(RiderDraw, LeaningThirtyDegreesMovesTheSilhouetteThatWay) {
    Rider* rider = make_rider("cr125");
    ASSERT_NE(rider, nullptr);
    const Vec3 middle = (body_position(*rider, BodyFrontWheel) + body_position(*rider, BodyRearWheel)) * 0.5;
    // From behind (+z is the bike's rear): the rider's left is the picture's left.
    const Vec3 eye = middle + Vec3{0, 2.5, 14}, target = middle + Vec3{0, 2, 0};
    begin(eye, target);
    draw(*rider);
    const double upright = silhouette_centre(finish("upright"));
    // A turn about the bike's line on the ground, its top going to the rider's left.
    orient_rider(*rider, 0, 0, 1, kPi / 6);
    ASSERT_GT(roll_angle(rider->bodies[BodyFrame]), 0.5) << "leaning to the rider's left";
    begin(eye, target);
    draw(*rider);
    const double leaned = silhouette_centre(finish("leaned-left"));
    EXPECT_LT(leaned, upright - 15) << "the silhouette goes left";
}

TEST_F(RiderDraw, AWideNumberUsesTheCondensedFont) {
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    auto plate = [&](const char* text) { return number_plate_image(text, 128, 128, white, black).pixels; };
    Font& plain = text_state.fonts[NumberFont];
    Font& condensed = text_state.fonts[CondensedNumberFont];
    ASSERT_FALSE(plain.image.pixels.empty());
    ASSERT_FALSE(condensed.image.pixels.empty());
    const auto wide = plate("12345"), narrow = plate("7");
    // The same plates with one font only.
    std::swap(plain, condensed);
    const Font kept = condensed;
    condensed = Font{};
    const auto wide_condensed = plate("12345");
    std::swap(plain, condensed);
    plain = kept;
    const Font condensed_kept = condensed;
    condensed = Font{};
    const auto wide_plain = plate("12345"), narrow_plain = plate("7");
    condensed = condensed_kept;
    EXPECT_EQ(wide, wide_condensed);
    EXPECT_NE(wide, wide_plain);
    EXPECT_EQ(narrow, narrow_plain);
    // Dark digits on the light plate, clear at the border of every level.
    const MipChain chain = number_plate_image("12345", 128, 128, white, black);
    int ink = 0;
    for (size_t i = 0; i < size_t(128 * 128 * 4); i += 4) ink += chain.pixels[i] < 80 && chain.pixels[i + 3] > 200;
    EXPECT_GT(ink, 500);
    for (int level = 0; level < mip_level_count(128, 128); ++level) {
        const uint8_t* corner = &chain.pixels[mip_level_offset(chain, level)];
        EXPECT_EQ(corner[3], 0) << "level " << level;
    }
}

// Every bike in every colour scheme, every wheel scheme and every gear colour: all found, none
// fallen back to the bike's own, nothing said, and all of it drawn.
TEST_F(RiderDraw, EveryBikeAndLookOfTheDefaultDataLoadsAndDraws) {
    const std::vector<std::string> schemes = bike_schemes(), wheels = wheel_schemes(), gear = rider_gear_names();
    auto with = [](const char* name, const std::string& scheme) {
        std::string s = name;
        return scheme.empty() ? s : s.substr(0, s.rfind('.')) + "-" + scheme + s.substr(s.rfind('.'));
    };
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& def = bike_def(i);
        const std::string bike = with(def.bike_texture, schemes[size_t(i) % schemes.size()]);
        const std::string wheel = with(def.wheel_texture, wheels[size_t(i) % wheels.size()]);
        const std::string body = with(def.rider_body_texture, gear[size_t(i) % gear.size()]);
        const std::string head = with(def.rider_head_texture, gear[size_t(i / 2) % gear.size()]);
        RiderGear look{body.c_str(), head.c_str(), bike.c_str(), wheel.c_str(), "123"};
        Rider* rider = make_rider(def.name, look);
        ASSERT_NE(rider, nullptr) << def.name;
        const RiderAppearance& a = *rider->appearance;
        EXPECT_EQ(a.texture_names[0], bike);
        EXPECT_EQ(a.texture_names[1], wheel);
        EXPECT_EQ(a.texture_names[2], body);
        EXPECT_EQ(a.texture_names[3], head);
        for (GLuint t : {a.bike.base, a.wheels.base, a.rider.base, a.helmet.base, a.number_plate})
            EXPECT_NE(t, 0u) << def.name;
        for (const Model* m : {a.frame, a.fork_upper, a.fork_lower, a.swingarm, a.front_wheel, a.rear_wheel, a.body,
                               a.head, a.side_plates, a.front_plate, a.rider_plate})
            EXPECT_NE(m, nullptr) << def.name;
        const Vec3 middle = (body_position(*rider, BodyFrontWheel) + body_position(*rider, BodyRearWheel)) * 0.5;
        begin(middle + Vec3{10, 4, -6}, middle + Vec3{0, 2, 0});
        const int before = model_state.drawn_triangles;
        draw(*rider);
        EXPECT_GT(model_state.drawn_triangles, before + 500) << def.name;
        if (i == 0) finish("every-bike-first");
        free_rider(rider);
        riders.pop_back();
    }
    EXPECT_EQ(message_ring.shown, 0) << (message_ring.shown ? shown_message(0) : "");
}

int model_triangles(const Model* model) {
    int count = 0;
    for (const Mesh& mesh : model->meshes)
        if (!mesh.environment()) count += int(mesh.triangles.size() / 3);
    return count;
}

// The level of a model the data holds for 2^exponent ft, or the model itself when it has none.
const Model* level_or_base(const Model* model, int exponent) {
    const std::string lower = "@" + lower_detail_file(model->name.c_str(), exponent);
    for (const std::unique_ptr<Model>& level : model->lower_detail)
        if (level->name == lower) return level.get();
    return model;
}

// What a rider's drawing costs when every part is drawn at its level for 2^exponent ft: counted
// from the files, not from the level choice.
int rider_triangles_at(const RiderAppearance& a, int exponent) {
    int count = 0;
    for (const Model* m : {a.frame, a.fork_upper, a.fork_lower, a.swingarm, a.front_wheel, a.rear_wheel, a.body,
                           a.head, a.side_plates, a.front_plate, a.rider_plate})
        count += model_triangles(level_or_base(m, exponent));
    return count;
}

// A rider 40 ft off is drawn from the levels made for 32 ft and beyond, every bike part but the
// plates and the rider himself; 8 ft off from the full models.
TEST_F(RiderDraw, AFarRiderIsDrawnFromItsLowerLevels) {
    Rider* rider = make_rider("cr250(2007)");
    ASSERT_NE(rider, nullptr);
    const RiderAppearance& a = *rider->appearance;
    for (const Model* m : {a.frame, a.fork_upper, a.fork_lower, a.swingarm, a.front_wheel, a.rear_wheel, a.body, a.head})
        EXPECT_NE(level_or_base(m, 5), m) << m->name << " has a level for 32 ft";
    const Vec3 middle = (body_position(*rider, BodyFrontWheel) + body_position(*rider, BodyRearWheel)) * 0.5;
    struct Case {
        double distance;
        int exponent;  // the level every part is drawn at; 0 the full models
    };
    for (const Case c : {Case{8, 0}, Case{40, 5}}) {
        SCOPED_TRACE(c.distance);
        begin(middle + Vec3{0, 0, c.distance}, middle);
        const int before = model_state.drawn_triangles;
        draw(*rider);
        EXPECT_EQ(model_state.drawn_triangles - before,
                  c.exponent ? rider_triangles_at(a, c.exponent) : rider_triangles_at(a, 99));
    }
    EXPECT_LT(rider_triangles_at(a, 5), rider_triangles_at(a, 99) / 2) << "far riders cost under half";
}

// Ten riders at the start seen from behind as the chase camera sees them, near, in the middle
// distance and far: drawn from their lower levels they cover the same pixels as drawn from the
// full models (no holes, no wheel that stops reading as a wheel), with fewer triangles. Culling
// the back faces, as the scene does, changes nothing: the models are closed and wound outward.
TEST_F(RiderDraw, TheLowerLevelsOfAStartingLineKeepItsPicture) {
    const char* bikes[] = {"cr250(2007)", "yz250f(2017)", "kx250f(2018)", "rm250(2008)", "crf250(2018)",
                           "cr125", "rs50cr", "yz250f(2017)", "fc250(2018)", "cr250(2007)"};
    for (int i = 0; i < 10; ++i) {
        Rider* r = make_rider(bikes[i]);
        ASSERT_NE(r, nullptr) << bikes[i];
        // Two rows of five, 3.5 ft apart, the second row 8 ft behind and staggered.
        move_rider(*r, (i % 5 - 2) * 3.5 + (i / 5) * 1.75, 0, (i / 5) * 8.0);
    }
    // Rider pixels: anything that is not the clear sky.
    auto rider_pixels = [](const Image& f) {
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) n += !is_sky(at(f, x, y));
        return n;
    };
    auto differing = [](const Image& a, const Image& b) {
        int n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) n += is_sky(at(a, x, y)) != is_sky(at(b, x, y));
        return n;
    };
    struct View {
        const char* name;
        double back;       // ft behind the front row
        double cost;       // at most this share of the full models' triangles
    };
    // Near, the second row is within 16 ft and drawn whole.
    for (const View v : {View{"near", 16, 0.85}, View{"middle", 36, 0.5}, View{"far", 70, 0.5}}) {
        SCOPED_TRACE(v.name);
        const Vec3 eye{v.back * 0.5, 1 + v.back * 0.3, 8 + v.back}, target{0, 2, 4};
        auto picture = [&](float lod_scale, bool cull, const std::string& name, int* triangles) {
            model_state.settings.lod_scale = lod_scale;
            begin(eye, target);
            if (cull) glEnable(GL_CULL_FACE);
            const int before = model_state.drawn_triangles;
            for (const Rider* r : riders) draw(*r);
            *triangles = model_state.drawn_triangles - before;
            glDisable(GL_CULL_FACE);
            return finish(name);
        };
        int full_count = 0, culled_count = 0, level_count = 0;
        const Image full = picture(1e-6f, false, std::string("start-") + v.name + "-full", &full_count);
        const Image culled = picture(1e-6f, true, std::string("start-") + v.name + "-culled", &culled_count);
        const Image levels = picture(1.0f, true, std::string("start-") + v.name, &level_count);
        model_state.settings.lod_scale = 1.0f;
        const int covered = rider_pixels(full);
        ASSERT_GT(covered, 1000);
        EXPECT_EQ(differing(full, culled), 0) << "back faces never show";
        EXPECT_LT(differing(full, levels), covered / 20) << "the lower levels cover what the full models cover";
        EXPECT_EQ(culled_count, full_count);
        EXPECT_LT(level_count, v.cost * full_count);
    }
}

TEST_F(RiderDraw, AMissingVariantModelSendsTheBikeBackToItsOwnLook) {
    // A works texture in the home, but no works frame.
    std::ifstream in(std::string(TARVEX_GAME_DIR) + "/cr125.png", std::ios::binary);
    std::ofstream(dir / "xdg/Tarvex/cr125-works-red.png", std::ios::binary) << in.rdbuf();
    free_file_index();
    set_message_lines(20);
    RiderGear gear;
    gear.bike_texture = "@cr125-works-red.png";
    Rider* rider = make_rider("cr125", gear);
    ASSERT_NE(rider, nullptr);
    const RiderAppearance& a = *rider->appearance;
    bool said = false;
    for (int i = 0; i < message_ring.shown; ++i)
        said = said || std::string(shown_message(i)) == "Warning: Can't load @cr125_frame-works.jm";
    EXPECT_TRUE(said);
    EXPECT_EQ(a.texture_names[0], "@cr125.png");
    EXPECT_EQ(a.bike.base, load_texture("@cr125.png"));
    EXPECT_EQ(a.frame, get_model("@cr125_frame.jm"));
    EXPECT_EQ(a.swingarm, get_model("@cr125_swingarm.jm"));
    // The other groups kept their own.
    EXPECT_EQ(a.texture_names[1], "@wheels.png");
    set_message_lines(5);
}

}  // namespace
