#pragma once
// A cr125 in slot 0 of a physics world of its own, standing at its bike coordinates: the world
// most bike tests need. Header-only, for test programs that link the bike library.
#include <gtest/gtest.h>

#include "bike/physics_world.h"
#include "bike/rider_assembly.h"

class OneBike : public ::testing::Test {
protected:
    void SetUp() override {
        physics = create_physics_world();
        RiderDef def;
        def.bike_name = "cr125";
        def.slot = 0;
        rider = create_rider(physics, def);
        ASSERT_NE(rider, nullptr);
    }
    void TearDown() override {
        free_rider(rider);
        destroy_physics_world(physics);
    }

    PhysicsWorld physics;
    Rider* rider = nullptr;
};
