/*
 * Turns saved bindings into live ones: each binding's axis is opened or its key resolved, key
 * presses set held flags, and every tic each riding binding's contribution is scaled and summed
 * into its control axis. resolve_input_map fills the map once; close_input_map releases its axes
 * and any capture.
 */
#include "app/input_map.h"

#include "platform/log.h"

void resolve_live_binding(Platform& platform, const Binding& saved, LiveBinding& live) {
    // The previous axis is closed before the struct is reset, so looking a binding up again does
    // not leave its old axis open.
    close_axis(platform, &live.axis);
    live = LiveBinding{};
    // When a binding names both, the axis wins.
    if (saved.axis_name) {
        if (!open_axis(platform, saved.axis_name, &live.axis))
            log_printf("Can't open axis \"%s\" for %s\n", saved.axis_name, saved.label);
    } else if (saved.key_name) {
        live.control = resolve_or_log(platform, saved.key_name);
    }
}

ControlId resolve_or_log(Platform& platform, const char* name) {
    ControlId control = resolve_control(platform, name);
    if (control == kNoControl) log_printf("Can't resolve control \"%s\"\n", name);
    return control;
}

void resolve_input_map(InputMap& map, Platform& platform, const Settings& settings) {
    for (int i = 0; i < kRidingBindingCount; ++i)
        resolve_live_binding(platform, settings.riding_bindings[size_t(i)], map.riding[size_t(i)]);
    for (int i = 0; i < kSpecialKeyCount; ++i)
        resolve_live_binding(platform, settings.special_bindings[size_t(i)], map.special[size_t(i)]);
}

void close_input_map(InputMap& map, Platform& platform) {
    end_binding_capture(map.capture, platform);
    for (LiveBinding& b : map.riding) close_axis(platform, &b.axis);
    for (LiveBinding& b : map.special) close_axis(platform, &b.axis);
}

void note_input_event(InputMap& map, const InputEvent& event) {
    // Every binding that shares the control follows the same press or release.
    for (LiveBinding& b : map.riding)
        if (b.control == event.control) b.held = event.pressed;
    for (LiveBinding& b : map.special)
        if (b.control == event.control) b.held = event.pressed;
}

bool is_special_key(const InputMap& map, ControlId control, SpecialKey key) {
    // The kNoControl check keeps an unresolved special key from matching an event that carries no
    // control.
    return control != kNoControl && map.special[size_t(key)].control == control;
}

float binding_contribution(const Binding& saved, const LiveBinding& live, int raw_axis_value) {
    // No open axis means a key binding, or an axis that failed to open.
    if (live.axis.device < 0) return live.held ? 1.0f : 0.0f;
    float range = saved.max - saved.min;
    if (range == 0) return 0;
    // Raw values scale to about −1..1. Trigger min −0.875, max 0.875, raw 0: (0 + 0.875) / 1.75 =
    // 0.5.
    float v = (float(raw_axis_value) / 32768.0f - saved.min) / range;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

ControlAxes read_control_axes(const InputMap& map, const Settings& settings, Platform& platform) {
    ControlAxes axes{};
    for (int i = 0; i < kRidingBindingCount; ++i) {
        const LiveBinding& live = map.riding[size_t(i)];
        const RidingBindingRow& row = kRidingBindingRows[i];
        const int raw = live.axis.device >= 0 ? read_axis(platform, live.axis) : 0;
        // Rows sharing an axis add their scaled contributions into it.
        axes[size_t(row.axis)] +=
            row.scale * binding_contribution(settings.riding_bindings[size_t(i)], live, raw);
    }
    return axes;
}

HumanAxes human_axes(const ControlAxes& axes) {
    HumanAxes h;
    h.steer = axes[AxisSteer];
    h.throttle = axes[AxisThrottle];
    h.front_brake = axes[AxisFrontBrake];
    h.rear_brake = axes[AxisRearBrake];
    h.shift = axes[AxisShift];
    h.clutch = axes[AxisClutch];
    h.sit_dab = axes[AxisSitDab];
    h.back_up = axes[AxisBackUp];
    h.lean = axes[AxisLean];
    return h;
}
