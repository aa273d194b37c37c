// The generated models as a player sees them: every bike, the rider in each gear colour on a
// bike, drawn under a virtual X server and saved as PNG files under the test run's folder
// ("render-frames/model-*.png") for anyone to look at. The pixel checks are coarse: the bike
// stands where it should with its own colours, and the number plates show their digits.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike_models.h"
#include "core/messages.h"
#include "data_set.h"
#include "files/file_index.h"
#include "hud_pictures.h"
#include "render/gl_setup.h"
#include "render/model_draw.h"
#include "render/text.h"
#include "render/textures.h"
#include "rider_models.h"
#include "../render/gl_test_support.h"
#include "rider_pose.h"

namespace {

constexpr int kWidth = 480, kHeight = 300;

class ModelPreview : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        std::string problem;
        ASSERT_TRUE(write_models(dir / "data", problem)) << problem;
        ASSERT_TRUE(write_hud_pictures(dir / "data", problem)) << problem;
        free_file_index();
        fixed_function_renderer();
        ASSERT_TRUE(make_offscreen_target(offscreen, kWidth, kHeight));
    }
    void TearDown() override {
        if (!IsSkipped()) {
            for (GLuint plate : plates) glDeleteTextures(1, &plate);
            free_offscreen_target(offscreen);
            free_fonts();
            free_models(true);
        }
        GlTest::TearDown();
    }

    // A clear frame seen from `eye` toward `target`, lit by a low sun from the front left.
    void begin(Vec3 eye, Vec3 target, bool ground = true) {
        camera = eye;
        begin_look_at(offscreen, eye, target, std::tan(0.25));
        const GLfloat sun[4] = {0.5f, 0.75f, -0.45f, 0}, ambient[4] = {0.4f, 0.4f, 0.42f, 1};
        const GLfloat diffuse[4] = {0.75f, 0.72f, 0.68f, 1}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
        const GLfloat white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glFogf(GL_FOG_DENSITY, 0.0f);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!ground) return;
        // Ground: a disc of dirt under the wheels.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0, 1, 0);
        glColor3f(0.45f, 0.38f, 0.3f);
        glVertex3f(0, 0, 3.5f);
        for (int i = 0; i <= 32; ++i) glVertex3d(8 * std::cos(i * kPi / 16), 0, 3.5 + 8 * std::sin(i * kPi / 16));
        glEnd();
        glColor3f(1, 1, 1);
        glEnable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
    }

    Image finish_frame(const std::string& name) {
        glFinish();
        const Image frame = read_frame(kWidth, kHeight);
        save_frame(frame, name);
        return frame;
    }

    void draw_at(const char* model, Vec3 at, const float* rotation = nullptr, const BonePalette* bones = nullptr) {
        Model* m = get_model(model);
        ASSERT_NE(m, nullptr) << model;
        glPushMatrix();
        glTranslated(at.x, at.y, at.z);
        if (rotation) glMultMatrixf(rotation);
        ModelPlace place;
        place.position[0] = float(at.x), place.position[1] = float(at.y), place.position[2] = float(at.z);
        draw_model(m, camera_f(), place, bones);
        glPopMatrix();
    }
    const float* camera_f() {
        camera_floats[0] = float(camera.x), camera_floats[1] = float(camera.y), camera_floats[2] = float(camera.z);
        return camera_floats;
    }

    // A number-plate picture as the game makes it: the digits painted into a clear square, then
    // coloured from the ".info" colours of the bike's texture.
    GLuint plate_texture(const char* number, const float background[3], const float foreground[3]) {
        Image image{128, 128, 4, {}};
        for (int i = 0; i < 128 * 128; ++i) image.pixels.insert(image.pixels.end(), {255, 255, 255, 0});
        render_text_to_image(image, 1, 1, 1, 1, number);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            const float k = image.pixels[i] / 255.0f;
            for (int c = 0; c < 3; ++c) image.pixels[i + size_t(c)] = uint8_t((foreground[c] + (background[c] - foreground[c]) * k) * 255);
            image.pixels[i + 3] = uint8_t(std::max<int>(image.pixels[i + 3], 230));
        }
        last_plate = image;
        size_t memory = 0;
        GLuint id = create_texture(make_mip_chain(image, MipAlpha::Mean), 0, memory);
        plates.push_back(id);
        return id;
    }

    void draw_bike(const BikeDef& d, const char* texture, GLuint plate) {
        glBindTexture(GL_TEXTURE_2D, texture_or_default(texture));
        texture_state.bound = 0;
        const std::pair<const char*, int> parts[] = {{d.frame_model, BodyFrame}, {d.fork_upper_model, BodyUpperFork},
                                                     {d.fork_lower_model, BodyLowerFork}, {d.swingarm_model, BodySwingarm}};
        for (const auto& [model, body] : parts) draw_at(model, body_origin(d, body));
        glBindTexture(GL_TEXTURE_2D, texture_or_default(d.wheel_texture));
        texture_state.bound = 0;
        draw_at(d.front_wheel_model, body_origin(d, BodyFrontWheel));
        draw_at(d.rear_wheel_model, body_origin(d, BodyRearWheel));
        glBindTexture(GL_TEXTURE_2D, plate);
        draw_at(d.side_plates_model, body_origin(d, BodyFrame));
        draw_at(d.front_plate_model, body_origin(d, BodyUpperFork));
    }

    void draw_rider(const BikeDef& d, const std::string& gear, GLuint plate) {
        const BonePalette bones = pose_rider(d);
        glBindTexture(GL_TEXTURE_2D, texture_or_default(("@rider_body" + gear + ".png").c_str()));
        texture_state.bound = 0;
        draw_at(d.rider_body_model, {0, 0, 0}, nullptr, &bones);
        glBindTexture(GL_TEXTURE_2D, plate);
        draw_at(d.rider_plate_model, {0, 0, 0}, nullptr, &bones);
        glBindTexture(GL_TEXTURE_2D, texture_or_default(("@rider_head" + gear + ".png").c_str()));
        texture_state.bound = 0;
        float rotation[16];
        head_rotation(rotation);
        draw_at(d.rider_head_model, to_vec3(d.rider_centre) + pose_point(d, 0), rotation);
    }

    OffscreenTarget offscreen;
    Vec3 camera;
    float camera_floats[3] = {};
    std::vector<GLuint> plates;
    Image last_plate;
};

// The number of pixels whose red stands well above their green and blue.
int red_pixels(const Image& frame) {
    int count = 0;
    for (size_t i = 0; i + 2 < frame.pixels.size(); i += 3)
        count += frame.pixels[i] > frame.pixels[i + 1] + 70 && frame.pixels[i] > frame.pixels[i + 2] + 70;
    return count;
}

// Columns holding anything but the sky, leftmost and rightmost, in the rows above the ground.
std::pair<int, int> silhouette_columns(const Image& frame, int bottom_row) {
    int left = kWidth, right = -1;
    for (int y = 0; y < bottom_row; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &frame.pixels[(size_t(y) * kWidth + size_t(x)) * 3];
            if (std::abs(p[0] - 158) + std::abs(p[1] - 178) + std::abs(p[2] - 199) > 24)
                left = std::min(left, x), right = std::max(right, x);
        }
    return {left, right};
}

TEST_F(ModelPreview, EveryBikeStandsOnItsWheelsInItsOwnColours) {
    const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    const GLuint plate = plate_texture("23", white, black);
    // The digits are dark on the light plate.
    int ink = 0;
    for (size_t i = 0; i < last_plate.pixels.size(); i += 4) ink += last_plate.pixels[i] < 80;
    EXPECT_GT(ink, 400) << "the plate shows its number";
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        // Straight from the right side, the wheelbase across the middle of the frame.
        std::string name = d.name;
        for (char& c : name) if (c == '(' || c == ')') c = '_';
        begin({9, 4.5, -2.5}, {0, 1.9, 3.5});
        draw_bike(d, d.bike_texture, plate);
        const Image view = finish_frame("model-bike-" + name + ".png");
        // Red bikes show their red plastics; the others hardly any red.
        if (i == 0) {
            EXPECT_GT(red_pixels(view), 2000) << d.name;
        } else if (i == find_bike_def("yz250f(2017)")) {
            EXPECT_LT(red_pixels(view), 300) << d.name;
        }
        begin({14, 2.2, 3.55}, {0, 2.2, 3.55}, false);
        draw_bike(d, d.bike_texture, plate);
        const Image side = finish_frame("model-bike-" + name + "-side.png");
        // The tyres' outer edges at the axles 4.89 ft apart plus both radii: about 7.1 ft of the
        // 7.2 ft the view holds at that distance.
        auto [left, right] = silhouette_columns(side, kHeight);
        const double feet_per_pixel = 2 * 14 * std::tan(0.25) / kHeight;
        EXPECT_NEAR((right - left) * feet_per_pixel, 4.89 + 1.1667 + 1.0833 + 0.3, 0.6) << d.name;
    }
    EXPECT_EQ(message_ring.shown, 0) << (message_ring.shown ? shown_message(0) : "");
}

TEST_F(ModelPreview, TheRiderSitsOnTheBikeInEveryGearColour) {
    const BikeDef& d = bike_def(find_bike_def("yz250f(2017)"));
    const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    const GLuint plate = plate_texture("7", white, black);
    for (const std::string& name : rider_gear_names()) {
        const std::string gear = name.empty() ? "" : "-" + name;
        begin({9, 5.5, -3.5}, {0, 2.8, 3.5});
        draw_bike(d, d.bike_texture, plate);
        draw_rider(d, gear, plate);
        finish_frame("model-rider" + gear + ".png");
        // From behind, the number on the back.
        begin({2.5, 6.5, 13}, {0, 3.6, 4}, true);
        draw_bike(d, d.bike_texture, plate);
        draw_rider(d, gear, plate);
        const Image back = finish_frame("model-rider" + gear + "-back.png");
        // From the side, the rider stands over the bike: above the height of 4 ft (row 125, the
        // camera looking level from 3.4 ft at 42 pixels a foot) there is a rider, not sky.
        begin({14, 3.4, 3.55}, {0, 3.4, 3.55}, false);
        draw_bike(d, d.bike_texture, plate);
        draw_rider(d, gear, plate);
        const Image side = finish_frame("model-rider" + gear + "-side.png");
        int above_seat = 0;
        for (int y = 0; y < 125; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &side.pixels[(size_t(y) * kWidth + size_t(x)) * 3];
                above_seat += std::abs(p[0] - 158) + std::abs(p[1] - 178) + std::abs(p[2] - 199) > 24;
            }
        EXPECT_GT(above_seat, 2000) << "gear " << gear;
        (void)back;
    }
    EXPECT_EQ(message_ring.shown, 0) << (message_ring.shown ? shown_message(0) : "");
}

TEST_F(ModelPreview, TheGateAndTheTracksideObjects) {
    // A row of four gate segments, the second and fourth raised about their hinges; bales, tuff
    // blocks in their colours and a run of tape behind.
    begin({-9, 7, 16}, {1, 1, 0});
    glBindTexture(GL_TEXTURE_2D, texture_or_default("@startgate.ppm"));
    texture_state.bound = 0;
    for (int i = 0; i < 4; ++i) {
        float raise[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (i % 2) {
            const float a = 3 * kPiF / 16;  // up about the hinge, its far edge rising
            raise[5] = std::cos(a), raise[6] = -std::sin(a), raise[9] = std::sin(a), raise[10] = std::cos(a);
        }
        draw_at("@startgate.jm", {-6.0 + 4.0 * i, 0, 2}, raise);
    }
    glBindTexture(GL_TEXTURE_2D, texture_or_default("@haybale.png"));
    texture_state.bound = 0;
    for (int i = 0; i < 3; ++i) draw_at("@haybale.jm", {-5.0 + 3.1 * i, 0, -3});
    draw_at("@haybale.jm", {-3.45, 1.44, -3});
    const char* blocks[] = {"@tuffblock.png", "@tuffblock-red.png", "@tuffblock-blue.png", "@tuffblock-white.png"};
    for (int i = 0; i < 4; ++i) {
        glBindTexture(GL_TEXTURE_2D, texture_or_default(blocks[i]));
        texture_state.bound = 0;
        draw_at("@tuffblock.jm", {-8.0 + 4.1 * i, 0, -7});
    }
    glBindTexture(GL_TEXTURE_2D, texture_or_default("@tape.png"));
    texture_state.bound = 0;
    for (int i = 0; i < 3; ++i) draw_at("@tape.jm", {-12.0 + 8 * i, 0, -10});
    const Image frame = finish_frame("model-trackside.png");
    // The gate's painted face and the bales' straw are in the picture.
    int straw = 0;
    for (size_t i = 0; i + 2 < frame.pixels.size(); i += 3)
        straw += frame.pixels[i] > 150 && frame.pixels[i + 1] > 120 && frame.pixels[i + 2] < 110;
    EXPECT_GT(straw, 1500);
    EXPECT_EQ(message_ring.shown, 0) << (message_ring.shown ? shown_message(0) : "");
}

}  // namespace
