/*
 * Catches the control a player moves for a binding. The start opens every axis the platform names
 * and notes each one's rest position. Each event records the first named key pressed. Each advance
 * reads the axes, and the first axis that travelled more than half the scale and then stayed near
 * its extreme gets bound. Without such an axis, a pressed key is bound after a quiet spell.
 * c.clock is shared by keys and axes: the start, a key press and any new axis extreme all restart
 * it. Binding ends the capture, which closes the remaining axes and clears the state.
 */
#include "app/binding_capture.h"

#include <cmath>

#include "app/input_map.h"
#include "core/game_clock.h"
#include "core/strings.h"
#include "platform/log.h"

namespace {

constexpr double kStillSeconds = 0.25;
constexpr float kMinTravel = 0.5f;  // of the full scale of 1 either side of the centre
// An axis held by a hand wavers a little; one that wanders further than this from where it was
// pushed is not being held (a loose or noisy pot), and is never caught.
constexpr float kHoldTolerance = 0.0625f;
// The bound range runs from 1/16 to 15/16 of the way from rest to extreme: rest 0 with extreme -1
// gives min -0.0625 and max -0.9375.
constexpr float kCalibrationStart = 0.0625f, kCalibrationEnd = 0.9375f;

float axis_position(Platform& platform, AxisHandle handle) {
    // Readings are divided by 32768, giving about -1 to 1; an axis that failed to open reads 0.
    return handle.device >= 0 ? float(read_axis(platform, handle)) / 32768.0f : 0.0f;
}

void bind_axis(BindingCapture& c, Platform& platform, CapturedAxis& axis) {
    Binding& b = *c.binding;
    b.key_name = nullptr;
    b.axis_name = intern_string(axis.name.c_str());
    b.min = axis.rest + (axis.extreme - axis.rest) * kCalibrationStart;
    b.max = axis.rest + (axis.extreme - axis.rest) * kCalibrationEnd;
    // The live binding's previous axis is closed before the new handle moves in.
    close_axis(platform, &c.live->axis);
    *c.live = LiveBinding{};
    c.live->axis = axis.handle;
    axis.handle = AxisHandle{};  // the binding keeps it open
}

void bind_key(BindingCapture& c, Platform& platform) {
    Binding& b = *c.binding;
    b.key_name = intern_string(c.key_name.c_str());
    b.axis_name = nullptr;
    b.min = 0;
    b.max = 1;
    close_axis(platform, &c.live->axis);
    *c.live = LiveBinding{};
    c.live->control = c.key;
}

}  // namespace

void start_binding_capture(BindingCapture& c, Platform& platform, Binding& binding,
                           LiveBinding& live, int debug_level) {
    end_binding_capture(c, platform);
    c.binding = &binding;
    c.live = &live;
    c.clock = game_clock();
    c.debug_level = debug_level;
    if (debug_level >= 1) log_printf("Watching pots\n");
    for (const std::string& name : platform.axis_names) {
        CapturedAxis axis;
        axis.name = name;
        bool opened = open_axis(platform, name.c_str(), &axis.handle);
        if (!opened) axis.handle = AxisHandle{};
        axis.rest = axis.extreme = axis_position(platform, axis.handle);
        axis.near_extreme_since = c.clock;
        if (debug_level >= 1) log_printf("\t%s %s\n", name.c_str(), opened ? "Ok" : "Failed");
        c.axes.push_back(std::move(axis));
    }
}

bool capture_binding_event(BindingCapture& c, Platform& platform, const InputEvent& event,
                           ControlId esc) {
    if (!binding_capture_running(c)) return false;
    // While capturing, every event is consumed, and releases are otherwise ignored.
    if (!event.pressed) return true;
    if (event.control == esc) {
        end_binding_capture(c, platform);
        return true;
    }
    // Only the first key with a name counts; later presses and unnamed controls change nothing.
    if (c.key == kNoControl) {
        std::string name = control_name(platform, event.control);
        if (!name.empty()) {
            c.key_name = name;
            c.key = event.control;
            c.clock = game_clock();
        }
    }
    return true;
}

void advance_binding_capture(BindingCapture& c, Platform& platform) {
    if (!binding_capture_running(c)) return;
    const double now = game_clock();
    for (CapturedAxis& axis : c.axes) {
        if (axis.handle.device < 0) continue;
        const float v = axis_position(platform, axis.handle);
        const float travel = std::fabs(axis.rest - axis.extreme);  // before this tic's reading
        // A reading further from rest than the extreme so far becomes the new extreme and restarts
        // c.clock. A moving axis therefore also delays a key's binding.
        if (std::fabs(axis.rest - v) > travel) {
            axis.extreme = v;
            c.clock = now;
        }
        // The held time restarts whenever the reading strays more than 1/16 from the extreme.
        if (std::fabs(v - axis.extreme) > kHoldTolerance) axis.near_extreme_since = now;
        // All three must hold: 0.25 s with no new extreme anywhere, 0.25 s near this axis's
        // extreme, and travel over 0.5 as measured before this reading. With travel 0.8 held still
        // for 0.3 s, the axis is bound.
        if (now > c.clock + kStillSeconds && now > axis.near_extreme_since + kStillSeconds &&
            travel > kMinTravel) {
            bind_axis(c, platform, axis);
            end_binding_capture(c, platform);
            return;
        }
    }
    // A key is bound only once no new key press and no new axis extreme has come for 0.25 s.
    if (c.key != kNoControl && now > c.clock + kStillSeconds) {
        bind_key(c, platform);
        end_binding_capture(c, platform);
    }
}

void end_binding_capture(BindingCapture& c, Platform& platform) {
    if (!binding_capture_running(c)) return;
    for (CapturedAxis& axis : c.axes) close_axis(platform, &axis.handle);
    if (c.debug_level >= 1) log_printf("Done watching pots\n");
    // The reset drops the binding pointers and axes, so later calls see no capture running.
    c = BindingCapture{};
}
