#pragma once
// The game's view of input: digital controls that arrive as time-stamped press and release
// events, and analogue axes that are read when the game wants them.
#include <array>
#include <cstdint>

// A control: a typed character (0..255, presses only), a keyboard key (0x1000 + scan code, the
// extended-key flag being 0x100), a window mouse button, the window's close request, or a button
// of an input device (device id + button index, device ids being multiples of 0x10000).
using ControlId = int32_t;

inline constexpr ControlId kNoControl = -1;
inline constexpr ControlId kKeyControlBase = 0x1000;
inline constexpr int kMaxScanCode = 0x1FF;
inline constexpr ControlId kControlMouseLeft = 0x2000;
inline constexpr ControlId kControlMouseMiddle = 0x2001;
inline constexpr ControlId kControlMouseRight = 0x2002;
inline constexpr ControlId kControlClose = 0xDEAD;
inline constexpr ControlId kDeviceIdStep = 0x10000;
inline constexpr int kMaxNamedButtons = 256;

inline constexpr ControlId key_control(int scan_code) { return kKeyControlBase + scan_code; }
inline constexpr bool is_key_control(ControlId c) {
    return c >= kKeyControlBase && c <= kKeyControlBase + kMaxScanCode;
}

struct InputEvent {
    ControlId control = kNoControl;
    bool pressed = false;
    // Seconds on the platform clock (the log's base). Held as a double so that the headless
    // back end's virtual clock can stamp events at exact tic boundaries (1/128 s is not a whole
    // number of microseconds).
    double stamp = 0.0;
};

// The queue between the window (or the input script) and the main loop: a ring kept in stamp
// order. An event arriving while it is full is dropped.
inline constexpr int kEventQueueCapacity = 256;

struct EventQueue {
    std::array<InputEvent, kEventQueueCapacity> ring{};
    int head = 0;  // the oldest event
    int count = 0;
};

// Places the event after every queued event stamped at or before it. False when it was dropped.
bool event_queue_push(EventQueue& queue, const InputEvent& event);
// Takes the oldest event; with a time, only when it is stamped at or before that time.
bool event_queue_pop(EventQueue& queue, InputEvent* event);
bool event_queue_pop_until(EventQueue& queue, double time, InputEvent* event);
