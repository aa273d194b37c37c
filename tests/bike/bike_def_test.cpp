/*
 * Checks the bike definition table through bike_def, find_bike_def and the per-field accessors:
 * the names and their order, a few rows compared field by field with fixed values, geometry every
 * row shares, the shape of the torque curves and gearing, a simulated clutch coupling that must
 * settle in every gear, name lookup with its fallback messages, and how out-of-range indices are
 * answered. The table is only read; the one altered record is a local copy. FindBikeDef clears the
 * message area before each test so shown_message(0) holds only that lookup's message.
 */
#include "bike/bike_def.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "core/messages.h"

namespace {

// The name expected at each index. Other tests hard-code indices from this order (0 cr125, 15
// kx250f(2007), 42 yz125, 49 yz250f(2017), 79 rs50yz), so inserting a row shifts every later name
// and breaks them.
const char* const kTableOrder[kBikeDefCount] = {
    "cr125", "crf250(2007)", "crf250(2008)", "crf250(2009)", "crf250(2013)", "crf250(2016)",
    "crf250(2017)", "crf250(2018)", "cr250(2007)", "crf450(2011)", "crf450(2013)",
    "crf450(2016)", "crf450(2017)", "crf450(2018)", "kx125", "kx250f(2007)", "kx250f(2008)",
    "kx250f(2009)", "kx250f(2013)", "kx250f(2016)", "kx250f(2017)", "kx250f(2018)",
    "kx250(2006)", "kx450f(2011)", "kx450f(2013)", "kx450f(2016)", "kx450f(2017)",
    "kx450f(2018)", "rm125", "rmz250(2007)", "rmz250(2008)", "rmz250(2009)", "rmz250(2013)",
    "rmz250(2016)", "rmz250(2017)", "rmz250(2018)", "rm250(2008)", "rmz450(2011)",
    "rmz450(2013)", "rmz450(2016)", "rmz450(2017)", "rmz450(2018)", "yz125", "yz250f(2007)",
    "yz250f_se(2006)", "yz250f(2008)", "yz250f(2009)", "yz250f(2013)", "yz250f(2016)",
    "yz250f(2017)", "yz250f(2018)", "yz250(2012)", "yz450f(2011)", "yz450f(2013)",
    "yz450f(2016)", "yz450f(2017)", "yz450f(2018)", "125sx", "250sxf(2009)", "250sxf(2013)",
    "250sxf(2016)", "250sxf(2017)", "250sxf(2018)", "250sx(2012)", "350sxf(2011)",
    "350sxf(2013)", "350sxf(2017)", "450sxf(2011)", "450sxf(2013)", "450sxf(2016)",
    "450sxf(2017)", "450sxf(2018)", "fc250(2017)", "fc250(2018)", "fc450(2017)", "fc450(2018)",
    "rs50cr", "rs50kx", "rs50rm", "rs50yz"};

// Exact, case-sensitive search that returns -1 when the name is absent. find_bike_def is not used
// here because it falls back to another row and posts a message.
int index_of(const char* name) {
    for (int i = 0; i < kBikeDefCount; ++i)
        if (strcmp(bike_def(i).name, name) == 0) return i;
    return -1;
}

// The rs50 minis have class "50"; TorqueCurvesHaveTheirShape exempts them from the 5 lbf·ft
// low-rpm value.
bool is_mini(const BikeDef& d) { return strcmp(d.engine_class, "50") == 0; }

TEST(BikeTable, NamesAreUniqueInTableOrderWithTheClassCounts) {
    std::set<std::string> names;
    // classes[c] counts the rows whose engine_class equals class_names[c]; every row must match
    // exactly one name.
    int classes[5] = {};
    const char* const class_names[5] = {"250f", "450f", "125", "250", "50"};
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        // strnlen is bounded by the buffer, so a name that fills its buffer with no terminator
        // gives sizeof and fails here, before the strcmp-based checks read it.
        ASSERT_LT(strnlen(d.name, sizeof d.name), sizeof d.name) << i;
        EXPECT_STREQ(d.name, kTableOrder[i]);
        names.insert(d.name);
        int found = 0;
        for (int c = 0; c < 5; ++c)
            if (strcmp(d.engine_class, class_names[c]) == 0) ++classes[c], ++found;
        EXPECT_EQ(found, 1) << d.name << " has class '" << d.engine_class << "'";
    }
    EXPECT_EQ(names.size(), size_t(kBikeDefCount));
    // These counts add up to 80, the number of names in kTableOrder.
    EXPECT_EQ(classes[0], 38);
    EXPECT_EQ(classes[1], 28);
    EXPECT_EQ(classes[2], 5);
    EXPECT_EQ(classes[3], 5);
    EXPECT_EQ(classes[4], 4);
}

// One row of expected values. gears holds -1 where a bike has no sixth gear, and peak_rpm says
// which torque sample must equal peak.
struct Published {
    const char* name;
    float frame_mass, fork_soft, fork_hard, shock_soft, shock_hard, primary, front, rear;
    float gears[6];
    float inertia, clutch_k, clutch_c, peak, peak_rpm, shift_down, shift_up, redline, rider;
};

TEST(BikeTable, PublishedRowsAreExact) {
    const Published rows[] = {
        {"cr125", 3.65375f, 322.545f, 860.12f, 1814.32f, 4502.19f, 3.15f, 13, 52,
         {2.357f, 1.867f, 1.579f, 1.294f, 1.133f, -1}, 0.00488f, 7500, 0.75f, 15.966f, 10000,
         9400, 12000, 12750, 4.6875f},
        {"yz125", 3.65375f, 322.545f, 860.12f, 1814.32f, 4502.19f, 3.3684f, 13, 48,
         {2.385f, 1.933f, 1.588f, 1.353f, 1.2f, 1.095f}, 0.00488f, 7500, 0.75f, 15.861f, 10000,
         9400, 12000, 12750, 4.6875f},
        {"yz250f(2017)", 4.24f, 335.98f, 873.56f, 2217.50f, 4905.37f, 3.3529f, 13, 50,
         {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1}, 0.00488f, 7500, 0.75f, 19.345f, 9000,
         8000, 12500, 13250, 4.6875f},
        {"crf450(2017)", 4.735f, 376.30f, 913.88f, 2486.29f, 5174.16f, 2.3214f, 13, 49,
         {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1}, 0.00885f, 7500, 0.75f, 34.539f, 8000,
         6000, 10500, 12000, 5.46875f},
        {"rs50cr", 3.34125f, 309.11f, 846.68f, 1814.32f, 4502.19f, 3.7143f, 12, 55,
         {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 0.00119f, 1200, 1.0f, 4.312f, 9500, 9400,
         12000, 12750, 4.6875f},
    };
    for (const Published& p : rows) {
        SCOPED_TRACE(p.name);
        int i = index_of(p.name);
        ASSERT_GE(i, 0);
        const BikeDef& d = bike_def(i);
        EXPECT_EQ(d.frame_mass, p.frame_mass);
        EXPECT_EQ(d.fork_spring_soft, p.fork_soft);
        EXPECT_EQ(d.fork_spring_hard, p.fork_hard);
        EXPECT_EQ(d.shock_spring_soft, p.shock_soft);
        EXPECT_EQ(d.shock_spring_hard, p.shock_hard);
        EXPECT_EQ(d.primary_ratio, p.primary);
        EXPECT_EQ(d.front_sprocket, p.front);
        EXPECT_EQ(d.rear_sprocket, p.rear);
        for (int g = 0; g < kGearCount; ++g) EXPECT_EQ(d.gear_ratios[g], p.gears[g]) << g;
        EXPECT_EQ(d.engine_inertia, p.inertia);
        EXPECT_EQ(d.clutch_stiffness, p.clutch_k);
        EXPECT_EQ(d.clutch_damping, p.clutch_c);
        // Torque is sampled every 500 rpm from index 0, so cr125's 10000 rpm gives index 20, where
        // its curve below holds 15.966.
        int peak_index = int(p.peak_rpm / 500);
        EXPECT_EQ(d.full_throttle_torque[peak_index], p.peak);
        // No sample may exceed peak, which makes the sample at peak_index the curve's maximum.
        for (float t : d.full_throttle_torque) EXPECT_LE(t, p.peak);
        EXPECT_EQ(d.shift_down_rpm, p.shift_down);
        EXPECT_EQ(d.shift_up_rpm, p.shift_up);
        EXPECT_EQ(d.redline_rpm, p.redline);
        EXPECT_EQ(d.rider_mass, p.rider);
    }

    // Fields that Published does not carry are checked on two records; the two share fork_mass but
    // have different swingarm masses.
    const BikeDef& crf = bike_def(index_of("crf450(2017)"));
    EXPECT_EQ(crf.fork_mass, 0.7031f);
    EXPECT_EQ(crf.swingarm_mass, 0.5025f);
    EXPECT_EQ(crf.fork_damping[HighSpeedRebound], 32.0f);
    EXPECT_EQ(crf.shock_damping[HighSpeedRebound], 650.0f);
    const BikeDef& yzf = bike_def(index_of("yz250f(2017)"));
    EXPECT_EQ(yzf.fork_mass, 0.7031f);
    EXPECT_EQ(yzf.swingarm_mass, 0.5044f);

    // Record 0's asset names are its name with an '@' prefix and a part suffix.
    const BikeDef& cr = bike_def(0);
    EXPECT_EQ(cr.fork_mass, 0.7397f);
    EXPECT_EQ(cr.swingarm_mass, 0.5419f);
    EXPECT_STREQ(cr.frame_model, "@cr125_frame.jm");
    EXPECT_STREQ(cr.bike_texture, "@cr125.png");
    EXPECT_STREQ(cr.fork_upper_model, "@cr125_fork_upper.jm");
    EXPECT_STREQ(cr.side_plates_model, "@cr125_side_plates.jm");
    EXPECT_STREQ(cr.front_plate_model, "@cr125_front_plate.jm");
    // cr125's full curves, compared sample by sample; the index times 500 is the rpm.
    const float closed[kTorqueSamples] = {
        2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f,
        -3.67f, -4, -5, -6, -7, -8, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15,
        -15, -16, -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};
    const float full[kTorqueSamples] = {
        5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.454f, 10.218f, 10.329f, 10.666f,
        11.405f, 12.465f, 13.262f, 14.15f, 14.764f, 15.812f, 15.966f, 15.906f, 15.756f,
        15.117f, 12.736f, 2.101f, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7,
        -8, -8, -9, -9, -10, -10, -11, -11};
    for (int k = 0; k < kTorqueSamples; ++k) {
        EXPECT_EQ(cr.closed_throttle_torque[k], closed[k]) << k;
        EXPECT_EQ(cr.full_throttle_torque[k], full[k]) << k;
    }
}

// Every record shares the chassis, the wheels, the rider's place, the damping bases other than
// the high-speed rebound ones, the standard shapes and the pose points.
TEST(BikeTable, EveryRecordSharesTheGeometry) {
    // Spot values on record 0 pin down the shared geometry; the loop below compares the other
    // records only with record 0, so these lines catch a change that all records share.
    const BikeDef& cr = bike_def(0);
    EXPECT_EQ(cr.front_wheel.axle[1], 1.09f);
    EXPECT_EQ(cr.front_wheel.ring_radius + cr.front_wheel.tube_radius, 0.8333f + 0.3333f);
    EXPECT_EQ(cr.rear_wheel.axle[2], 6.0f);
    EXPECT_EQ(cr.rider_centre[1], 4.5f);
    EXPECT_EQ(cr.linkage[LinkageMid], 0.2837f);
    EXPECT_EQ(cr.pose_points[27] + cr.pose_points[28], 0.9f + 1.15f);
    EXPECT_EQ(cr.pose_points[57], 0.01f);
    for (int i = 1; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        SCOPED_TRACE(d.name);
        // memcmp compares raw bytes, so every float must have identical bits, not merely compare
        // equal.
        EXPECT_EQ(memcmp(&d.front_wheel, &cr.front_wheel, sizeof cr.front_wheel), 0);
        EXPECT_EQ(memcmp(&d.rear_wheel, &cr.rear_wheel, sizeof cr.rear_wheel), 0);
        EXPECT_EQ(memcmp(d.frame_centre, cr.frame_centre, sizeof cr.frame_centre), 0);
        EXPECT_EQ(memcmp(d.frame_box, cr.frame_box, sizeof cr.frame_box), 0);
        EXPECT_EQ(memcmp(d.steering_head, cr.steering_head, sizeof cr.steering_head), 0);
        EXPECT_EQ(memcmp(d.swingarm_centre, cr.swingarm_centre, sizeof cr.swingarm_centre), 0);
        EXPECT_EQ(memcmp(d.swingarm_pivot, cr.swingarm_pivot, sizeof cr.swingarm_pivot), 0);
        EXPECT_EQ(memcmp(d.fork_foot, cr.fork_foot, sizeof cr.fork_foot), 0);
        EXPECT_EQ(d.fork_spacing, cr.fork_spacing);
        EXPECT_EQ(d.fork_length, cr.fork_length);
        EXPECT_EQ(d.fork_travel, cr.fork_travel);
        EXPECT_EQ(memcmp(d.linkage, cr.linkage, sizeof cr.linkage), 0);
        EXPECT_EQ(memcmp(d.rider_centre, cr.rider_centre, sizeof cr.rider_centre), 0);
        EXPECT_EQ(memcmp(d.pose_offset_a, cr.pose_offset_a, sizeof cr.pose_offset_a), 0);
        EXPECT_EQ(memcmp(d.pose_offset_b, cr.pose_offset_b, sizeof cr.pose_offset_b), 0);
        EXPECT_EQ(memcmp(d.pose_points, cr.pose_points, sizeof cr.pose_points), 0);
        // High-speed rebound is left out because it may differ per record (crf450(2017) has 32 and
        // 650).
        for (int b : {HighSpeedCompression, LowSpeedCompression, LowSpeedRebound}) {
            EXPECT_EQ(d.fork_damping[b], cr.fork_damping[b]);
            EXPECT_EQ(d.shock_damping[b], cr.shock_damping[b]);
        }
        EXPECT_STREQ(d.frame_shape, "@generic_frame.shp");
        EXPECT_STREQ(d.rider_shape, "@generic_rider.shp");
        EXPECT_EQ(d.frame_model[0], '@');
        // The frame model name carries no '(', so no model year appears in it.
        EXPECT_EQ(strstr(d.frame_model, "("), nullptr);
        // The first four closed-throttle samples, 0 to 1500 rpm, are the same on every record.
        const float first_closed[4] = {2, 2, 1, 0};
        EXPECT_EQ(memcmp(d.closed_throttle_torque, first_closed, sizeof first_closed), 0);
    }
}

// Full throttle: flat up to 2000 rpm (5 lbf·ft on the full-size bikes), rising to a peak below
// the shift-up rpm, falling after it, never positive beyond the redline.
TEST(BikeTable, TorqueCurvesHaveTheirShape) {
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        SCOPED_TRACE(d.name);
        const float* t = d.full_throttle_torque;
        if (!is_mini(d)) {
            EXPECT_EQ(t[4], 5.0f);
        }
        // Minis too must be flat across the first five samples, whatever their value.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k], t[4]);
        int peak = 0;
        // A strict > keeps the first index of the maximum if the peak is repeated.
        for (int k = 1; k < kTorqueSamples; ++k)
            if (t[k] > t[peak]) peak = k;
        // The index times 500 gives rpm: cr125 peaks at index 20, 10000 rpm, which lies between
        // 6000 and its 12000 shift-up.
        EXPECT_LT(peak * 500.0f, d.shift_up_rpm);
        EXPECT_GT(peak * 500.0f, 6000.0f);
        // The curve must rise strictly from sample 4 up to the peak, so a plateau before the peak
        // fails.
        for (int k = 5; k <= peak; ++k) EXPECT_GT(t[k], t[k - 1]) << "rising at " << k;
        for (int k = peak + 1; k < kTorqueSamples; ++k) EXPECT_LE(t[k], t[k - 1]) << k;
        for (int k = 0; k < kTorqueSamples; ++k) {
            // cr125's redline is 12750, so samples 26 onward (13000 rpm and up) must be at most
            // zero; its 2.101 at index 25 (12500 rpm) is allowed.
            if (k * 500.0f > d.redline_rpm) {
                EXPECT_LE(t[k], 0.0f) << k;
            }
        }
        EXPECT_LT(t[kTorqueSamples - 1], 0.0f);
        // Closed-throttle torque is checked from index 4 because the first four samples (2, 2, 1,
        // 0) are checked above.
        for (int k = 4; k < kTorqueSamples; ++k)
            EXPECT_LE(d.closed_throttle_torque[k], 0.0f) << k;
        EXPECT_LT(d.shift_down_rpm, d.shift_up_rpm);
        EXPECT_LT(d.shift_up_rpm, d.redline_rpm);
    }
}

TEST(BikeTable, GearRatiosDecreaseAndOnlyTheTopGearsMayBeMissing) {
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        SCOPED_TRACE(d.name);
        int gears = 0;
        while (gears < kGearCount && d.gear_ratios[gears] > 0) ++gears;
        EXPECT_GE(gears, 5);
        for (int g = 1; g < gears; ++g) EXPECT_LT(d.gear_ratios[g], d.gear_ratios[g - 1]);
        // Every slot after the first missing gear must also be non-positive, so a positive ratio
        // after a gap fails.
        for (int g = gears; g < kGearCount; ++g) EXPECT_LE(d.gear_ratios[g], 0.0f);
        EXPECT_GT(d.primary_ratio, 1.0f);
        EXPECT_GE(d.front_sprocket, 10.0f);
        EXPECT_GT(d.rear_sprocket, d.front_sprocket);
    }
}

// The clutch is a torsional spring with damping between the crank and the rear wheel, integrated
// once per tic. Its stiffness, the crank inertia and the gearing must keep that integration
// stable in every gear, with the wheel held by the ground and with the wheel free in the air.
// A disturbance of the phase difference must die away; an unstable coupling grows it to the
// slip limit instead.
double clutch_disturbance_after(const BikeDef& d, int gear, bool wheel_free, double seconds) {
    // One tic is 1/128 s, so 4 seconds runs 512 tics and the last 32 of them, a quarter second,
    // are measured.
    const double h = 1.0 / 128, pi = 3.14159265358979;
    // Sprocket teeth are floored and held to at least 3; cr125's 52/13 gives 4.
    double final_drive = std::max(3.0, std::floor(double(d.rear_sprocket))) /
                         std::max(3.0, std::floor(double(d.front_sprocket)));
    // Total reduction from crank to wheel: cr125 in first gear gives 2.357 × 3.15 × 4 ≈ 29.70.
    double G = d.gear_ratios[gear] * d.primary_ratio * final_drive;
    const WheelDef& w = d.rear_wheel;
    // Rear wheel inertia from the hub and tyre masses and radii in WheelDef, using 0.4·m·r² terms
    // plus m·R² for the ring.
    double wheel_inertia = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius +
                           w.tyre_mass * (0.4 * w.tube_radius * w.tube_radius +
                                          w.ring_radius * w.ring_radius);
    double wheel_speed = 40.0, wheel_angle = 0.0;
    // The crank starts turning exactly in step with the wheel, so the only disturbance is the 0.1
    // rad phase offset.
    double engine_speed = G * wheel_speed, phase = 0.1;
    double worst = 0.0;
    for (int tic = 0; tic < int(seconds * 128); ++tic) {
        // std::remainder wraps the phase difference into [-π, π].
        double diff = std::remainder(phase - wheel_angle, 2 * pi);
        // The damping term is capped at ±500 before it is added to the spring torque, and the sum
        // is capped at ±1e6.
        double q = std::clamp((engine_speed - G * wheel_speed) * d.clutch_damping, -500.0, 500.0);
        double torque = std::clamp(d.clutch_stiffness * diff + q, -1e6, 1e6);
        // The phase is held within π/4 of the wheel (the slip limit), but diff was taken before
        // the clamp, so worst still sees the excess.
        if (diff > pi / 4) phase = wheel_angle + pi / 4;
        if (diff < -pi / 4) phase = wheel_angle - pi / 4;
        // With the wheel held by the ground its speed stays at 40; only a free wheel is driven by
        // the clutch.
        if (wheel_free) wheel_speed += h * torque / wheel_inertia;
        wheel_angle += h * wheel_speed;
        // No engine torque is applied; the crank feels only the clutch reaction divided by the
        // reduction.
        engine_speed += h * (0.0 - torque / G) / d.engine_inertia;
        phase += h * engine_speed / G;
        // Only the last 32 tics count, so the start of the transient does not.
        if (tic >= int(seconds * 128) - 32) worst = std::max(worst, std::fabs(diff));
    }
    return worst;
}

TEST(BikeTable, ClutchCouplingIsStableInEveryGear) {
    for (int i = 0; i < kBikeDefCount; ++i) {
        const BikeDef& d = bike_def(i);
        for (int gear = 0; gear < kGearCount && d.gear_ratios[gear] > 0; ++gear)
            for (bool free : {false, true}) {
                // The 0.1 rad offset must fall below 0.01 within 4 s, for both the held and the
                // free wheel.
                double left = clutch_disturbance_after(d, gear, free, 4.0);
                EXPECT_LT(left, 0.01) << d.name << " gear " << gear + 1
                                      << (free ? " wheel free" : " wheel held");
            }
    }
}

TEST(BikeTable, ClutchCheckNoticesAnUnstableCoupling) {
    // A copy of cr125 with its clutch stiffness raised from 7500 to 60000; gear index 4 is its
    // fifth and top gear. The residual must stay above 0.05, showing the check can fail.
    BikeDef stiff = bike_def(0);
    stiff.clutch_stiffness = 60000;
    EXPECT_GT(clutch_disturbance_after(stiff, 4, true, 4.0), 0.05);
}

class FindBikeDef : public ::testing::Test {
protected:
    void SetUp() override {
        // Five message lines, emptied, so each test starts with nothing shown.
        set_message_lines(5);
        clear_messages();
    }
};

TEST_F(FindBikeDef, ExactNamesAndFallbacks) {
    struct Case {
        const char* asked;
        int expected;
        const char* message;  // null when none is expected
    };
    // The cases expect lookups to be exact and case-sensitive. Names containing "125" fall back to
    // cr125 and everything else falls back to kx250f(2007). The message quotes only the first 20
    // characters of the asked name.
    const Case cases[] = {
        {"cr125", 0, nullptr},
        {"yz250f(2017)", 49, nullptr},
        {"kx250f(2007)", 15, nullptr},
        {"rs50yz", 79, nullptr},
        {"cr125(2003)", 0, "bike info for 'cr125(2003)' not found using 'cr125' instead"},
        {"big 125 special", 0, "bike info for 'big 125 special' not found using 'cr125' instead"},
        {"moon buggy", 15, "bike info for 'moon buggy' not found using 'kx250f(2007)' instead"},
        {"YZ250F(2017)", 15, "bike info for 'YZ250F(2017)' not found using 'kx250f(2007)' instead"},
        {"", 15, "bike info for '' not found using 'kx250f(2007)' instead"},
        {"a name that is much longer than twenty characters", 15,
         "bike info for 'a name that is much ' not found using 'kx250f(2007)' instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Cleared for each case so that message 0 belongs to this lookup.
        clear_messages();
        EXPECT_EQ(find_bike_def(c.asked), c.expected);
        EXPECT_STREQ(shown_message(0), c.message ? c.message : "");
    }
    clear_messages();
    // A null name also falls back to index 15; its message is not checked.
    EXPECT_EQ(find_bike_def(nullptr), 15);
}

TEST(BikeAccessors, GearsNamesAndOutOfRangeIndices) {
    EXPECT_STREQ(bike_name(49), "yz250f(2017)");
    EXPECT_STREQ(bike_engine_class(0), "125");
    EXPECT_EQ(bike_redline_rpm(0), 12750.0f);
    EXPECT_EQ(bike_gear_ratio(0, 0), 2.357f);
    // cr125's absent sixth gear reads back as -1, and indices outside the gears give no positive
    // ratio.
    EXPECT_EQ(bike_gear_ratio(0, 5), -1.0f);
    EXPECT_LE(bike_gear_ratio(0, 6), 0.0f);
    EXPECT_LE(bike_gear_ratio(0, -1), 0.0f);
    // usable_gear limits the asked gear to the highest index with a ratio: 4 for the five-speed
    // cr125, and 0 for negative requests.
    EXPECT_EQ(usable_gear(0, 5), 4);    // the cr125 has five speeds
    EXPECT_EQ(usable_gear(42, 5), 5);   // the yz125 six
    EXPECT_EQ(usable_gear(0, 9), 4);
    EXPECT_EQ(usable_gear(0, -3), 0);
    // Indices before or past the table both answer with record 0.
    EXPECT_STREQ(bike_def(-1).name, "cr125");
    EXPECT_STREQ(bike_def(kBikeDefCount).name, "cr125");
}

}  // namespace
