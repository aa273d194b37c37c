#pragma once
// The bindings as they run. The configuration keeps each binding as saved (the key or axis it
// names, its calibration); the input map holds what that resolves to on this machine (a
// control, an opened axis) and whether its key is held, and turns both into the nine control
// axes every tic.
#include <array>

#include "app/binding_capture.h"
#include "config/bindings.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "race/human_pilot.h"

using ControlAxes = std::array<float, kControlAxisCount>;

struct LiveBinding {
    ControlId control = kNoControl;  // the bound key or button
    AxisHandle axis;                 // the bound axis, opened
    bool held = false;               // the bound key is down
};

struct InputMap {
    std::array<LiveBinding, kRidingBindingCount> riding;
    std::array<LiveBinding, kSpecialKeyCount> special;
    BindingCapture capture;  // a new binding being caught from the player
    size_t devices_seen = 0;  // devices already given their bindings (see controller_layout.h)
};

// A control by name; a name that resolves to nothing is logged.
ControlId resolve_or_log(Platform& platform, const char* name);

// One binding looked up: its axis opened (the one it had closed), or its key resolved.
void resolve_live_binding(Platform& platform, const Binding& saved, LiveBinding& live);

// Every binding of `settings` looked up once: an axis opened, or a key resolved.
void resolve_input_map(InputMap& map, Platform& platform, const Settings& settings);
void close_input_map(InputMap& map, Platform& platform);

// A press or release of a bound key.
void note_input_event(InputMap& map, const InputEvent& event);
bool is_special_key(const InputMap& map, ControlId control, SpecialKey key);

// What a binding adds to its control axis for one tic (before the row's scale): 1 or 0 for a
// key, the calibrated axis position clamped to 0..1 for an axis. An axis whose calibration has
// no range contributes 0.
float binding_contribution(const Binding& saved, const LiveBinding& live, int raw_axis_value);

// The control axes of this tic from every riding binding.
ControlAxes read_control_axes(const InputMap& map, const Settings& settings, Platform& platform);

// The axes as a human rider's pilot takes them.
HumanAxes human_axes(const ControlAxes& axes);
