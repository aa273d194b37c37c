/*
 * Binds a known game controller's standard layout to the riding controls, and looks bindings up
 * again when devices appear. bind_new_devices uses the input map's devices_seen as a cursor into
 * the platform's device list. A device that no saved binding names gets the layout from
 * apply_controller_layout, which rewrites bindings in place as "<device> axis N" or "<device>
 * button N". Every binding that then names the device, directly or through an alias, is resolved
 * again into the live input map.
 */
#include "app/controller_layout.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_values.h"
#include "core/messages.h"
#include "core/strings.h"
#include "platform/log.h"

namespace {

// A riding control on a stick half or a trigger, pushed toward `toward` (−1 or +1).
struct AxisRow {
    RidingControl control;
    PadAxis axis;
    // The end of the axis that drives the control: −1 for left or up, +1 for right, down or a
    // pulled trigger.
    float toward;
    PadButton fallback;  // when the pad has no such axis
};
// Each row prefers its axis; its fallback button is bound only when the pad reports no usable axis
// for it.
const AxisRow kAxisRows[] = {
    {RideLeft, PadLeftX, -1, PadDpadLeft},
    {RideRight, PadLeftX, +1, PadDpadRight},
    {RideThrottle, PadRightTrigger, +1, PadRightTriggerButton},
    {RideFrontBrake, PadLeftTrigger, +1, PadLeftTriggerButton},
    {RideLeanForward, PadRightY, -1, PadDpadUp},
    {RideLeanBackward, PadRightY, +1, PadDpadDown},
};

struct ButtonRow {
    RidingControl control;
    PadButton button;
};
// A row whose button the pad lacks keeps its existing binding.
const ButtonRow kButtonRows[] = {
    {RideRearBrake, PadLeftShoulder}, {RideClutch, PadRightShoulder}, {RideUpshift, PadA},
    {RideDownshift, PadX},            {RideSitDab, PadB},              {RideBackUp, PadY},
};

// Whether `name` (after its alias) is a control or axis of the device: "<name> axis 1",
// "<name>.key[0]" and the like.
bool names_device(const Platform& platform, const char* name, const std::string& device) {
    // A null name means the binding has no key or no axis of that kind.
    if (!name) return false;
    std::string text = name;
    // Only the first matching alias is applied, and only once, so an alias of an alias is not
    // followed.
    for (const InputAlias& alias : platform.aliases)
        if (alias.alias == text) {
            text = alias.name;
            break;
        }
    // The device name must be followed by a space or a dot, so device "Pad" does not match "Pad2
    // axis 1", since the character after the prefix is '2'.
    return text.size() > device.size() && text.compare(0, device.size(), device) == 0 &&
           (text[device.size()] == ' ' || text[device.size()] == '.');
}

bool names_device_binding(const Platform& platform, const Binding& b, const std::string& device) {
    return names_device(platform, b.key_name, device) || names_device(platform, b.axis_name, device);
}

void bind_button(Binding& b, const InputDevice& device, int button) {
    char name[300];
    snprintf(name, sizeof name, "%.200s button %d", device.name.c_str(), button);
    b.key_name = intern_string(name);
    // resolve_live_binding checks axis_name before key_name, so the axis name is cleared for the
    // binding to resolve as a key.
    b.axis_name = nullptr;
    // For a key, binding_contribution reads only the held state; min and max are used for axes
    // alone.
    b.min = 0;
    b.max = 1;
}

}  // namespace

bool bindings_name_device(const Settings& s, const Platform& platform, const InputDevice& device) {
    for (const Binding& b : s.riding_bindings)
        if (names_device_binding(platform, b, device.name)) return true;
    for (const Binding& b : s.special_bindings)
        if (names_device_binding(platform, b, device.name)) return true;
    return false;
}

bool apply_controller_layout(Settings& s, const InputDevice& device) {
    const ControllerLayout& pad = device.controller;
    // A pad missing from the layout data leaves every binding untouched.
    if (!pad.known) return false;
    for (const AxisRow& row : kAxisRows) {
        Binding& b = s.riding_bindings[size_t(row.control)];
        const int axis = pad.axes[row.axis];
        // A negative or out-of-range index means the pad has no such axis.
        if (axis >= 0 && axis < device.axis_count) {
            // Sticks centre at 0; a trigger rests at one end of its travel (or at 0 on pads
            // that report only half the range) and is pulled toward the other.
            const bool trigger = row.axis == PadLeftTrigger || row.axis == PadRightTrigger;
            // A raw rest value below -16384 puts the trigger's rest at −1, its full negative end;
            // otherwise rest is 0.
            const float rest = trigger && pad.axis_rest[row.axis] < -16384 ? -1.0f : 0.0f;
            const float extreme = row.toward;
            char name[300];
            snprintf(name, sizeof name, "%.200s axis %d", device.name.c_str(), axis);
            b.key_name = nullptr;
            b.axis_name = intern_string(name);
            // Dead zones of 1/16 at each end. Left steering: rest 0, extreme −1, so min −0.0625
            // and max −0.9375. A trigger resting at −1: min −0.875, max 0.875.
            b.min = rest + (extreme - rest) * 0.0625f;
            b.max = rest + (extreme - rest) * 0.9375f;
        } else if (pad.buttons[row.fallback] >= 0 && pad.buttons[row.fallback] < device.button_count) {
            bind_button(b, device, pad.buttons[row.fallback]);
        }
    }
    for (const ButtonRow& row : kButtonRows) {
        const int button = pad.buttons[row.button];
        if (button >= 0 && button < device.button_count)
            bind_button(s.riding_bindings[size_t(row.control)], device, button);
    }
    // True even when no control found an axis or button to bind.
    return true;
}

void bind_new_devices(InputMap& map, Platform& platform, Settings& s) {
    // If the device list shrank, the cursor is pulled back to its end, so a device later added at
    // those indices counts as new.
    if (map.devices_seen > platform.devices.size()) map.devices_seen = platform.devices.size();
    for (; map.devices_seen < platform.devices.size(); ++map.devices_seen) {
        const InputDevice& device = platform.devices[map.devices_seen];
        const bool named = bindings_name_device(s, platform, device);
        // A device that is neither named by a binding nor a known pad is skipped.
        if (!named && !apply_controller_layout(s, device)) continue;
        if (!named) {
            log_printf("%s: the game controller layout is bound\n", device.name.c_str());
            print_message((device.name.substr(0, 200) + " is ready: left stick steers, triggers "
                                                        "are throttle and front brake").c_str());
        }
        // Bindings that name it (or now do) are looked up again; the rest stay as they run.
        for (int i = 0; i < kRidingBindingCount; ++i)
            if (names_device_binding(platform, s.riding_bindings[size_t(i)], device.name))
                resolve_live_binding(platform, s.riding_bindings[size_t(i)], map.riding[size_t(i)]);
        for (int i = 0; i < kSpecialKeyCount; ++i)
            if (names_device_binding(platform, s.special_bindings[size_t(i)], device.name))
                resolve_live_binding(platform, s.special_bindings[size_t(i)], map.special[size_t(i)]);
    }
}
