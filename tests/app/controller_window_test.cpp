// A game controller as SDL sees one, plugged into a running game with nothing bound to it: it
// gets the default layout and its right trigger opens the throttle.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/controller_layout.h"
#include "app/input_map.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

namespace {

// Reads platform events until platform_next_event returns false, so each change made through SDL
// (focus, attach, axis move, detach) has been taken in before the next bind or axis read.
void take_events(Platform& platform) {
    InputEvent e;
    while (platform_next_event(platform, &e)) {
    }
}

// Tries `done` up to 300 times with a 10 ms sleep and an SDL pump between tries, about 3 s at
// most; the final call gives the result, so a condition that turns true on the last pump still
// passes.
bool pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
        SDL_Delay(10);
        SDL_PumpEvents();
    }
    return done();
}

TEST(GameController, AnUnboundPadGetsTheDefaultLayoutAndItsTriggerOpensTheThrottle) {
    Platform platform;
    if (!platform_init_sdl(platform)) GTEST_SKIP() << "No X display (" << SDL_GetError() << ")";
    WindowRequest request;
    request.width = 640;
    request.height = 360;
    ASSERT_TRUE(platform_open_window(platform, request));
    SDL_Window* window = sdl_window(platform);
    SDL_SetWindowInputFocus(window);
    ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window; }));  // pads need focus
    take_events(platform);

    Settings s;
    InputMap map;
    // The binding step runs once here with no pad attached and again after the pad is attached, so
    // the second call has the pad as a new device to bind.
    resolve_input_map(map, platform, s);
    bind_new_devices(map, platform, s);

    // A zero-initialised description typed as a game controller with one axis per SDL controller
    // axis and one button per controller button, so SDL can treat it as a standard pad and
    // TRIGGERRIGHT is a valid axis index.
    SDL_VirtualJoystickDesc pad{};
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad.name = "Race Pad";
    const int device = SDL_JoystickAttachVirtualEx(&pad);
    ASSERT_GE(device, 0) << SDL_GetError();
    take_events(platform);
    bind_new_devices(map, platform, s);

    const Binding& throttle = s.riding_bindings[RideThrottle];
    ASSERT_NE(throttle.axis_name, nullptr) << "the throttle is bound to the pad";
    // The bound axis name must hold the pad's name without its space: "Race Pad" is looked for as
    // "RacePad".
    EXPECT_NE(std::string(throttle.axis_name).find("RacePad"), std::string::npos) << throttle.axis_name;
    ASSERT_NE(s.riding_bindings[RideLeft].axis_name, nullptr) << "steering on the left stick";

    SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(stick, nullptr);
    // The raw trigger range runs from -32768 (released) to 32767 (fully pulled); the throttle must
    // read above 0.9 at the top and below 0.1 at the bottom.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    take_events(platform);
    EXPECT_GT(read_control_axes(map, s, platform)[AxisThrottle], 0.9f) << "trigger pulled";
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    take_events(platform);
    EXPECT_LT(read_control_axes(map, s, platform)[AxisThrottle], 0.1f) << "trigger let go";

    // The removal is drained before the input map is closed and the platform destroyed.
    SDL_JoystickDetachVirtual(device);
    take_events(platform);
    close_input_map(map, platform);
    platform_destroy(platform);
}

}  // namespace
