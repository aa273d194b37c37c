#pragma once
// A flat field of 64 by 64 samples 4 ft apart with erosion on, a race on it, and riders of a
// physics world of their own standing in race slots: the ground the rut and contact-log tests
// dig. Header-only, for test programs that link the race library.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bike/physics_world.h"
#include "bike/rider_assembly.h"
#include "race/race_state.h"
#include "track/track.h"

class RutField : public ::testing::Test {
protected:
    void SetUp() override {
        physics = create_physics_world();
        init_height_field(track.hf, 6, 4.0f, 0.0f, 0.0f);
        track.hf.tiles.resize(1);
        finish_height_field(track.hf);
        race->track = &track;
        race->erosion = 1024;
    }
    void TearDown() override {
        for (Rider* r : created) free_rider(r);
        destroy_physics_world(physics);
    }

    // A rider in `slot`, moved from its bike coordinates by (x, 0, z).
    Rider* add_rider(int slot, SlotKind kind, double x, double z) {
        RiderDef def;
        def.slot = slot;
        Rider* rider = create_rider(physics, def);
        created.push_back(rider);
        race->slots[size_t(slot)].rider = rider;
        race->slots[size_t(slot)].kind = kind;
        move_rider(*rider, x, 0, z);
        return rider;
    }

    PhysicsWorld physics;
    Track track;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    std::vector<Rider*> created;
};
