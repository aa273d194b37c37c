#include "race/human_pilot.h"

#include <gtest/gtest.h>

#include <vector>

#include "bike/rider.h"

namespace {

TEST(HumanPilot, ClutchSitDabSteeringAndGears) {
    Rider rider;
    rider.bike = 0;
    HumanPilot pilot;
    HumanAxes& axes = pilot.axes;
    HumanPreferences preferences;

    // Steering is reversed by default; everything is clamped by the setters.
    axes.steer = 1;
    axes.throttle = 2;
    axes.lean = -1.5f;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.controls.steer, -1);
    EXPECT_EQ(rider.controls.throttle, 1);
    EXPECT_EQ(rider.controls.lean, -1);
    preferences.reversed_steering = false;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.controls.steer, 1);

    // The clutch drops at once and comes back at 4 a second, never past what is asked.
    axes.clutch = 1;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.controls.clutch, 0);
    axes.clutch = 0;
    for (int tic = 1; tic <= 32; ++tic) {
        human_pilot_tic(pilot, preferences, rider);
        ASSERT_FLOAT_EQ(rider.controls.clutch, tic / 32.0f) << tic;
    }
    axes.clutch = 0.4375f;  // half engaged
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_FLOAT_EQ(rider.controls.clutch, 0.5f);
    axes.clutch = 0.42f;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_FLOAT_EQ(rider.controls.clutch, 1 - 0.42f * 8 / 7) << "a small rise is not overshot";

    // Sticky sit/dab toggles on each rise through 0.5.
    preferences.sticky_sit = true;
    std::vector<float> sit;
    for (float a : {0.0f, 1.0f, 1.0f, 0.0f, 0.6f, 0.4f, 0.5f, 0.0f}) {
        axes.sit_dab = a;
        human_pilot_tic(pilot, preferences, rider);
        sit.push_back(rider.controls.sit_dab);
    }
    EXPECT_EQ(sit, (std::vector<float>{0, 1, 1, 1, 0, 0, 0, 0}));

    // A held shift changes one gear.
    axes.shift = 1;
    for (int tic = 0; tic < 5; ++tic) human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.gear, 1);
    axes.shift = 0;
    human_pilot_tic(pilot, preferences, rider);
    axes.shift = 0.75f;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.gear, 2);
    axes.shift = -1;
    human_pilot_tic(pilot, preferences, rider);
    EXPECT_EQ(rider.gear, 1);
}

}  // namespace
