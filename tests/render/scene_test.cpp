// The scene's arithmetic: the projection's tangents, the ghosts' fade, the cameras built from
// yaw and pitch and from key frames, and the key-frame files.
#include "render/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math.h"
#include "files/stream.h"
#include "support/temp_dir.h"

namespace {

TEST(Projection, TheFieldOfViewIsTheHorizontalAngleOfAFourByThreeView) {
    const struct {
        int width, height;
        float fov, tx, ty;
    } cases[] = {
        {1280, 720, 110, 1.90424f, 1.07113f},  // wider than 4:3: the 4:3 vertical angle, more at the sides
        {800, 800, 110, 1.42815f, 1.42815f},   // narrower: the horizontal angle kept
        {640, 480, 90, 1.0f, 0.75f},           // exactly 4:3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ScreenTangents t = projection_tangents(c.width, c.height, c.fov);
        EXPECT_NEAR(t.tx, c.tx, 1e-4);
        EXPECT_NEAR(t.ty, c.ty, 1e-4);
    }
}

TEST(Ghosts, FadeInBetweenHalfAndTheWholeFadeDistance) {
    const struct {
        float distance, fade, weight;
    } cases[] = {
        {0, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {40, 10, 1},
        {0, 0, 0},  // no fade distance: only a ghost exactly at the player is invisible
        {0.01f, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ghost_fade_weight(c.distance, c.fade), c.weight) << c.distance << " ft, fade " << c.fade;
}

void expect_matrix_near(const float* a, const float* b) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << "element " << i;
}

// Labels are drawn farthest first, and only those at least 2 ft in front of the camera; the
// depth is along the camera's view, not the distance from it.
TEST(LogLabels, OrderedFarthestFirstFromTwoFeetAhead) {
    Camera camera;
    camera.position[0] = 100;
    camera.position[2] = 50;
    yaw_pitch_matrix(float(kPi) / 2, 0, camera.matrix);  // looking along +x
    LogLabels log;
    const struct {
        float x, z;
    } places[] = {
        {110, 50},   // 0: 10 ft ahead
        {130, 80},   // 1: 30 ft ahead, well to the side
        {101.5f, 50}, // 2: too near
        {90, 50},    // 3: behind
        {102.5f, 50}, // 4: just far enough
        {130, 20},   // 5: as deep as 1: after it, as added
        {5000, 50},  // 6: far off
    };
    for (const auto& p : places) add_log_label(log, p.x, 3, p.z, "x");
    order_log_labels(log, camera.position, camera.matrix);
    EXPECT_EQ(log.order, (std::vector<int>{6, 1, 5, 0, 4}));

    // Long texts are cut; the newest label is the one distances are measured from.
    add_log_label(log, 1, 2, 3, std::string(5000, 'a').c_str());
    EXPECT_EQ(log.labels.back().text.size(), kLogLabelChars);
    EXPECT_FLOAT_EQ(distance_to_last_log_label(log, 4, 6, 3), 5.0f);
    add_log_label(log, NAN, 2, 3, "lost");  // a rider gone wild leaves nothing
    EXPECT_EQ(log.labels.back().text.size(), kLogLabelChars);
    clear_log_labels(log);
    EXPECT_EQ(distance_to_last_log_label(log, 4, 6, 3), kNoLogLabelDistance);
    order_log_labels(log, camera.position, camera.matrix);
    EXPECT_TRUE(log.order.empty());
}

TEST(Cameras, YawAndPitchLookWhereTheySay) {
    float m[9];
    yaw_pitch_matrix(float(kPi) / 2, 0.3f, m);
    // The view is the negated third column: east (+x) and a little up.
    EXPECT_NEAR(-m[2], std::cos(0.3f), 1e-6);
    EXPECT_NEAR(-m[5], std::sin(0.3f), 1e-6);
    EXPECT_NEAR(-m[8], 0, 1e-6);
    EXPECT_NEAR(m[3], 0, 1e-6);  // the right axis stays level

    const float eye[3] = {0, 0, 0}, target[3] = {10, 0, 0};
    float look[9], east[9];
    look_at_matrix(eye, target, look);
    yaw_pitch_matrix(float(kPi) / 2, 0, east);
    expect_matrix_near(look, east);
}

TEST(Cameras, FirstPersonEyeRidesOnTheRiderBodyAndPitchesDown) {
    const double position[3] = {10, 2, 30};
    const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Camera c;
    first_person_camera(position, identity, 1, 90, c);
    EXPECT_NEAR(c.position[0], 10, 1e-5);
    EXPECT_NEAR(c.position[1], 2 + 1.058383, 1e-5);
    EXPECT_NEAR(c.position[2], 30 - 1.1933695, 1e-5);
    // Pitched a quarter turn about the right axis, the backward axis points up: the view is
    // straight down.
    EXPECT_NEAR(-c.matrix[5], -1, 1e-5);
}

TEST(KeyFrames, TheCameraHoldsTheEndsAndPassesThroughTheMiddle) {
    std::vector<CameraKeyFrame> keys = {key_frame_of((const float[3]){0, 10, 0}, 0.5f, 0.1f, 60, 100),
                                        key_frame_of((const float[3]){100, 20, -40}, 0.5f, 0.1f, 90, 200)};
    Camera c;
    ASSERT_TRUE(key_frame_camera(keys, 150, c));
    EXPECT_NEAR(c.position[0], 50, 1e-4);
    EXPECT_NEAR(c.position[1], 15, 1e-4);
    EXPECT_NEAR(c.position[2], -20, 1e-4);
    EXPECT_NEAR(c.fov, 75, 1e-4);
    // Both keys look the same way, so the camera looks that way too: as the free camera did.
    float free[9];
    yaw_pitch_matrix(0.5f, 0.1f, free);
    expect_matrix_near(c.matrix, free);

    for (double tic : {50.0, 100.0}) {
        ASSERT_TRUE(key_frame_camera(keys, tic, c));
        EXPECT_EQ(c.position[0], 0) << tic;
        EXPECT_EQ(c.fov, 60) << tic;
    }
    ASSERT_TRUE(key_frame_camera(keys, 250, c));
    EXPECT_EQ(c.position[0], 100);
    EXPECT_EQ(c.position[2], -40);
    EXPECT_FALSE(key_frame_camera({}, 10, c));

    // With neighbours on both sides the tangents follow them: between the middle two of four
    // evenly spaced keys on a line the camera stays on the line at an even speed.
    keys.push_back(key_frame_of((const float[3]){200, 30, -80}, 0.5f, 0.1f, 90, 300));
    keys.push_back(key_frame_of((const float[3]){300, 40, -120}, 0.5f, 0.1f, 90, 400));
    ASSERT_TRUE(key_frame_camera(keys, 250, c));
    EXPECT_NEAR(c.position[0], 150, 1e-3);
    EXPECT_NEAR(c.position[1], 25, 1e-3);
}

TEST(KeyFrames, FilesReadBackInTicOrderAndStopAtABadLine) {
    TempDir dir;
    std::vector<CameraKeyFrame> keys = {key_frame_of((const float[3]){1.5f, 2, 3}, 1, -0.25f, 70, 40),
                                        key_frame_of((const float[3]){-4, 5, 6.25f}, -2, 0.5f, 95.5f, 12)};
    write_text_file(dir / "keys", key_frames_text(keys));
    std::vector<CameraKeyFrame> back;
    {
        UniqueStream in(stream_open((dir / "keys").c_str(), "rb"));
        ASSERT_TRUE(read_key_frames(in.get(), back));
    }
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].tic, 12);  // kept sorted by tic
    EXPECT_EQ(back[1].tic, 40);
    EXPECT_EQ(back[0].position[2], 6.25f);
    EXPECT_NEAR(back[1].quaternion[3], keys[0].quaternion[3], 1e-4);
    EXPECT_EQ(back[0].fov, 95.5f);

    write_text_file(dir / "bad", "1 2 3 0 0 0 1 90 5\n1 2 3 0 0 0 1 90\n1 2 3 0 0 0 1 90 9\n");
    UniqueStream in(stream_open((dir / "bad").c_str(), "rb"));
    EXPECT_FALSE(read_key_frames(in.get(), back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].tic, 5);
}

TEST(KeyFrames, FileNamesArePlainNamesUnderKeycam) {
    EXPECT_EQ(key_file_name("  orbit  "), "@keycam/orbit");
    for (const char* bad : {"", "   ", "../config", "a/b", "x\\y"}) EXPECT_EQ(key_file_name(bad), "") << bad;
}

}  // namespace
