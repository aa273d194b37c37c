/*
 * Tests the capture of a new control for a binding and the automatic binding of known pads. A
 * capture is started on a binding and its live counterpart. Button and key events are fed through
 * capture_binding_event, and the game clock is stepped tic by tic while advance_binding_capture
 * watches the stick's axes. The tests check which control wins, how long stillness must last, that
 * Esc cancels, and that watched axes are closed afterwards except a bound one. A second group
 * checks that bind_new_devices gives a pad with a known layout the riding bindings, unless a
 * binding already names that pad, and that read_control_axes then reads them.
 */
#include "app/binding_capture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/controller_layout.h"
#include "app/input_map.h"
#include "config/config_values.h"
#include "core/game_clock.h"
#include "core/tic.h"
#include "platform/headless.h"

namespace {

// A headless platform with one two-axis stick ("Pad") after the cursor, on a game clock that the
// test advances tic by tic.
struct Capture : testing::Test {
    Platform platform;
    // Index of the stick in platform.devices; SetUp fills it in after the device is appended.
    int pad = 0;
    Binding binding;
    LiveBinding live;
    BindingCapture capture;

    void SetUp() override {
        platform_init_headless(platform);
        InputDevice device;
        device.name = "Pad";
        device.id = new_device_id(platform, device.name);
        device.axis_count = 2;
        device.button_count = 8;
        add_input_device(platform, device);
        // add_input_device appends, so the stick is the last device and the cursor stays in front
        // of it.
        pad = int(platform.devices.size()) - 1;
        // The clock is set before any capture starts, because the capture's waits are measured on
        // it and run() only moves it forward.
        set_game_clock(100);
        // The binding starts as the key "x" so each test can tell whether a capture replaced it or
        // left it alone.
        binding.label = "Throttle";
        binding.key_name = "x";
    }
    void TearDown() override {
        // A test may leave a capture running, for example when run() gives up. close_axis releases
        // the axis that an axis binding keeps open in live.
        end_binding_capture(capture, platform);
        close_axis(platform, &live.axis);
        platform_destroy(platform);
    }
    void start() { start_binding_capture(capture, platform, binding, live, 0); }
    void set_axis(int axis, double position) {
        // Positions run from -1 to 1 and are scaled to raw axis units and rounded: 0.9 gives 29490
        // and -0.2 gives -6553.
        headless_set_axis(platform, pad, axis, int(std::lround(position * 32767)));
    }
    // Tics until the capture ends or `seconds` pass; the seconds it took.
    double run(double seconds, void (*each_tic)(Capture&, int) = nullptr) {
        // The tic count is seconds times kTicsPerSecond, truncated. each_tic sets the axes before
        // the clock moves, so that tic's advance sees them. An end after tic+1 steps reports
        // (tic+1)*kTicSeconds, and -1 means the capture never ended, which tests check with a
        // value below zero.
        for (int tic = 0; tic < int(seconds * kTicsPerSecond); ++tic) {
            if (each_tic) each_tic(*this, tic);
            advance_game_clock(kTicSeconds);
            advance_binding_capture(capture, platform);
            if (!binding_capture_running(capture)) return (tic + 1) * kTicSeconds;
        }
        return -1;
    }
    // A device's buttons take the control ids that follow its own id, so button i is id+i; the
    // clutch check in the layout test relies on the same numbering.
    ControlId pad_button(int i) { return platform.devices[size_t(pad)].id + i; }
};

TEST_F(Capture, AKeyIsBoundAfterAQuarterSecondOfStillness) {
    start();
    EXPECT_TRUE(capture_binding_event(capture, platform, InputEvent{'q', true, 0}, kNoControl))
        << "typed characters are taken but have no name";
    EXPECT_TRUE(capture_binding_event(capture, platform, InputEvent{pad_button(3), true, 0}, kNoControl));
    EXPECT_TRUE(capture_binding_event(capture, platform, InputEvent{pad_button(5), true, 0}, kNoControl))
        << "the first named control wins";
    // Button 3 was named first and is kept. The capture then needs a quarter second without new
    // input, so the end falls after 0.25 s and within two tics of it.
    double took = run(1);
    EXPECT_GT(took, 0.25);
    EXPECT_LT(took, 0.25 + 2 * kTicSeconds);
    EXPECT_STREQ(binding.key_name, "Pad button 3");
    EXPECT_EQ(binding.axis_name, nullptr);
    EXPECT_EQ(live.control, pad_button(3));
    // No axis was bound, so every axis opened for watching must have been released.
    EXPECT_EQ(platform.devices[size_t(pad)].open_count, 0) << "every watched axis closed";
}

TEST_F(Capture, EscLeavesTheBindingAsItWas) {
    // Esc is looked up by name and passed as the cancelling control. The button pressed before it
    // must be thrown away, not bound.
    ControlId esc = resolve_control(platform, "esc");
    start();
    capture_binding_event(capture, platform, InputEvent{pad_button(1), true, 0}, esc);
    capture_binding_event(capture, platform, InputEvent{esc, true, 0}, esc);
    EXPECT_FALSE(binding_capture_running(capture));
    EXPECT_STREQ(binding.key_name, "x");
    EXPECT_EQ(platform.devices[size_t(pad)].open_count, 0);
}

TEST_F(Capture, AnAxisPushedAndHeldIsBoundAndCalibrated) {
    set_axis(1, -0.2);  // rests a little off centre
    start();
    // The stick starts from its resting -0.2, and the binding is made only once it has been held,
    // so the time taken exceeds the push plus the quarter-second hold.
    double took = run(2, [](Capture& c, int tic) {
        // Pushed over a tenth of a second to 0.9, then held with a slight tremble.
        c.set_axis(1, tic < 13 ? -0.2 + 1.1 * tic / 13 : 0.9 + ((tic % 2) ? 0.01 : -0.01));
    });
    ASSERT_GT(took, 0);
    EXPECT_GT(took, 0.25 + 0.1);
    EXPECT_STREQ(binding.axis_name, "Pad axis 1");
    EXPECT_EQ(binding.key_name, nullptr);
    // A sixteenth of the travel left at each end.
    EXPECT_NEAR(binding.min, -0.2 + 1.1 * 0.0625, 0.02);
    EXPECT_NEAR(binding.max, -0.2 + 1.1 * 0.9375, 0.02);
    EXPECT_EQ(live.axis.device, pad);
    EXPECT_EQ(live.axis.axis, 1);
    EXPECT_EQ(platform.devices[size_t(pad)].open_count, 1) << "only the bound axis stays open";

    // Held down the stick now throttles fully; at rest not at all.
    EXPECT_EQ(binding_contribution(binding, live, 32767), 1.0f);
    EXPECT_EQ(binding_contribution(binding, live, int(-0.2 * 32768)), 0.0f);
}

TEST_F(Capture, ANoisyAxisIsNeverCaughtAndAKeyStillIs) {
    start();
    // The button is pressed before any axis moves. The noise then only delays the binding, because
    // the capture keeps waiting while new extremes appear.
    capture_binding_event(capture, platform, InputEvent{pad_button(2), true, 0}, kNoControl);
    // Axis 0 jumps all over its range: it moves well past half, but it is never held.
    double took = run(3, [](Capture& c, int tic) {
        static const double noise[] = {0.7, -0.4, 0.2, -0.8, 0.55, 0.1, -0.65, 0.3, 0.9, -0.1, 0.45};
        c.set_axis(0, noise[(tic * 7) % 11]);
    });
    EXPECT_GT(took, 0) << "the key is bound once the noise makes no new extremes";
    EXPECT_STREQ(binding.key_name, "Pad button 2");
    EXPECT_EQ(binding.axis_name, nullptr);

    // Without a key the noise alone never binds anything.
    start();
    // The stick flips between two extremes every tic and is never still, so run() returns -1 and
    // the capture is still running afterwards.
    EXPECT_LT(run(3, [](Capture& c, int tic) { c.set_axis(0, (tic % 3) ? 0.95 : -0.95); }), 0);
    EXPECT_STREQ(binding.key_name, "Pad button 2");
    // A small wobble is not a movement either.
    end_binding_capture(capture, platform);
    start();
    EXPECT_LT(run(2, [](Capture& c, int tic) { c.set_axis(1, 0.3 * std::sin(tic * 0.7)); }), 0);
}

// A pad with the standard layout, as the SDL back end reports one.
InputDevice standard_pad(Platform& platform, const char* name) {
    // Both triggers rest at the bottom of their range. Pad buttons map one to one onto device
    // buttons up to PadLeftTriggerButton; later slots keep their defaults.
    InputDevice d;
    d.name = name;
    d.id = new_device_id(platform, d.name);
    d.axis_count = 6;
    d.button_count = 15;
    ControllerLayout& c = d.controller;
    c.known = true;
    const int axes[kPadAxisCount] = {0, 1, 3, 4, 2, 5};
    for (int i = 0; i < kPadAxisCount; ++i) c.axes[i] = axes[i];
    c.axis_rest[PadLeftTrigger] = c.axis_rest[PadRightTrigger] = -32767;
    for (int i = 0; i < PadLeftTriggerButton; ++i) c.buttons[i] = i;  // A=0, B=1, ...
    return d;
}

TEST(ControllerLayout, AKnownPadNobodyBoundTakesTheRidingControls) {
    Platform platform;
    platform_init_headless(platform);
    Settings s;
    InputMap map;
    // With only the cursor present, bind_new_devices must leave the default bindings untouched.
    resolve_input_map(map, platform, s);
    bind_new_devices(map, platform, s);
    EXPECT_STREQ(s.riding_bindings[RideThrottle].key_name, "x") << "no pad, nothing changes";

    InputDevice plain = standard_pad(platform, "Wheel");
    // Clearing the layout leaves "Wheel" unknown, so it gets no bindings. "Pad" is added after it,
    // and every binding below names "Pad".
    plain.controller = ControllerLayout{};
    add_input_device(platform, plain);
    add_input_device(platform, standard_pad(platform, "Pad"));
    const int pad = int(platform.devices.size()) - 1;
    bind_new_devices(map, platform, s);

    const Binding* r = s.riding_bindings.data();
    EXPECT_STREQ(r[RideLeft].axis_name, "Pad axis 0");
    // Left steering runs from a sixteenth of the half-travel off centre to a sixteenth short of
    // full left, and so has a negative min and max.
    EXPECT_FLOAT_EQ(r[RideLeft].min, -0.0625f);
    EXPECT_FLOAT_EQ(r[RideLeft].max, -0.9375f);
    EXPECT_STREQ(r[RideRight].axis_name, "Pad axis 0");
    EXPECT_FLOAT_EQ(r[RideRight].max, 0.9375f);
    EXPECT_STREQ(r[RideThrottle].axis_name, "Pad axis 5");
    // A trigger travels from -1 to 1, a span of 2. A sixteenth of that is 0.125, giving -0.875 and
    // 0.875.
    EXPECT_FLOAT_EQ(r[RideThrottle].min, -0.875f) << "a trigger resting at -1";
    EXPECT_FLOAT_EQ(r[RideThrottle].max, 0.875f);
    EXPECT_STREQ(r[RideFrontBrake].axis_name, "Pad axis 2");
    EXPECT_STREQ(r[RideLeanForward].axis_name, "Pad axis 4");
    EXPECT_STREQ(r[RideRearBrake].key_name, "Pad button 6");
    EXPECT_STREQ(r[RideClutch].key_name, "Pad button 7");
    EXPECT_STREQ(r[RideUpshift].key_name, "Pad button 0");
    EXPECT_STREQ(r[RideDownshift].key_name, "Pad button 2");
    EXPECT_STREQ(r[RideSitDab].key_name, "Pad button 1");
    EXPECT_STREQ(r[RideBackUp].key_name, "Pad button 3");
    EXPECT_STREQ(s.special_bindings[KeyPause].key_name, "pause") << "the game's own keys stay";

    // The bindings run at once: full left on the stick steers fully left, the trigger at rest
    // gives no throttle and pulled fully gives full throttle.
    EXPECT_EQ(map.riding[RideLeft].axis.device, pad);
    // Full left on the stick gives steer 1, and the trigger at its resting -32767 gives no
    // throttle.
    headless_set_axis(platform, pad, 0, -32767);
    headless_set_axis(platform, pad, 5, -32767);
    ControlAxes axes = read_control_axes(map, s, platform);
    EXPECT_EQ(axes[AxisSteer], 1.0f);
    EXPECT_EQ(axes[AxisThrottle], 0.0f);
    headless_set_axis(platform, pad, 5, 32767);
    EXPECT_EQ(read_control_axes(map, s, platform)[AxisThrottle], 1.0f);
    // The button binding is resolved straight to the pad's control id plus the button number.
    EXPECT_EQ(map.riding[RideClutch].control, platform.devices[size_t(pad)].id + 7);

    // A pad that a binding names already is left as the player set it.
    Settings player;
    // The "(k)" prefix makes this a key binding on button 4 of "Pad2".
    parse_binding(player.riding_bindings[RideThrottle], "(k)Pad2 button 4");
    Platform other;
    platform_init_headless(other);
    add_input_device(other, standard_pad(other, "Pad2"));
    // The throttle binding names Pad2, so this pad counts as one the player has set up already.
    EXPECT_TRUE(bindings_name_device(player, other, other.devices.back()));
    InputMap other_map;
    // Because Pad2 is named, bind_new_devices changes no binding. The named one is still looked up
    // and gets the pad's control.
    bind_new_devices(other_map, other, player);
    EXPECT_STREQ(player.riding_bindings[RideThrottle].key_name, "Pad2 button 4");
    EXPECT_STREQ(player.riding_bindings[RideLeft].key_name, "left");
    EXPECT_EQ(other_map.riding[RideThrottle].control, other.devices.back().id + 4)
        << "found once the pad is there";
    EXPECT_FALSE(bindings_name_device(player, other, other.devices.front())) << "the cursor";

    // close_input_map must release every axis the automatic bindings opened, which brings the
    // pad's open count back to zero.
    close_input_map(map, platform);
    close_input_map(other_map, other);
    EXPECT_EQ(platform.devices[size_t(pad)].open_count, 0);
    platform_destroy(platform);
    platform_destroy(other);
}

}  // namespace
