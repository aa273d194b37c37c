// The rider's pose and look worked out without a display: variant names, two-bone reaching, the
// skeleton of a seated rider, the drawing lean, and number-plate colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/rider_feet.h"
#include "render/rider_draw.h"
#include "render/rider_look.h"
#include "render/skeleton.h"
#include "support/one_bike.h"

namespace {

TEST(RiderLook, VariantNames) {
    struct Case {
        const char* base;
        const char* texture;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"@cr125_frame.jm", "@cr125-works-red.png", ".jm", "@cr125_frame-works.jm"},
        {"@cr125-works-red.png", "@cr125-works-red.png", ".foo", "@cr125-works.foo"},
        {"@cr125.png", "@cr125-works-red.png", ".foo", "@cr125-works.foo"},
        // The texture's folder does not count; the base keeps its own.
        {"@bikes/cr125_frame.jm", "@my.gear/cr125-works-red.png", ".jm", "@bikes/cr125_frame-works.jm"},
        {"@a.b/frame", "@x-works-red.png", ".jm", ""},  // a '.' only in the folder
        // One dash is a colour scheme of the bike's own models, not a model variant.
        {"@cr125_frame.jm", "@cr125-black.png", ".jm", ""},
        {"@cr125_frame.jm", "@cr125.png", ".jm", ""},
        {"@frame", "@cr125-works-red.png", ".jm", ""},
        {"@cr125_frame.jm", "@my-team/cr125.png", ".jm", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(variant_name(c.base, c.texture, c.ext), c.expected) << c.base << " + " << c.texture;
}

TEST(RiderLook, PlateColoursFromInfo) {
    struct Case {
        const char* info;
        uint8_t background[3], foreground[3];
    } cases[] = {
        {"[numberbackground:1,0.5,0]\n[numberforeground:0.2,0.2,0.2]\n", {255, 127, 0}, {51, 51, 51}},
        {"[numberforeground:2,-1,1]", {255, 255, 255}, {255, 0, 255}},  // clamped
        {"[numberbackground:0.5,0.5]", {255, 255, 255}, {0, 0, 0}},     // not a full triple
        {"nothing here", {255, 255, 255}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
        plate_colours_from_info(c.info, background, foreground);
        EXPECT_EQ(0, std::memcmp(background, c.background, 3)) << c.info;
        EXPECT_EQ(0, std::memcmp(foreground, c.foreground, 3)) << c.info;
    }
}

TEST(Skeleton, TwoBoneReachingKeepsItsBonesAndReachesOrPoints) {
    const double a = 0.9, b = 1.15;
    const Vec3 root{1, 2, 3};
    struct Case {
        Vec3 target, pole;
        bool reachable;
    } cases[] = {
        {{1.5, 1.0, 2.0}, {0, 0, 0}, true},
        {{1, 2, 4.5}, {1, 1, 3}, true},
        {{1 + 0.3, 2, 3}, {1, 5, 3}, true},          // folded nearly shut
        {{4, 2, 3}, {2, 1, 3}, false},               // out of reach: pointed at
        {{1, 2, 30}, {1, 1, 3}, false},
        {{1, 0.5, 3}, {1, -5, 3}, true},             // the pole on the limb's line: still a limb
    };
    for (const Case& c : cases) {
        const Vec3 joint = two_bone_ik(root, c.target, a, b, c.pole);
        EXPECT_NEAR(length(joint - root), a, 1e-9);
        const Vec3 along = normalize_or(c.target - root, {});
        const double reach = std::min(length(c.target - root), 0.95 * (a + b));
        const Vec3 end = root + along * reach;  // where the limb's end goes
        EXPECT_NEAR(length(end - joint), b, 1e-9);
        if (c.reachable) {
            EXPECT_NEAR(length(end - c.target), 0, 1e-9);
        }
        // The joint bends toward the pole.
        const Vec3 bend = joint - root - along * dot(joint - root, along);
        const Vec3 to_pole = c.pole - root - along * dot(c.pole - root, along);
        if (length(to_pole) > 1e-9) {
            EXPECT_GT(dot(bend, to_pole), 0);
        }
    }
}

// A cr125 standing as created, ready to be drawn.
using SeatedRider = OneBike;

// Where the skinning puts a rest-pose point carried by one bone.
Vec3 skinned(const BonePalette& p, int bone, Vec3 rest) {
    const float* c = &p.centres[bone * 3];
    const float* t = &p.translations[bone * 3];
    const float* r = &p.rotations[bone * 9];
    const Vec3 d = rest - Vec3{c[0], c[1], c[2]};
    return Vec3{t[0], t[1], t[2]} + Vec3{r[0], r[1], r[2]} * d.x + Vec3{r[3], r[4], r[5]} * d.y +
           Vec3{r[6], r[7], r[8]} * d.z;
}

TEST_F(SeatedRider, HandsOnTheGripsAndFeetOnThePegs) {
    const BikeDef& def = bike_def(rider->bike);
    RiderFigure figure = rider_figure(*rider, nullptr);
    lean_for_drawing(figure, def);
    const BonePalette bones = rider_skeleton(figure, def);
    ASSERT_EQ(bones.count, 9);
    const float* q = def.pose_points;
    // The rest pose's hands lie a forearm beyond the elbows, its soles a shin below the knees.
    const Vec3 rest_hand[2] = {{q[31] - q[28], q[32], q[33]}, {q[34] + q[28], q[35], q[36]}};
    const Vec3 rest_sole[2] = {{q[43], q[44] - q[30], q[45]}, {q[46], q[47] - q[30], q[48]}};
    const Vec3 grip[2] = {body_point(figure.bodies[BodyUpperFork], pose_point(def, 15)),
                          body_point(figure.bodies[BodyUpperFork], pose_point(def, 18))};
    for (int side = 0; side < 2; ++side) {
        EXPECT_LT(length(skinned(bones, side, rest_hand[side]) - grip[side]), 0.02) << "hand " << side;
        EXPECT_LT(length(skinned(bones, 4 + side, rest_sole[side]) - figure.feet[side]), 0.02) << "foot " << side;
        // Each bone is a rotation: the limb keeps its length.
        const float* r = &bones.rotations[side * 9];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(std::sqrt(r[c * 3] * r[c * 3] + r[c * 3 + 1] * r[c * 3 + 1] + r[c * 3 + 2] * r[c * 3 + 2]), 1,
                        1e-5);
    }
    // Elbows sit outside the shoulders' line and below the shoulders; knees ahead of the hips.
    EXPECT_LT(bones.translations[0 * 3], bones.translations[2 * 3]);
    EXPECT_GT(bones.translations[1 * 3], bones.translations[3 * 3]);
    EXPECT_LT(bones.translations[4 * 3 + 2], bones.translations[6 * 3 + 2]);
}

TEST_F(SeatedRider, AFallenRiderLiesWhereHisBodyIs) {
    const BikeDef& def = bike_def(rider->bike);
    RiderFigure figure = rider_figure(*rider, nullptr);
    const Vec3 seated_hand = skinned(rider_skeleton(figure, def), 1, {def.pose_points[34] + def.pose_points[28],
                                                                      def.pose_points[35], def.pose_points[36]});
    // Thrown 8 ft to the side, lying on his back.
    figure.down_tics = 200;
    FigureBody& body = figure.bodies[BodyRider];
    body.position += Vec3{8, -2, 0};
    body.axes[1] = {0, 0, 1};
    body.axes[2] = {0, -1, 0};
    const BonePalette bones = rider_skeleton(figure, def);
    for (int bone = 0; bone < 9; ++bone) {
        const Vec3 joint{bones.translations[bone * 3], bones.translations[bone * 3 + 1], bones.translations[bone * 3 + 2]};
        EXPECT_LT(length(joint - body.position), 3.5) << "bone " << bone << " stays with the body";
    }
    // His hand is where it held the bars, turned and carried with him, not reaching back to them.
    const Vec3 hand = skinned(bones, 1, {def.pose_points[34] + def.pose_points[28], def.pose_points[35], def.pose_points[36]});
    const FigureBody seated = rider_figure(*rider, nullptr).bodies[BodyRider];
    auto local = [](const FigureBody& b, Vec3 p) {
        const Vec3 d = p - b.position;
        return Vec3{dot(d, b.axes[0]), dot(d, b.axes[1]), dot(d, b.axes[2])};
    };
    EXPECT_LT(length(local(body, hand) - local(seated, seated_hand)), 0.05);
}

TEST_F(SeatedRider, TheDrawingLeanTurnsAboutTheLeftHipAndTheHeadLooksAhead) {
    const BikeDef& def = bike_def(rider->bike);
    RiderFigure figure = rider_figure(*rider, nullptr);
    const FigureBody before = figure.bodies[BodyRider];
    // Crouched over the bars: his chest half a foot behind them.
    const Vec3 chest = body_point(figure.bodies[BodyRider], {0, def.pose_points[4], def.pose_points[5]});
    const Vec3 bars = body_point(figure.bodies[BodyUpperFork], {0, def.pose_points[16], def.pose_points[17]});
    figure.bodies[BodyRider].position += bars - chest + Vec3{0, 0, 0.5};
    const FigureBody crouched = figure.bodies[BodyRider];
    lean_for_drawing(figure, def);
    const FigureBody& leaned = figure.bodies[BodyRider];
    const Vec3 hip = pose_point(def, 9);
    EXPECT_LT(length(body_point(leaned, hip) - body_point(crouched, hip)), 1e-9);
    // He sits back from the bars instead of reaching through them.
    EXPECT_GT(dot(leaned.axes[1], Vec3{0, 0, 1}), 0.01) << "the back tips away from the bars";
    EXPECT_GT(length(body_point(leaned, {0, def.pose_points[4], def.pose_points[5]}) - bars), 0.5 + 0.01);
    EXPECT_NEAR(length(leaned.axes[1]), 1, 1e-9);
    EXPECT_NEAR(dot(leaned.axes[1], leaned.axes[2]), 0, 1e-9);
    // Upright and far from the bars nothing changes.
    RiderFigure upright = rider_figure(*rider, nullptr);
    upright.bodies[BodyRider].position += Vec3{0, 0.5, 1};
    const Vec3 place = upright.bodies[BodyRider].position;
    lean_for_drawing(upright, def);
    EXPECT_EQ(upright.bodies[BodyRider].position, place);

    // Riding forward (-z) the helmet looks forward and a little down; riding to his right it
    // turns right, no further than a neck allows.
    figure = rider_figure(*rider, nullptr);
    figure.rider_velocity = {0, 0, -40};
    const FigureBody ahead = head_pose(figure, def);
    EXPECT_LT(length(ahead.position - body_point(before, pose_point(def, 0))), 1e-9);
    EXPECT_GT(ahead.axes[2].z, 0.8) << "the visor (-z) faces the way he goes";
    EXPECT_GT(ahead.axes[2].y, 0.05) << "and looks down at the ground ahead";
    figure.rider_velocity = {40, 0, -40};
    const FigureBody turned = head_pose(figure, def);
    EXPECT_LT(turned.axes[2].x, -0.2) << "looking to his right turns the back of the head left";
    figure.rider_velocity = {40, 0, 0};
    EXPECT_LT(dot(head_pose(figure, def).axes[2], turned.axes[2]), 1.0);
    EXPECT_GT(head_pose(figure, def).axes[2].z, 0) << "never looks over his shoulder";
}

}  // namespace
