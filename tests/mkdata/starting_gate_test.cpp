// Bikes lined up at rabbithill's starting gate the way a race reset stands them there: each
// rests on its two tyres with nothing else on the ground, and the raised gate holds it back
// when it is pushed forward, until the gate drops.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/rider_assembly.h"
#include "bike/rider_contacts.h"
#include "data_set.h"
#include "files/file_index.h"
#include "generated_data.h"
#include "race/race_reset.h"
#include "race/race_state.h"

namespace {

constexpr int kGatePositions = 8;

Vec3 position_of(dBodyID body) { return to_vec3(dBodyGetPosition(body)); }

class RabbithillGate : public GeneratedData {
protected:
    void SetUp() override {
        GeneratedData::SetUp();
        write(write_base_archive);
        write(write_rabbithill);
        free_file_index();
        services.shapes = &shapes;
        ASSERT_TRUE(find_tracks(list, services));
        physics = create_physics_world();
        race.physics = &physics;
        race.track = &track;
        race.reload_track = true;
        track.dir = "rabbithill";

        // A computer rider at every gate position: places 0..7 are the first row.
        LineUp line_up{};
        for (int slot = 0; slot < kGatePositions; ++slot) line_up[size_t(slot)] = LineUpRobot;
        RaceReset request;
        request.line_up = &line_up;
        request.laps = 3;
        int viewed = 0;
        ASSERT_TRUE(reset_race(race, request, list, RaceServices{.track = services}, &viewed));
        ASSERT_EQ(track.gates.start_positions.size(), size_t(kGatePositions));
        for (int slot = 0; slot < kGatePositions; ++slot) {
            Rider* rider = race.slots[size_t(slot)].rider;
            ASSERT_NE(rider, nullptr) << slot;
            hold_upright(*rider);
            // The test pushes the bikes itself; an auto pilot would hold them on their brakes.
            race.slots[size_t(slot)].kind = SlotKind::Human;
        }
    }
    void TearDown() override {
        free_all_riders(race);
        unload_track(track);
        destroy_physics_world(physics);
        GeneratedData::TearDown();
    }

    // Balancing belongs to the rider model, which is not part of this test: here the rider's
    // body is fixed in its seat and a motor stops the frame rolling about its length, so the
    // bike stands as a rider would hold it.
    void hold_upright(Rider& rider) {
        dJointID seat = dJointCreateFixed(physics.world, nullptr);
        dJointAttach(seat, rider.bodies[BodyRider], rider.bodies[BodyFrame]);
        dJointSetFixed(seat);
        const dReal* r = dBodyGetRotation(rider.bodies[BodyFrame]);
        dJointID roll = dJointCreateAMotor(physics.world, nullptr);
        dJointAttach(roll, rider.bodies[BodyFrame], nullptr);
        dJointSetAMotorMode(roll, dAMotorUser);
        dJointSetAMotorNumAxes(roll, 1);
        dJointSetAMotorAxis(roll, 0, 1, r[2], r[6], r[10]);  // the frame's length
        dJointSetAMotorParam(roll, dParamVel, 0);
        dJointSetAMotorParam(roll, dParamFMax, 1e5);
    }

    // One race tic, with push[slot] (lbf) driving that rider's frame forward during its world
    // step.
    void tic(const double push[kGatePositions]) {
        for (int slot = 0; slot < kGatePositions; ++slot) {
            Vec3 ahead = forward(slot) * push[slot];
            dBodyAddForce(race.slots[size_t(slot)].rider->bodies[BodyFrame], ahead.x, ahead.y, ahead.z);
        }
        race_tic(race);
    }
    // The parts of a rider touching the ground as it stands now (its tyres as of this tic's
    // contacts), found without making contacts.
    uint32_t ground_parts(int slot) const {
        const Rider& rider = *race.slots[size_t(slot)].rider;
        uint32_t parts = 0;
        if (wheel_terrain_deepest(track.hf, rider.wheels[FrontWheel]).touching)
            parts |= part_bit(BodyFrontWheel);
        if (wheel_terrain_deepest(track.hf, rider.wheels[RearWheel]).touching)
            parts |= part_bit(BodyRearWheel);
        for (RiderBody body : {BodyFrame, BodyUpperFork, BodyLowerFork, BodySwingarm, BodyRider}) {
            dBodyID b = rider.bodies[body];
            if (rider.shapes[body] &&
                sphere_set_terrain_contacts(track.hf, {}, *rider.shapes[body], nullptr,
                                            dBodyGetRotation(b), position_of(b)))
                parts |= part_bit(body);
        }
        return parts;
    }
    Vec3 forward(int slot) const {
        double heading = track.gates.start_positions[size_t(slot)].heading;
        return {-std::sin(heading), 0, -std::cos(heading)};
    }
    // How far the front axle has gone forward since `from`.
    double travel(int slot, Vec3 from) const {
        return dot(position_of(race.slots[size_t(slot)].rider->bodies[BodyFrontWheel]) - from,
                   forward(slot));
    }
    Vec3 front_axle(int slot) const {
        return position_of(race.slots[size_t(slot)].rider->bodies[BodyFrontWheel]);
    }

    ShapeCache shapes;
    TrackServices services;
    TrackList list;
    Track track;
    PhysicsWorld physics;
    RaceState race;
};

TEST_F(RabbithillGate, BikesRestOnTheirTyresAndTheRaisedGateHoldsThemUntilItDrops) {
    const uint32_t tyres = part_bit(BodyFrontWheel) | part_bit(BodyRearWheel);

    // Standing: placed just clear of the ground, each bike drops onto its tyres, nothing else
    // ever touches, and within two seconds the bikes are still.
    const double still[kGatePositions] = {};
    for (int t = 0; t < 256; ++t) {
        tic(still);
        for (int slot = 0; slot < kGatePositions; ++slot) {
            uint32_t parts = ground_parts(slot);
            ASSERT_EQ(parts & ~tyres, 0u) << "position " << slot << " at tic " << t;
            if (t >= 64) {
                ASSERT_EQ(parts, tyres) << "position " << slot << " at tic " << t;
            }
        }
    }
    Vec3 standing[kGatePositions];
    for (int slot = 0; slot < kGatePositions; ++slot) {
        const Rider& rider = *race.slots[size_t(slot)].rider;
        ASSERT_TRUE(rider_state_finite(rider));
        EXPECT_FALSE(rider.ground_touched) << "position " << slot;
        EXPECT_GT(rider.wheels[FrontWheel].feedback.f1[1], 10) << "position " << slot;
        EXPECT_GT(rider.wheels[RearWheel].feedback.f1[1], 10) << "position " << slot;
        EXPECT_LT(length(to_vec3(dBodyGetLinearVel(rider.bodies[BodyFrame]))), 0.25) << slot;
        standing[slot] = front_axle(slot);
    }

    // Pushed forward at half its weight for two seconds, each bike rolls into its gate segment,
    // which stops the front wheel within a foot or so without letting it climb, and is held up
    // by it.
    double push[kGatePositions];
    for (int slot = 0; slot < kGatePositions; ++slot)
        push[slot] = 0.5 * 32 * race.slots[size_t(slot)].rider->mass_value;
    for (int t = 0; t < 256; ++t) tic(push);
    ASSERT_LT(race.tic, race.start_tic) << "the gate is still up";
    for (int slot = 0; slot < kGatePositions; ++slot) {
        const Statue& segment =
            track.statues.statues[size_t(track.gates.start_positions[size_t(slot)].statue)];
        EXPECT_EQ(segment.touch_tic, race.tic - 1) << "position " << slot << " leans on its gate";
        EXPECT_GT(travel(slot, standing[slot]), 0.05) << "position " << slot;
        EXPECT_LT(travel(slot, standing[slot]), 1.5) << "position " << slot;
        EXPECT_LT(front_axle(slot).y - standing[slot].y, 0.25) << "position " << slot;
        const Rider& rider = *race.slots[size_t(slot)].rider;
        ASSERT_TRUE(rider_state_finite(rider));
        EXPECT_LT(length(to_vec3(dBodyGetLinearVel(rider.bodies[BodyFrame]))), 0.25) << slot;
    }

    // Once the gate is down (a wheel resting on a segment would hold it up, so it is laid down
    // here), the same push carries every bike over its segment.
    race.start_tic = race.tic - 1;
    for (StartingGateSegment& segment : race.gate_segments) {
        segment.raise = 0;
        pose_gate_segment(track.statues.statues[size_t(segment.statue)], track.hf, 0.0f);
    }
    for (int t = 0; t < 256; ++t) tic(push);
    for (int slot = 0; slot < kGatePositions; ++slot)
        EXPECT_GT(travel(slot, standing[slot]), 6) << "position " << slot << " rolls away";
}

}  // namespace
