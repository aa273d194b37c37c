/*
 * Covers the event queue and control naming. The queue is a ring of kEventQueueCapacity events
 * kept in stamp order; it gives out only events due by a given time and refuses pushes once full.
 * Control names resolve regardless of case, with spaces or underscores, through built-in key
 * names, aliases, device names and hex scan codes, and control_name maps a control back to a name.
 * Input devices added to the platform bring named buttons and axes, and each device counts its
 * open axes.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/key_names.h"
#include "platform/platform.h"

namespace {

TEST(EventQueue, KeepsStampOrderWithTiesInArrivalOrderAndDropsWhenFull) {
    EventQueue queue;
    ASSERT_TRUE(event_queue_push(queue, {1, true, 2.0}));
    ASSERT_TRUE(event_queue_push(queue, {2, true, 1.0}));
    ASSERT_TRUE(event_queue_push(queue, {3, true, 2.0}));
    ASSERT_TRUE(event_queue_push(queue, {4, false, 0.5}));
    InputEvent e;
    // The earliest stamp is 0.5, so nothing is due at 0.4.
    EXPECT_FALSE(event_queue_pop_until(queue, 0.4, &e));
    int order[4];
    for (int& control : order) {
        ASSERT_TRUE(event_queue_pop_until(queue, 2.0, &e));
        control = e.control;
    }
    EXPECT_EQ(order[0], 4);
    EXPECT_EQ(order[1], 2);
    // Controls 1 and 3 share stamp 2.0 and come out in the order they were pushed.
    EXPECT_EQ(order[2], 1);
    EXPECT_EQ(order[3], 3);
    EXPECT_FALSE(event_queue_pop(queue, &e));

    // Wrap the ring around, then fill it: the 257th event is dropped.
    for (int i = 0; i < 100; ++i) event_queue_push(queue, {i, true, 0});
    for (int i = 0; i < 100; ++i) event_queue_pop(queue, &e);
    // After 100 pushes and pops the start sits part way into the ring, so filling it to capacity
    // wraps around the end.
    for (int i = 0; i < kEventQueueCapacity; ++i) ASSERT_TRUE(event_queue_push(queue, {i, true, 1.0}));
    // A full queue refuses a new event even when its stamp is earlier, rather than evicting one,
    // and the oldest kept event, control 0, comes out first.
    EXPECT_FALSE(event_queue_push(queue, {999, true, 0.0}));
    ASSERT_TRUE(event_queue_pop(queue, &e));
    EXPECT_EQ(e.control, 0);
}

class ControlNames : public ::testing::Test {
protected:
    void SetUp() override { platform_init_headless(platform); }
    void TearDown() override { platform_destroy(platform); }
    Platform platform;
};

TEST_F(ControlNames, ResolveNamesAliasesAndScanCodes) {
    struct Case {
        const char* name;
        ControlId expected;
    };
    // "rightctrl" fails for lack of a separator. Hex scan codes run up to 0x1FF, so 0x200 fails.
    // "cursor axis 0" names an axis, not a control.
    const Case cases[] = {
        {"Right Ctrl", 0x111D},   {"right ctrl", 0x111D}, {"right_ctrl", 0x111D},
        {"RIGHT CTRL", 0x111D},   {"x", 0x102D},          {"left", 0x114B},
        {"\\", 0x102B},           {"space", 0x1039},      {" ", 0x1039},
        {"Close", kControlClose}, {"close", kControlClose}, {"cursor-left", kControlMouseLeft},
        {"Mouse Right", kControlMouseRight},
        {"0x1d", 0x101D},         {"0x1FF", 0x11FF},      {"0x200", kNoControl},
        {"0x", kNoControl},       {"0x1g", kNoControl},   {"rightctrl", kNoControl},
        {"", kNoControl},         {"cursor axis 0", kNoControl},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_control(platform, c.name), c.expected) << c.name;
}

TEST_F(ControlNames, EveryBuiltinNameRoundTrips) {
    for (const KeyName& key : kBuiltinKeyNames) {
        ControlId control = resolve_control(platform, key.name);
        // Each built-in name resolves to the control of its scan code, and the name that
        // control_name gives back resolves to the same control.
        ASSERT_EQ(control, key_control(key.scan_code)) << key.name;
        EXPECT_EQ(resolve_control(platform, control_name(platform, control).c_str()), control);
    }
    EXPECT_EQ(control_name(platform, key_control(0x39)), "Space");
    // A scan code with no name prints as lowercase hex, which resolves back to the same control.
    EXPECT_EQ(control_name(platform, key_control(0x1A0)), "0x1a0");
    EXPECT_EQ(control_name(platform, kControlClose), "Close");
    EXPECT_EQ(control_name(platform, 'a'), "") << "typed characters have no name";
}

TEST_F(ControlNames, DeviceButtonsAndAxes) {
    InputDevice stick;
    stick.name = "Joystick1";
    stick.id = 3 * kDeviceIdStep;
    stick.axis_count = 2;
    stick.button_count = 4;
    add_input_device(platform, stick);
    // The platform already had two axis names before this device, so the stick's axes take indices
    // 2 and 3.
    ASSERT_EQ(platform.axis_names.size(), 4u);
    EXPECT_EQ(platform.axis_names[2], "Joystick1 axis 0");

    // Button controls are the device id plus the button number, which gives 0x30002 for button 2
    // of this stick.
    EXPECT_EQ(resolve_control(platform, "Joystick1.key[2]"), 0x30002);
    EXPECT_EQ(resolve_control(platform, "Joystick1 button 3"), 0x30003);
    // Buttons are numbered 0 to 3, so button 4 does not exist.
    EXPECT_EQ(resolve_control(platform, "Joystick1 button 4"), kNoControl);
    EXPECT_EQ(resolve_control(platform, "Joystick2.key[0]"), kNoControl);
    EXPECT_EQ(resolve_control(platform, "Joystick1.key[1]x"), kNoControl);
    // The stick sits at device index 1.
    EXPECT_TRUE(platform.devices[1].active) << "resolving a button activates its device";
    EXPECT_EQ(control_name(platform, 0x30001), "Joystick1 button 1");

    AxisHandle a, b, c;
    EXPECT_TRUE(open_axis(platform, "cursor-x", &a));
    EXPECT_TRUE(open_axis(platform, "Joystick1 axis 1", &b));
    EXPECT_TRUE(open_axis(platform, "Joystick1.axis[0]", &c));
    EXPECT_FALSE(open_axis(platform, "Joystick1.axis[2]", &c));
    EXPECT_FALSE(open_axis(platform, "x", &c));
    // cursor-x does not count toward the stick. The failed open into c left c's earlier open in
    // place, so both stick axes are counted.
    EXPECT_EQ(platform.devices[1].open_count, 2);
    close_axis(platform, &b);
    close_axis(platform, &c);
    EXPECT_EQ(platform.devices[1].open_count, 0);
    // A closed handle no longer names a device and reads 0.
    EXPECT_EQ(b.device, -1);
    EXPECT_EQ(read_axis(platform, b), 0);
}

TEST_F(ControlNames, SecondAliasForTheSameTextIsRefused) {
    EXPECT_TRUE(add_alias(platform, "gas", "x"));
    // The first alias for a text stays, and a built-in name cannot be aliased over.
    EXPECT_FALSE(add_alias(platform, "gas", "c"));
    EXPECT_FALSE(add_alias(platform, "cursor-left", "Mouse Right"));
    EXPECT_EQ(resolve_control(platform, "gas"), 0x102D);
    EXPECT_EQ(resolve_control(platform, "cursor-left"), kControlMouseLeft);
}

}  // namespace
