#pragma once
// Game controllers work out of the box: when a pad that SDL's controller database knows turns up
// and no binding names it, the riding controls are bound to it (steering on the left stick,
// throttle and front brake on the triggers, lean on the right stick, the rest on buttons). The
// bindings are saved like any other, so the player can change them.
#include "app/input_map.h"
#include "config/settings.h"
#include "platform/platform.h"

// Whether a saved binding of `s` names the device, directly or through an alias.
bool bindings_name_device(const Settings& s, const Platform& platform, const InputDevice& device);

// Binds the riding controls of `s` to the pad's standard layout. Controls the pad has nothing
// for keep their bindings. False when the device is not a known game controller.
bool apply_controller_layout(Settings& s, const InputDevice& device);

// For each device that appeared since the last call: a pad nobody bound gets the layout (and is
// said so on screen); bindings that name a device coming back are looked up again.
void bind_new_devices(InputMap& map, Platform& platform, Settings& s);
