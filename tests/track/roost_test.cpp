#include "track/roost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/tic.h"
#include "track/height_field.h"

namespace {

constexpr double kPi64 = 0.049087387;

// One wheel body of radius 1 standing on a flat 16 x 16 ft field of one surface type, facing -z
// with its axle along +x (a bike's right), so spinning forward turns it about -x. The tile's
// roost sets are each test's own; the pool and its billboards are reset.
class WheelRoost : public ::testing::Test {
protected:
    void SetUp() override {
        dInitODE2(0);
        world = dWorldCreate();
        init_height_field(hf, 3, 1.0f, 0.0f, 0.0f);
        hf.tiles.assign(1, TileInfo{});
        finish_height_field(hf);
        reset_billboard_table(billboards);
        reset_roost(*pool, billboards);
        race_random_seed(random, 1);

        wheel.body = dBodyCreate(world);
        dBodySetPosition(wheel.body, 8, 1, 8);
        wheel.ring_radius = 0.7;
        wheel.tube_radius = 0.3;
        wheel.point = {8, 0, 8};
        wheel.normal = {0, 1, 0};
        wheel.depth = 0.05;
    }
    void TearDown() override {
        dWorldDestroy(world);
        dCloseODE();
    }

    RoostParams& set(int i) { return hf.tiles[0].roost[i]; }
    RoostWorld roost_world() { return RoostWorld{*pool, billboards, hf}; }

    // The wheel moving at `velocity` and spinning forward at `spin` rad/s; the contact record's
    // velocity is the tyre's at the contact point, as the contact pass reads it.
    void move_wheel(Vec3 velocity, double spin) {
        dBodySetLinearVel(wheel.body, velocity.x, velocity.y, velocity.z);
        dBodySetAngularVel(wheel.body, -spin, 0, 0);
        dVector3 v;
        dBodyGetPointVel(wheel.body, wheel.point.x, wheel.point.y, wheel.point.z, v);
        wheel.velocity = to_vec3(v);
    }

    int emit(int budget, float angle_limit = kRearRoostAngle, int32_t tic = 0) {
        const int before = pool->active_count;
        emit_wheel_roost(roost_world(), random, wheel, budget, angle_limit, tic);
        return pool->active_count - before;
    }

    std::vector<const RoostParticle*> active() const {
        std::vector<const RoostParticle*> list;
        for (int32_t i = pool->active_head; i != kNoParticle; i = pool->particles[size_t(i)].next)
            list.push_back(&pool->particles[size_t(i)]);
        return list;
    }

    // One tic of flight, checking afterwards that no particle still in the air is falling
    // below the ground.
    void advance() {
        advance_roost(roost_world());
        for (const RoostParticle* p : active())
            ASSERT_FALSE(p->velocity[1] < 0 &&
                         elevation_at(hf, p->position[0], p->position[2]) > p->position[1])
                << "a falling particle below the ground lives on";
    }

    dWorldID world = nullptr;
    HeightField hf;
    BillboardTable billboards;
    std::unique_ptr<RoostPool> pool = std::make_unique<RoostPool>();
    RaceRandom random;
    WheelContact wheel;
};

// The budget caps each set's particles per wheel and tic at density / 100, with the rest of the
// density as the chance of one more; a fractional count throws its fraction as a chance too.
TEST_F(WheelRoost, ParticlesPerSetFollowTheDensityAndTheCount) {
    struct Case {
        int density;
        float count;
        int fewest, most;
        double mean;
    };
    const Case cases[] = {
        {100, 10, 1, 1, 1.0},  {150, 10, 1, 2, 1.5},   {50, 10, 0, 1, 0.5},
        {1000, 2.5f, 2, 3, 2.5}, {150, 2.5f, 1, 2, 1.5}, {1000, 0, 0, 0, 0},
    };
    set(0).kind = RoostKind::Roost;
    move_wheel({0, 0, -10}, 0);  // a locked wheel sliding: above the slip threshold
    constexpr int kTrials = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "density " << c.density << " count " << c.count);
        set(0).count = c.count;
        int fewest = 1000, most = -1;
        double sum = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            reset_roost(*pool, billboards);
            const int n = emit(roost_budget(c.density, random));
            fewest = std::min(fewest, n);
            most = std::max(most, n);
            sum += n;
        }
        EXPECT_EQ(fewest, c.fewest);
        EXPECT_EQ(most, c.most);
        EXPECT_NEAR(sum / kTrials, c.mean, 0.04);
    }
    // Roost off (and a skip catching up) throws nothing and leaves the generator alone.
    const RaceRandom before = random;
    EXPECT_EQ(roost_budget(0, random), 0);
    EXPECT_EQ(random.engine, before.engine);
}

// Which sets of the tile under the wheel throw: the sets up to the first unused one; a roost set
// only when the tyre slips over the ground at the set's threshold or more, a splash set whenever
// the wheel touches; nothing at all when the wheel does not touch.
TEST_F(WheelRoost, SetsThrowByTheirKindAndTheTyresSlip) {
    using K = RoostKind;
    struct Case {
        const char* what;
        K kinds[2];
        Vec3 velocity;
        double spin;
        double depth;
        int particles;
    };
    const Case cases[] = {
        {"sliding on roost", {K::Roost, K::Unused}, {0, 0, -10}, 0, 0.05, 10},
        {"rolling on roost", {K::Roost, K::Unused}, {0, 0, -10}, 10, 0.05, 0},
        {"slipping just under the threshold", {K::Roost, K::Unused}, {0, 0, -3.99}, 0, 0.05, 0},
        {"slipping at the threshold", {K::Roost, K::Unused}, {0, 0, -4}, 0, 0.05, 10},
        {"rolling through splash", {K::Splash, K::Unused}, {0, 0, -10}, 10, 0.05, 10},
        {"sliding on roost and splash", {K::Roost, K::Splash}, {0, 0, -10}, 0, 0.05, 20},
        {"first set unused", {K::Unused, K::Roost}, {0, 0, -10}, 0, 0.05, 0},
        {"in the air", {K::Roost, K::Splash}, {0, 0, -10}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_roost(*pool, billboards);
        set(0).kind = c.kinds[0];
        set(1).kind = c.kinds[1];
        move_wheel(c.velocity, c.spin);
        wheel.depth = c.depth;
        EXPECT_EQ(emit(10), c.particles);
    }
}

// The spray round the tyre: a wheel sliding without spin throws from within pi/64 of the
// contact; one spinning backwards over the ground throws from an arc behind the contact, as wide
// as the set's angle for its spin allows but no wider than the wheel's limit, with the tyre's own
// velocity there (back and up). Each emission throws one particle here, so none is carried along
// its path.
TEST_F(WheelRoost, SprayArcFollowsTheSpin) {
    struct Case {
        const char* what;
        Vec3 velocity;
        double spin;
        float limit;
        double widest;  // radians round the axle from the contact
    };
    // Spin 32 rad/s: a quarter of the way (in squared speed) from slow_speed 0 to fast_speed 64.
    const double spun = 1.5707964 + 0.25 * (0.19634955 - 1.5707964);
    const Case cases[] = {
        {"sliding rear", {0, 0, -10}, 0, kRearRoostAngle, kPi64},
        {"spinning rear", {0, 0, -2}, 32, kRearRoostAngle, spun},
        {"spinning front", {0, 0, -2}, 32, kFrontRoostAngle, kFrontRoostAngle},
    };
    set(0).kind = RoostKind::Roost;
    set(0).count = 1;
    set(0).randomize = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_roost(*pool, billboards);
        move_wheel(c.velocity, c.spin);
        for (int i = 0; i < 1000; ++i) emit(10, c.limit);
        double widest = 0;
        for (const RoostParticle* p : active()) {
            // Angle round the axle (+x) from straight down, positive towards the back (+z).
            const double dy = p->position[1] - 1, dz = p->position[2] - 8;
            const double angle = std::atan2(dz, -dy);
            EXPECT_GE(angle, -1e-6);
            EXPECT_LE(angle, c.widest + 1e-5);
            widest = std::max(widest, angle);
            if (c.spin > 0) {
                EXPECT_GT(p->velocity[2], 0) << "thrown back";
                EXPECT_GE(p->velocity[1], -1e-6) << "and up";
            }
        }
        EXPECT_GT(widest, 0.95 * c.widest) << "the whole arc is used";
    }
}

// Splash goes out to both sides of the wheel's path, half up, as fast as the wheel moves;
// successive particles alternate sides, and the tic decides which side comes first.
TEST_F(WheelRoost, SplashAlternatesSidesAtTheWheelsSpeed) {
    set(0).kind = RoostKind::Splash;
    set(0).count = 4;
    set(0).randomize = 0;
    move_wheel({0, 0, -8}, 8);
    for (int32_t tic : {6, 7}) {
        SCOPED_TRACE(tic);
        reset_roost(*pool, billboards);
        ASSERT_EQ(emit(10, kRearRoostAngle, tic), 4);
        std::vector<const RoostParticle*> thrown = active();  // newest first
        for (size_t k = 0; k < thrown.size(); ++k) {
            const int j = int(thrown.size() - 1 - k);
            const RoostParticle& p = *thrown[k];
            // Moving along -z, the first direction leans to -x.
            const double side = ((j ^ tic) & 1) == 0 ? -1 : 1;
            const double sideways = p.velocity[0] * side, up = p.velocity[1];
            EXPECT_GT(sideways, 0) << j;
            // Both directions have the wheel's speed; vscale times u31 shortens them alike.
            EXPECT_NEAR(sideways, up, 1e-4) << j;
            EXPECT_NEAR(p.velocity[2], 0, 1e-4) << j;
            EXPECT_LE(std::hypot(sideways, up), 8 + 1e-4) << j;
        }
    }
}

// The pool holds 2000 particles: once all are in the air further ones are dropped; a landed
// particle goes back to the free list, its quad hidden, and is thrown again.
TEST_F(WheelRoost, PoolHoldsTwoThousandAndReusesLandedParticles) {
    RoostParams dirt;
    dirt.texture = 7;
    for (int i = 0; i < kRoostParticles; ++i)
        ASSERT_TRUE(spawn_particle(*pool, billboards, {8, 0.5, 8}, {0, -1, 0}, dirt));
    EXPECT_FALSE(spawn_particle(*pool, billboards, {8, 0.5, 8}, {0, -1, 0}, dirt));
    EXPECT_EQ(pool->active_count, kRoostParticles);
    for (int i = 0; i < kRoostBillboards; ++i) ASSERT_EQ(billboards.billboards[size_t(i)].texture, 7);

    for (int tic = 0; tic < 64 && pool->active_count > 0; ++tic) advance();
    EXPECT_EQ(pool->active_count, 0) << "all landed";
    for (int i = 0; i < kRoostBillboards; ++i) ASSERT_EQ(billboards.billboards[size_t(i)].texture, 0);

    for (int i = 0; i < kRoostParticles; ++i)
        ASSERT_TRUE(spawn_particle(*pool, billboards, {8, 2, 8}, {0, 1, 0}, dirt));
    EXPECT_EQ(active().size(), size_t(kRoostParticles));
    // A motion that is not a number would never land: it is not thrown.
    reset_roost(*pool, billboards);
    EXPECT_FALSE(spawn_particle(*pool, billboards, {8, 2, 8}, {0, NAN, 0}, dirt));
    EXPECT_EQ(pool->active_count, 0);
}

// Flight: ballistic under gravity, slowed by drag, growing and fading as it flies; it dies only
// falling below the ground (one thrown up from under it flies out first), never by fading.
TEST_F(WheelRoost, ParticlesFlyGrowFadeAndLand) {
    RoostParams still_air;  // the default set: fade -2 alpha a tic, grow 4 ft/s
    still_air.drag = 0;
    RoostParams draggy = still_air;
    draggy.drag = 2;

    // Thrown up at 20 ft/s from 0.5 ft under the ground: rises about 6.25 ft (v^2 / 2g) and
    // lands about 1.22 s (157 tics) later; drag cuts both short.
    struct Flight {
        int tics = 0;
        double peak = -1e9;
        bool alive_below_while_rising = false;
    };
    auto fly = [&](const RoostParams& set) {
        reset_roost(*pool, billboards);
        EXPECT_TRUE(spawn_particle(*pool, billboards, {8, -0.5, 8}, {0, 20, 0}, set));
        Flight f;
        while (pool->active_count > 0 && f.tics < 1000) {
            advance();
            ++f.tics;
            const RoostParticle& p = pool->particles[0];
            if (pool->active_count > 0) {
                f.peak = std::max(f.peak, double(p.position[1]));
                if (p.position[1] < 0) f.alive_below_while_rising = true;
            }
        }
        return f;
    };
    const Flight plain = fly(still_air);
    EXPECT_TRUE(plain.alive_below_while_rising);
    EXPECT_NEAR(plain.peak, -0.5 + 6.25, 0.15);
    EXPECT_NEAR(plain.tics, 157, 3);
    const Flight slowed = fly(draggy);
    EXPECT_LT(slowed.peak, plain.peak - 1);
    EXPECT_LT(slowed.tics, plain.tics);

    // Thrown straight up fast, it is invisible after 128 tics (alpha 255 - 2 a tic) but flies on.
    reset_roost(*pool, billboards);
    still_air.colour[3] = 255;
    ASSERT_TRUE(spawn_particle(*pool, billboards, {8, 1, 8}, {0, 100, 0}, still_air));
    const Billboard& quad = billboards.billboards[0];
    EXPECT_FLOAT_EQ(quad.height, 0.25f);
    for (int tic = 0; tic < 127; ++tic) advance();
    EXPECT_EQ(quad.colour[3], 1);
    advance();
    EXPECT_EQ(quad.colour[3], 0);
    advance();
    EXPECT_EQ(quad.colour[3], 0) << "clamped, not wrapped";
    EXPECT_EQ(pool->active_count, 1);
    EXPECT_NEAR(quad.height, 0.25 + 129 * kTicSeconds * 4, 1e-4);
    EXPECT_FLOAT_EQ(quad.y, pool->particles[0].position[1]) << "the quad follows it";
}

// A table without the roost's quads (nothing loaded) still lets particles fly and land.
TEST_F(WheelRoost, ParticlesWithoutQuadsStillFlyAndLand) {
    billboards.billboards.resize(10);
    reset_roost(*pool, billboards);
    RoostParams dirt;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(spawn_particle(*pool, billboards, {8, 1, 8}, {1, 2, 0}, dirt));
    for (int tic = 0; tic < 128 && pool->active_count > 0; ++tic) advance();
    EXPECT_EQ(pool->active_count, 0);
}

}  // namespace
