#include "race/ruts.h"

#include <gtest/gtest.h>


#include "bike/rider_snapshot.h"
#include "support/rut_field.h"

namespace {

// A wheel pushed back hard enough for a full-strength sample wherever it stands.
WheelErosionInput pushing_wheel(double x) {
    WheelErosionInput w;
    w.depth = 0.1;
    w.point = {x, 0, 100};
    w.velocity = {20, 0, 0};
    w.force = {-300, 500, 0};
    return w;
}

class RutsTest : public RutField {
protected:
    void SetUp() override {
        RutField::SetUp();
        riders[0] = add_rider(0, SlotKind::Human, 100, 100);  // near the events below
        riders[3] = add_rider(3, SlotKind::Human, 400, 400);  // far from them: the one that counts
    }

    // Both wheels dig along x from 100, a sample a foot for `tics` tics, then lift off long
    // enough for their packets to go: a point per sample.
    void ride(Rider& rider, int tics) {
        for (int i = 0; i < tics + 70; ++i) {
            race->tic += 1;
            WheelErosionInput wheel = i < tics ? pushing_wheel(100 + i) : WheelErosionInput{};
            sample_ruts(*race, rider, wheel, wheel);
        }
    }

    Rider* riders[4] = {};
};

TEST_F(RutsTest, SimulatedWheelsQueueTheirPacketsOffline) {
    ride(*riders[0], 40);
    EXPECT_EQ(track.erosion.count, 2 * 40);
    // The outbox carries the same packets for the layers above (the network client sends them).
    ErosionQueue sent;
    for (const RaceEvent& e : race->events.events) {
        ASSERT_EQ(e.kind, RaceEventKind::ErosionPacket);
        EXPECT_EQ(e.slot, 0);
        const ErosionPacket& packet = race->events.packets.at(size_t(e.value));
        decode_erosion_packet(sent, packet.bytes, packet.length, track.hf.extent);
    }
    EXPECT_EQ(sent.count, 2 * 40);

    // Nothing is sampled without ruts, nor online by a rider who is only warming up.
    clear_erosion_queue(track.erosion);
    race->erosion = 0;
    ride(*riders[0], 40);
    race->erosion = 1024;
    race->online.connected = true;
    ride(*riders[0], 40);
    EXPECT_EQ(track.erosion.count, 0);
    EXPECT_EQ(riders[0]->ruts[1].stroke_count, 0);
}

TEST_F(RutsTest, TheUpdateWaitsNearTheLocalRiderInTheHighestSlot) {
    ride(*riders[0], 40);
    const int queued = track.erosion.count;
    ASSERT_GT(queued, 0);
    std::vector<float> before = track.hf.heights;

    race->erosion = 0;
    update_ruts(*race);
    EXPECT_EQ(track.erosion.count, queued) << "no ruts: nothing applied";

    race->erosion = 1024;
    update_ruts(*race);
    EXPECT_EQ(track.erosion.count, queued - 4);
    EXPECT_NE(track.hf.heights, before);

    // With the rider of slot 3 parked on the ruts, they wait.
    move_rider(*riders[3], -300, 0, -300);
    update_ruts(*race);
    EXPECT_EQ(track.erosion.count, queued - 4);
    EXPECT_TRUE(track.erosion.holding);
}

TEST_F(RutsTest, SnapshotsMeasureHeightsFromTheGroundAsLoaded) {
    // Copies of a race dig the same ruts at different moments (a demo's are read ahead, the
    // server relays them late): a snapshot must decode to the same height on all of them.
    const SnapshotSpace before = snapshot_space(track.hf);
    dig_terrain(track.hf, 100, 100, 4, -3);
    ASSERT_LT(track.hf.min_height, 0.0f);
    const SnapshotSpace after = snapshot_space(track.hf);
    EXPECT_EQ(after.min_height, before.min_height);
    EXPECT_EQ(after.size, before.size);
}

}  // namespace
