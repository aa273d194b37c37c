#pragma once
// Catching a new binding from the player: press a key, or move a stick or pedal to where it
// should act fully and hold it there. The front end starts a capture for one binding; the main
// loop hands it every event and advances it every tic by the game clock.
#include <string>
#include <vector>

#include "config/bindings.h"
#include "platform/platform.h"

struct LiveBinding;

struct CapturedAxis {
    std::string name;
    AxisHandle handle;
    float rest = 0;     // where it was when the capture began, raw / 32768
    float extreme = 0;  // the furthest it has been from rest
    double near_extreme_since = 0;  // game clock since which it has stayed near its extreme
};

struct BindingCapture {
    Binding* binding = nullptr;  // the saved binding being caught; null while none is
    LiveBinding* live = nullptr;  // its run-time side
    double clock = 0;             // game clock of the last movement or key press
    std::vector<CapturedAxis> axes;
    std::string key_name;         // the caught key or button, empty until one is
    ControlId key = kNoControl;
    int debug_level = 0;
};

inline bool binding_capture_running(const BindingCapture& capture) { return capture.binding != nullptr; }

// Opens every axis the platform lists and notes where each rests.
void start_binding_capture(BindingCapture& capture, Platform& platform, Binding& binding,
                           LiveBinding& live, int debug_level);

// A running capture takes every event (true then). `esc` pressed ends it with the binding as it
// was; the first other pressed control that has a name is caught as the key.
bool capture_binding_event(BindingCapture& capture, Platform& platform, const InputEvent& event,
                           ControlId esc);

// Every tic while it runs: an axis moved more than half its range from rest and then held still
// for a quarter second is bound, calibrated from a sixteenth to fifteen sixteenths of the way to
// where it was held; else a caught key is bound once nothing has moved for a quarter second.
void advance_binding_capture(BindingCapture& capture, Platform& platform);

// Ends a capture, leaving the binding as it is, and closes the axes it opened.
void end_binding_capture(BindingCapture& capture, Platform& platform);
