// The rider contact log from the console to the labels: the viewed rider's wheels leave a label
// each time its frame has moved more than the spacing from the newest one, and logging changes
// nothing in the race.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/messages.h"
#include "race/ruts.h"
#include "support/rut_field.h"
#include "ui/console.h"

namespace {

struct ContactLogTest : RutField {
    Rider* riders[2] = {};  // slots 2 (the viewed one) and 5
    Console console;
    LogLabels labels;
    int viewed = 2;

    void SetUp() override {
        clear_messages();
        RutField::SetUp();
        riders[0] = add_rider(2, SlotKind::Robot, 100, 100);
        riders[1] = add_rider(5, SlotKind::Robot, 300, 100);
        console.log_labels = &labels;
        race->services.wheel_log = contact_log_hooks(console, [this] { return viewed; });
    }

    // Both riders ride a foot along +x per tic, their wheels pushing the ground.
    void ride(int tics) {
        for (int i = 0; i < tics; ++i) {
            race->tic += 1;
            for (Rider* rider : riders) {
                move_rider(*rider, 1, 0, 0);
                WheelErosionInput wheel;
                wheel.depth = 0.1;
                const dReal* p = dBodyGetPosition(rider->bodies[BodyFrame]);
                wheel.point = {p[0], 0, p[2]};
                wheel.velocity = {20, 0, 0};
                wheel.force = {-300, 500, 40};
                sample_ruts(*race, *rider, wheel, wheel);
            }
        }
    }
    double frame_x(const Rider& rider) const { return dBodyGetPosition(rider.bodies[BodyFrame])[0]; }
};

TEST_F(ContactLogTest, TheViewedRiderLeavesALabelPerSpacing) {
    ride(3);
    EXPECT_TRUE(labels.labels.empty());  // logging is off

    ASSERT_TRUE(run_console_line(console, "/log e 5", 0));
    const double start = frame_x(*riders[0]);
    ride(20);
    // A label at the first sample, then each time the frame is more than 5 ft on: every 6 ft.
    ASSERT_EQ(labels.labels.size(), 4u);
    const dReal* p = dBodyGetPosition(riders[0]->bodies[BodyFrame]);
    for (size_t i = 0; i < labels.labels.size(); ++i) {
        const LogLabel& label = labels.labels[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(label.x, start + 1 + 6.0 * double(i), 1e-4);
        EXPECT_NEAR(label.y, p[1], 1e-4);
        EXPECT_NEAR(label.z, p[2], 1e-4);  // the other rider, 200 ft away, leaves none
        EXPECT_EQ(label.text.rfind("front:\nspeed=20.00\nslip=0.00\nfx=-40.00\nfz=300.00\n", 0), 0u) << label.text;
        EXPECT_NE(label.text.find("\nrear:\nspeed=20.00\nslip=0.00\nfx=-40.00\nfz=300.00\n"), std::string::npos);
        EXPECT_EQ(std::count(label.text.begin(), label.text.end(), '\n'), 14);
    }

    // Cleared, the log starts again at once; switched off, it stops.
    ASSERT_TRUE(run_console_line(console, "/clearlog", 0));
    ride(1);
    EXPECT_EQ(labels.labels.size(), 1u);
    ASSERT_TRUE(run_console_line(console, "/log", 0));
    ride(20);
    EXPECT_EQ(labels.labels.size(), 1u);

    // Viewing the other rider moves the log to it.
    ASSERT_TRUE(run_console_line(console, "/log e", 0));
    viewed = 5;
    ride(1);
    ASSERT_EQ(labels.labels.size(), 2u);
    EXPECT_NEAR(labels.labels.back().x, frame_x(*riders[1]), 1e-4);
}

// The ruts the riders dig and what the race tells the layers above are the same with the log on.
TEST_F(ContactLogTest, LoggingLeavesTheRaceAlone) {
    ride(70);
    const int queued = track.erosion.count;
    const size_t events = race->events.events.size();
    clear_erosion_queue(track.erosion);
    clear_race_events(race->events);
    move_rider(*riders[0], -70, 0, 0);
    move_rider(*riders[1], -70, 0, 0);
    race->tic = 0;
    for (RaceSlot& s : race->slots)
        if (s.rider) s.rider->ruts[0] = s.rider->ruts[1] = RutBuilder{};

    ASSERT_TRUE(run_console_line(console, "/log e 0", 0));
    ride(70);
    EXPECT_EQ(labels.labels.size(), 70u);  // spacing 0: every tic the frame moved
    EXPECT_GT(queued, 0);
    EXPECT_EQ(track.erosion.count, queued);
    EXPECT_EQ(race->events.events.size(), events);
}

}  // namespace
