#include "bike/drivetrain.h"

#include <gtest/gtest.h>

#include "bike/bike_def.h"
#include "bike/rider.h"
#include "bike/rider_assembly.h"

namespace {

TEST(Drivetrain, TorqueMapInterpolatesOnTheHalfThousandRpmGrid) {
    const BikeDef& cr125 = bike_def(find_bike_def("cr125"));
    struct Case {
        float rpm, throttle, torque;
    };
    const Case cases[] = {
        {10000, 1, 15.966f},
        {10250, 1, 15.936f},            // halfway to the next entry
        {25000, 1, -11},                // held at the last entry
        {1e9f, 1, -11},
        {0, 0, 2},                      // a stalled engine turns over by itself
        {-300, 0, 2},
        {10000, 0, -8},
        {10000, 0.5f, (15.966f - 8) / 2},
        {750, 0.25f, 2 - 0.5f * 1 + 0.25f * (5 - 1.5f)},  // between 500 and 1000 rpm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rpm << " rpm, throttle " << c.throttle);
        EXPECT_NEAR(torque_map(cr125, c.rpm, c.throttle), c.torque, 1e-4);
    }
}

TEST(Drivetrain, SprocketsSetTheFinalDrive) {
    PhysicsWorld physics = create_physics_world();
    RiderDef def;
    def.bike_name = "cr125";
    def.slot = 0;
    Rider* rider = create_rider(physics, def);
    EXPECT_FLOAT_EQ(rider->setup.final_drive, 4.0f);  // 52 / 13
    struct Case {
        float front, rear, final_drive;
    };
    const Case cases[] = {{-2, 2, 54.0f / 11}, {1, -1, 51.0f / 14}, {-9, 9, 54.0f / 11},
                          {0.5f, 0.9f, 4.0f}};  // whole teeth only
    for (const Case& c : cases) {
        set_sprockets(*rider, c.front, c.rear);
        EXPECT_FLOAT_EQ(rider->setup.final_drive, c.final_drive) << c.front << " " << c.rear;
    }
    rider->gear = 4;
    EXPECT_FLOAT_EQ(overall_ratio(*rider), 1.133f * 3.15f * 4.0f);
    free_rider(rider);
    destroy_physics_world(physics);
}

}  // namespace
