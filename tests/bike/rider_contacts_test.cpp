#include "bike/rider_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "platform/log.h"
#include "support/temp_dir.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CollisionShape spheres(const std::vector<ShapePrimitive>& primitives) {
    CollisionShape shape;
    for (const ShapePrimitive& p : primitives) {
        shape.primitives.push_back(p);
        shape.bounding_radius = std::fmax(shape.bounding_radius,
                                          float(length(to_vec3(p.centre))) + p.radius);
    }
    return shape;
}

ShapePrimitive ball(double x, double y, double z, float radius, float stiffness = 2500,
                    float damping = 250, float friction = 0.8f) {
    return {{float(x), float(y), float(z)}, radius, friction, stiffness, damping};
}

Vec3 position_of(dBodyID body) { return to_vec3(dBodyGetPosition(body)); }
Vec3 velocity_of(dBodyID body) { return to_vec3(dBodyGetLinearVel(body)); }

void set_velocity(Rider& rider, Vec3 v) {
    for (dBodyID body : rider.bodies) dBodySetLinearVel(body, v.x, v.y, v.z);
}

// A 128 ft square of level ground and small collision shapes for the standard names, sized for
// the standard bike geometry so that a bike at rest stands on its tyres only: every part clears
// the ground even with the fork and the swingarm at their stops.
class RiderContacts : public ::testing::Test {
protected:
    void SetUp() override {
        physics = create_physics_world();
        init_height_field(ground, 6, 1.0f, 0.0f, 0.0f);
        ground.tiles.assign(1, TileInfo{});
        finish_height_field(ground);
        add_shape("@generic_frame.shp", spheres({ball(0, 0, 0, 0.45f), ball(0, 0.3, -0.8, 0.35f),
                                                 ball(0, 0.1, 0.8, 0.35f)}));
        add_shape("@generic_fork_upper.shp", spheres({ball(0, 0, 0, 0.3f)}));
        add_shape("@generic_fork_lower.shp", spheres({ball(0, 0, 0, 0.25f)}));
        add_shape("@generic_swingarm.shp", spheres({ball(0, 0, 0, 0.25f)}));
        add_shape("@front_wheel.shp", spheres({ball(0, 0.83, 0, 0.33f), ball(0, -0.83, 0, 0.33f),
                                               ball(0, 0, 0.83, 0.33f), ball(0, 0, -0.83, 0.33f)}));
        add_shape("@rear_wheel.shp", spheres({ball(0, 0.75, 0, 0.33f), ball(0, -0.75, 0, 0.33f),
                                              ball(0, 0, 0.75, 0.33f), ball(0, 0, -0.75, 0.33f)}));
        add_shape("@generic_rider.shp", spheres({ball(0, 0, 0, 0.8f), ball(0, 0.9, 0, 0.4f)}));
        scene.joints = contact_joints(physics);
        scene.terrain = &ground;
        scene.statues = &statues;
        scene.tic = 1000;
    }
    void TearDown() override {
        for (Rider* r : riders) free_rider(r);
        destroy_physics_world(physics);
    }
    void add_shape(const std::string& name, const CollisionShape& shape) {
        shapes.entries.push_back({name, std::make_unique<CollisionShape>(shape)});
    }
    // A cr125 standing on the ground with its frame centre above (x, z), facing -z.
    Rider* make(double x, double z, int slot = 0) {
        RiderDef def;
        def.bike_name = "cr125";
        def.slot = slot;
        def.shapes = &shapes;
        Rider* r = create_rider(physics, def);
        riders.push_back(r);
        const BikeDef& bike = bike_def(r->bike);
        move_rider(*r, x, 0.05, z - bike.frame_centre[2]);
        r->start_position = position_of(r->bodies[BodyFrame]);
        return r;
    }
    // One tic of a race with only these riders: ground contacts, then the world step.
    void step(Rider& rider) {
        rider_world_contacts(scene, rider, 1.0);
        step_physics_world(physics);
        scene.tic += 1;
    }
    int statue_with(const std::string& shape_name, double x, double z, float y_offset = 0) {
        TrackServices services;
        services.shapes = &shapes;
        int index = add_statue(statues, ground, services, float(x), y_offset, float(z), 0, "", "",
                               shape_name);
        statue_buckets_fill(statues, ground.extent);
        return index;
    }
    bool touches_ground(const Rider& r, RiderBody body) {
        dBodyID b = r.bodies[body];
        return sphere_set_terrain_contacts(ground, scene.joints, *r.shapes[body], nullptr,
                                           dBodyGetRotation(b), position_of(b));
    }

    PhysicsWorld physics;
    HeightField ground;
    ShapeCache shapes;
    StatueTable statues;
    ContactScene scene;
    std::vector<Rider*> riders;
};

TEST_F(RiderContacts, ABikeLeftAloneSettlesOnItsTyres) {
    Rider* r = make(64, 64);
    // The rider model holds the rider's body in its seat; a fixed joint stands in for it here.
    dJointID seat = dJointCreateFixed(physics.world, nullptr);
    dJointAttach(seat, r->bodies[BodyRider], r->bodies[BodyFrame]);
    dJointSetFixed(seat);
    for (int t = 0; t < 256; ++t) step(*r);
    ASSERT_TRUE(rider_state_finite(*r));
    EXPECT_GT(r->wheels[FrontWheel].depth, 0);
    EXPECT_GT(r->wheels[RearWheel].depth, 0);
    EXPECT_LT(length(velocity_of(r->bodies[BodyFrame])), 0.25);
    for (RiderBody body : {BodyFrame, BodyUpperFork, BodyLowerFork, BodySwingarm, BodyRider})
        EXPECT_FALSE(touches_ground(*r, body)) << body;
    EXPECT_FALSE(r->ground_touched);
    // Both tyres carry the bike: their contact joints push up.
    EXPECT_GT(r->wheels[FrontWheel].feedback.f1[1], 10);
    EXPECT_GT(r->wheels[RearWheel].feedback.f1[1], 10);
}

TEST_F(RiderContacts, AStatueStopsARiderAt30FeetPerSecond) {
    // A wall of stiff spheres across the path, found through the statue buckets.
    std::vector<ShapePrimitive> wall;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 8; ++j)
            wall.push_back(ball(-3 + 0.75 * i, 0.5 + 0.75 * j, 0, 0.5f, 1e6f, 100, 0.3f));
    add_shape("@wall.shp", spheres(wall));
    const double wall_z = 40;
    int statue = statue_with("@wall.shp", 64, wall_z);

    Rider* r = make(64, 56);
    set_velocity(*r, {0, 0, -30});
    const BikeDef& bike = bike_def(r->bike);
    for (RiderWheel w : {FrontWheel, RearWheel}) {  // rolling
        const WheelDef& wheel = w == FrontWheel ? bike.front_wheel : bike.rear_wheel;
        dBodySetAngularVel(r->wheels[w].body, -30 / (wheel.ring_radius + wheel.tube_radius), 0, 0);
    }
    int first_touch = -1;
    double nearest = INFINITY, fastest_after = 0;
    for (int t = 0; t < 192; ++t) {
        step(*r);
        if (first_touch < 0 && statues.statues[size_t(statue)].touch_tic == scene.tic - 1)
            first_touch = t;
        nearest = std::fmin(nearest, position_of(r->bodies[BodyFrontWheel]).z);
        if (first_touch >= 0 && t >= first_touch + 16)
            fastest_after = std::fmax(fastest_after, -velocity_of(r->bodies[BodyFrame]).z);
    }
    ASSERT_GE(first_touch, 0);
    ASSERT_TRUE(rider_state_finite(*r));
    // Within an eighth of a second of the touch the bike no longer moves toward the wall, and
    // its front axle never came within a tyre's radius of the wall's middle.
    EXPECT_LE(fastest_after, 0.5);
    EXPECT_GT(nearest, wall_z + 0.5);
}

TEST_F(RiderContacts, AShapesSpringNeverPushesHarderThan2500Pounds) {
    // A ball dropped on a stiff post: a load below the spring's limit is held, one above it
    // sinks through however stiff the post is.
    add_shape("@post.shp", spheres({ball(0, 0, 0, 0.5f, 1e7f, 100)}));
    add_shape("@ball.shp", spheres({ball(0, 0, 0, 0.5f, 1e7f, 100)}));
    PlacedShape post;
    post.shape = shapes.entries[shapes.entries.size() - 2].shape.get();
    post.position = {10, 10, 10};
    dRSetIdentity(post.rotation);
    for (double weight : {2000.0, 3200.0}) {
        SCOPED_TRACE(weight);
        dBodyID body = dBodyCreate(physics.world);
        dMass mass;
        dMassSetSphereTotal(&mass, weight / 32, 0.5);
        dBodySetMass(body, &mass);
        dBodySetPosition(body, 10, 11, 10);
        PlacedShape ball_on_body;
        ball_on_body.shape = shapes.entries.back().shape.get();
        ball_on_body.body = body;
        for (int t = 0; t < 128; ++t) {
            ball_on_body.position = position_of(body);
            std::copy_n(dBodyGetRotation(body), 12, ball_on_body.rotation);
            collide_shapes(scene.joints, post, ball_on_body, ShapeContactMode::Joint);
            step_physics_world(physics);
        }
        double height = position_of(body).y - 10;
        if (weight < 2500) EXPECT_NEAR(height, 1.0, 0.01);
        else EXPECT_LT(height, 0.5);
        dBodyDestroy(body);
    }
}

TEST_F(RiderContacts, ShapesAddAtMostTheirCapsOfContactsPerPairAndPerStep) {
    // Two clouds of 100 spheres that all overlap: 10 000 touching pairs, far more contacts than
    // the solver should be given for one pair of shapes.
    std::vector<ShapePrimitive> cloud;
    for (int k = 0; k < 100; ++k) cloud.push_back(ball(0.001 * k, 0, 0, 0.5f));
    add_shape("@cloud_a.shp", spheres(cloud));
    add_shape("@cloud_b.shp", spheres(cloud));
    PlacedShape still;
    still.shape = shapes.entries[shapes.entries.size() - 2].shape.get();
    still.position = {10, 10, 10};
    dRSetIdentity(still.rotation);
    dBodyID body = dBodyCreate(physics.world);
    dBodySetPosition(body, 10, 10.5, 10);
    PlacedShape moving;
    moving.shape = shapes.entries.back().shape.get();
    moving.body = body;
    moving.position = position_of(body);
    std::copy_n(dBodyGetRotation(body), 12, moving.rotation);
    EXPECT_TRUE(collide_shapes(scene.joints, still, moving, ShapeContactMode::Joint));
    EXPECT_EQ(dBodyGetNumJoints(body), kMaxPairContacts);

    // A step near its cap takes only what is left of it; the touch is still reported.
    empty_contact_group(physics);
    physics.sphere_contacts = kMaxStepSphereContacts - 5;
    EXPECT_TRUE(collide_shapes(scene.joints, still, moving, ShapeContactMode::Joint));
    EXPECT_EQ(dBodyGetNumJoints(body), 5);
    empty_contact_group(physics);
    EXPECT_EQ(physics.sphere_contacts, 0);
    dBodyDestroy(body);
}

TEST_F(RiderContacts, ShapePairsPushByJointForceOrNotAtAll) {
    Rider* a = make(30, 30, 0);
    Rider* b = make(30, 30, 1);
    // The two frames overlap by 0.3 ft along x, closing at 20 ft/s.
    move_rider(*b, 0.6, 0, 0);
    dBodySetLinearVel(a->bodies[BodyFrame], 10, 0, 0);
    dBodySetLinearVel(b->bodies[BodyFrame], -10, 0, 0);
    PlacedShape frame_a = body_shape(*a, BodyFrame), frame_b = body_shape(*b, BodyFrame);

    EXPECT_TRUE(collide_shapes(scene.joints, frame_a, frame_b, ShapeContactMode::Test));
    EXPECT_FALSE(dAreConnected(a->bodies[BodyFrame], b->bodies[BodyFrame]));

    EXPECT_TRUE(collide_shapes(scene.joints, frame_a, frame_b, ShapeContactMode::Force));
    EXPECT_FALSE(dAreConnected(a->bodies[BodyFrame], b->bodies[BodyFrame]));
    Vec3 on_a = to_vec3(dBodyGetForce(a->bodies[BodyFrame]));
    Vec3 on_b = to_vec3(dBodyGetForce(b->bodies[BodyFrame]));
    // Three pairs of spheres overlap, each pushing with its 1000 lbf limit, equal and opposite.
    EXPECT_NEAR(on_b.x, 3000, 1e-6);
    EXPECT_NEAR(on_a.x, -3000, 1e-6);

    EXPECT_TRUE(collide_shapes(scene.joints, frame_a, frame_b, ShapeContactMode::Joint));
    EXPECT_TRUE(dAreConnected(a->bodies[BodyFrame], b->bodies[BodyFrame]));

    // Apart, nothing touches.
    move_rider(*b, 5, 0, 0);
    EXPECT_FALSE(collide_shapes(scene.joints, frame_a, body_shape(*b, BodyFrame),
                                ShapeContactMode::Joint));
}

TEST_F(RiderContacts, RidersSideBySideTouchAndMarkTheTic) {
    Rider* a = make(30, 30, 0);
    Rider* b = make(30.8, 30, 1);
    uint32_t parts = collide_riders(scene.joints, *a, *b, scene.tic, false);
    // 0.8 ft apart the frames and the riders' bodies overlap, the tyres and the forks do not.
    EXPECT_EQ(parts, part_bit(BodyFrame) | part_bit(BodyRider));
    EXPECT_EQ(a->last_rider_contact_tic, scene.tic);
    EXPECT_EQ(b->last_rider_contact_tic, scene.tic);
    EXPECT_TRUE(dAreConnected(a->bodies[BodyRider], b->bodies[BodyRider]));

    // A third rider meeting b in the same tic pushes with forces instead of joints.
    Rider* c = make(31.6, 30, 2);
    EXPECT_NE(collide_riders(scene.joints, *b, *c, scene.tic, false), 0u);
    EXPECT_FALSE(dAreConnected(b->bodies[BodyRider], c->bodies[BodyRider]));
    EXPECT_GT(length(to_vec3(dBodyGetForce(c->bodies[BodyRider]))), 0);

    // Far apart: nothing, and the tics stay.
    Rider* d = make(100, 100, 3);
    EXPECT_EQ(collide_riders(scene.joints, *a, *d, scene.tic + 1, false), 0u);
    EXPECT_EQ(d->last_rider_contact_tic, kNeverTic);
}

// The race passes over pairs of riders whose frames are at least their two reaches apart: a
// rider coming at another from the front, the side or the back, or at one whose body has been
// thrown 4 ft from the bike, first touches it well inside that distance.
TEST_F(RiderContacts, RidersTouchOnlyWithinTheirReaches) {
    const Vec3 directions[] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-0.6, 0, 0.8}};
    for (bool thrown : {false, true}) {
        for (Vec3 direction : directions) {
            SCOPED_TRACE(thrown ? "body thrown" : "seated");
            SCOPED_TRACE(direction.x * 10 + direction.z);
            Rider* a = make(30, 30, 0);
            if (thrown) dBodySetPosition(a->bodies[BodyRider], 26, 1.5, 30);
            const Vec3 at = position_of(a->bodies[BodyFrame]);
            double touched_at = 0;
            for (double d = 20; d > 0.5 && touched_at == 0; d -= 0.05) {
                Rider* b = make(at.x + direction.x * d, at.z + direction.z * d, 1);
                const double apart = length(position_of(b->bodies[BodyFrame]) - at);
                if (collide_riders(scene.joints, *a, *b, scene.tic, false) != 0) {
                    touched_at = apart;
                    EXPECT_LT(apart, rider_contact_reach(*a) + rider_contact_reach(*b));
                }
                free_rider(b);
                riders.pop_back();
            }
            EXPECT_GT(touched_at, 0) << "they met";
            free_rider(a);
            riders.erase(riders.begin());
        }
    }
}

TEST_F(RiderContacts, OnlineTheLocalRidersBackOnlyTestsTheOthersFront) {
    // b's front wheel runs into a's rear wheel from behind.
    Rider* a = make(30, 30, 0);
    Rider* b = make(30, 36.2, 1);
    const uint32_t expected = part_bit(BodyFrontWheel);
    EXPECT_EQ(collide_riders(scene.joints, *a, *b, scene.tic, true), expected);
    EXPECT_FALSE(dAreConnected(a->bodies[BodyRearWheel], b->bodies[BodyFrontWheel]));
    EXPECT_EQ(collide_riders(scene.joints, *a, *b, scene.tic + 1, false), expected);
    EXPECT_TRUE(dAreConnected(a->bodies[BodyRearWheel], b->bodies[BodyFrontWheel]));
}

TEST_F(RiderContacts, BumpTimersFollowWhoRanIntoWhom) {
    Rider* a = make(30, 30, 0);
    Rider* b = make(60, 30, 1);
    const uint32_t front_wheel = part_bit(BodyFrontWheel), lower_fork = part_bit(BodyLowerFork),
                   frame = part_bit(BodyFrame);
    struct Case {
        const char* what;
        RiderBody a_part;
        uint32_t b_parts;
        double speed_a, speed_b;
        int b_down;
        float timer_a, timer_b;      // before
        float after_a, after_b;
    };
    const Case cases[] = {
        {"front wheels meet", BodyFrontWheel, front_wheel, 12, 12, 0, 0, 0, 128, 128},
        {"forks meet, b slow", BodyLowerFork, lower_fork, 12, 8, 0, 0, 0, 128, 0},
        {"a longer timer stays", BodyFrontWheel, front_wheel, 12, 12, 0, 300, -5, 300, 128},
        {"a runs into b", BodyFrontWheel, frame, 12, 6, 0, 0, -10, 192, -640},
        {"a runs into b, b not bumped", BodyLowerFork, frame, 12, 6, 0, 0, 0, 192, 0},
        {"a runs into a fallen b", BodyFrontWheel, frame, 12, 6, 300, 0, -10, 0, -10},
        {"a runs into a crawling b", BodyFrontWheel, frame, 12, 4, 0, 0, -10, 0, -10},
        {"b runs into a", BodyFrame, front_wheel, 6, 12, 0, -5, 0, -640, 192},
        {"b runs into a slow a", BodyFrame, lower_fork, 4, 12, 0, -5, 0, -5, 0},
        {"backs touch", BodyFrame, frame, 12, 12, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dBodySetLinearVel(a->bodies[BodyFrame], 0, 0, -c.speed_a);
        dBodySetLinearVel(b->bodies[BodyFrame], 0, 0, -c.speed_b);
        b->down_tics = c.b_down;
        a->bump_timer = c.timer_a;
        b->bump_timer = c.timer_b;
        uint32_t touched[kRiderBodyCount] = {};
        touched[c.a_part] = c.b_parts;
        set_bump_timers(*a, *b, touched);
        EXPECT_EQ(a->bump_timer, c.after_a);
        EXPECT_EQ(b->bump_timer, c.after_b);
    }
}

TEST_F(RiderContacts, AShapeUnderALiftedTyreBecomesItsContact) {
    Rider* r = make(30, 30);
    WheelContact& wheel = r->wheels[FrontWheel];
    Vec3 axle = position_of(wheel.body);
    add_shape("@block.shp", spheres({ball(0, 0, 0, 0.5f)}));
    PlacedShape block;
    block.shape = shapes.entries.back().shape.get();
    block.position = axle - Vec3{0, 1.1667 + 0.4, 0};  // 0.1 ft into the tyre, under it
    dRSetIdentity(block.rotation);

    wheel.depth = 0;
    ASSERT_TRUE(collide_shape_with_wheel(scene.joints, block, wheel, ShapeContactMode::Test));
    EXPECT_NEAR(wheel.depth, 0.1, 1e-3);
    EXPECT_NEAR(wheel.normal.y, 1.0, 1e-6);  // out of the block, toward the tyre
    EXPECT_NEAR(wheel.point.y, axle.y - 1.1667 + 0.05, 1e-3);

    // With ground contact the tyre keeps it.
    wheel.depth = 0.02;
    wheel.normal = {0, 0, 1};
    ASSERT_TRUE(collide_shape_with_wheel(scene.joints, block, wheel, ShapeContactMode::Test));
    EXPECT_EQ(wheel.depth, 0.02);
    EXPECT_EQ(wheel.normal.z, 1.0);
}

TEST_F(RiderContacts, HittingAStaticShapeCrashesAFastRidingRider) {
    Rider* r = make(30, 30);
    add_shape("@post.shp", spheres({ball(0, 0, 0, 0.5f)}));
    PlacedShape post;
    post.shape = shapes.entries.back().shape.get();
    post.position = position_of(r->bodies[BodyRider]) + Vec3{0, 0, -1.2};  // at the chest
    dRSetIdentity(post.rotation);
    struct Case {
        double speed;
        int down_tics;
        bool crash;
    };
    for (Case c : {Case{25, 0, true}, Case{15, 0, false}, Case{25, 300, false}}) {
        SCOPED_TRACE(c.speed);
        dBodySetLinearVel(r->bodies[BodyRider], 0, 0, -c.speed);
        r->down_tics = c.down_tics;
        RiderContactResult result = collide_rider_with_static(scene.joints, *r, post);
        EXPECT_EQ(result.parts, part_bit(BodyRider));
        EXPECT_EQ(result.crash, c.crash);
    }
    // Each touch pushes the rider back with a joint, besides the rider's own mount.
    EXPECT_EQ(dBodyGetNumJoints(r->bodies[BodyRider]), 1 + 3);
}

TEST_F(RiderContacts, LandingOnTheHeadAtSpeedCrashes) {
    Rider* r = make(30, 30);
    dBodyID body = r->bodies[BodyRider];
    struct Case {
        bool upside_down;
        double speed;
        bool crash;
    };
    for (Case c : {Case{true, 6, true}, Case{true, 4, false}, Case{false, 6, false}}) {
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, 0, 0, 1, c.upside_down ? M_PI : 0);
        dBodySetRotation(body, turn);
        dBodySetPosition(body, 30, 0.5, 30);  // its spheres in the ground
        dBodySetLinearVel(body, c.speed, 0, 0);
        RiderContactResult result = body_terrain_contacts(scene, *r);
        EXPECT_TRUE(result.parts & part_bit(BodyRider));
        EXPECT_EQ(result.crash, c.crash);
    }
}

TEST_F(RiderContacts, StatuesNearTheFrameAreTouchedAndOnlyThose) {
    add_shape("@bale.shp", spheres({ball(0, 0.5, 0, 1.0f)}));
    Rider* r = make(40, 40);
    Vec3 frame = position_of(r->bodies[BodyFrame]);
    // One against the frame's side, one out of reach, and one without a shape over the frame.
    int near = statue_with("@bale.shp", frame.x + 1.2, frame.z, float(frame.y - 0.5));
    int far = statue_with("@bale.shp", frame.x + 30, frame.z, float(frame.y - 0.5));
    int unshaped = statue_with("", frame.x, frame.z, float(frame.y - 0.5));
    statues.statues[size_t(far)].touch_tic = 7;
    RiderContactResult result = rider_world_contacts(scene, *r, 1.0);
    EXPECT_FALSE(result.crash);
    EXPECT_EQ(statues.statues[size_t(near)].touch_tic, scene.tic);
    EXPECT_EQ(statues.statues[size_t(far)].touch_tic, 7);
    EXPECT_EQ(statues.statues[size_t(unshaped)].touch_tic, 0);

    // A posed rider (bodies disabled) holds the statue by touch alone: no joints.
    for (dBodyID b : r->bodies) dBodyDisable(b);
    int joints_before = dBodyGetNumJoints(r->bodies[BodyFrame]);
    scene.tic += 1;
    EXPECT_TRUE(touch_statue(scene, *r, near).touched);
    EXPECT_EQ(statues.statues[size_t(near)].touch_tic, scene.tic);
    EXPECT_EQ(dBodyGetNumJoints(r->bodies[BodyFrame]), joints_before);
}

class RiderOutOfTheWorld : public RiderContacts {
protected:
    void SetUp() override {
        RiderContacts::SetUp();
        unsetenv("VELK_LOGFILE");
        log_reset();
        log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
    }
    void TearDown() override {
        log_reset();
        RiderContacts::TearDown();
    }
    TempDir dir;
};

TEST_F(RiderOutOfTheWorld, IsPutBackAtItsStartAndSaidOnce) {
    Rider* lost = make(30, 30, 4);
    Rider* other = make(31.2, 30, 5);
    for (int round = 0; round < 2; ++round) {
        dBodySetLinearVel(lost->bodies[BodySwingarm], kNaN, 0, 0);
        dBodySetPosition(lost->bodies[BodyRider], 0, INFINITY, 0);
        // Riders meeting it do not take its numbers.
        EXPECT_EQ(collide_riders(scene.joints, *other, *lost, scene.tic, false), 0u);
        rider_world_contacts(scene, *lost, 1.0);
        ASSERT_TRUE(rider_state_finite(*lost));
        Vec3 frame = position_of(lost->bodies[BodyFrame]);
        EXPECT_NEAR(length(frame - lost->start_position), 0, 1e-9);
        step_physics_world(physics);
        EXPECT_TRUE(rider_state_finite(*other));
    }
    log_reset();
    std::string log = read_text_file(dir / "log.txt");
    const std::string said = "slot 4 left the world";
    size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("left the world", first + said.size()), std::string::npos);
}

}  // namespace
