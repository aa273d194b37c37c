/*
 * Checks how a binding's 0..1 contribution is found: a key gives 1 while held and 0 otherwise, and
 * an axis places its raw reading between the calibration's min and max, clamped to 0..1.
 */
#include "app/input_map.h"

#include <gtest/gtest.h>

namespace {

TEST(Bindings, KeysContributeWhileHeldAndAxesThroughTheirCalibration) {
    Binding key;
    LiveBinding key_live;
    EXPECT_EQ(binding_contribution(key, key_live, 0), 0.0f);
    key_live.held = true;
    EXPECT_EQ(binding_contribution(key, key_live, 0), 1.0f);

    Binding axis;
    LiveBinding axis_live;
    axis_live.axis = AxisHandle{1, 0};
    axis.min = -1;
    axis.max = 1;
    // With min -1 and max 1 the reading, as a fraction of full scale, is placed between them: 0
    // gives 0.5, and 16384 (half scale) gives 0.75.
    EXPECT_FLOAT_EQ(binding_contribution(axis, axis_live, 0), 0.5f);
    EXPECT_FLOAT_EQ(binding_contribution(axis, axis_live, 16384), 0.75f);
    axis.min = -0.5f;
    axis.max = 0.5f;
    EXPECT_EQ(binding_contribution(axis, axis_live, -32767), 0.0f) << "clamped";
    EXPECT_EQ(binding_contribution(axis, axis_live, 32767), 1.0f) << "clamped";
    axis.min = 0.5f;
    axis.max = 0.25f;  // a reversed calibration
    // A reversed range still maps: 0 lies twice the span past min toward max, which clamps to 1.
    EXPECT_FLOAT_EQ(binding_contribution(axis, axis_live, 0), 1.0f);
    axis.max = 0.5f;  // no range at all
    // With min equal to max even a full reading gives 0.
    EXPECT_EQ(binding_contribution(axis, axis_live, 32767), 0.0f);
}

}  // namespace
