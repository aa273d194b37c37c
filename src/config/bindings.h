#pragma once
// Key and axis bindings of the game's controls, and the table that turns them into the nine
// control axes the rider reads every tic.

// The control axes, filled from the bindings every tic.
enum ControlAxis {
    AxisSteer,
    AxisThrottle,
    AxisFrontBrake,
    AxisRearBrake,
    AxisShift,
    AxisClutch,
    AxisSitDab,
    AxisBackUp,
    AxisLean,
    kControlAxisCount
};

// A control bound to a key, to an axis (calibrated from `min` to `max`), or to nothing, as the
// configuration saves it. What it resolves to while the game runs is the input map's.
struct Binding {
    const char* label = "";
    const char* key = "";              // configuration key
    const char* key_name = nullptr;    // interned, or null
    const char* axis_name = nullptr;   // interned, or null
    float min = 0;
    float max = 1;
};

struct RidingBindingRow {
    const char* label;
    const char* key;
    const char* default_key;
    ControlAxis axis;
    float scale;
};

enum RidingControl {
    RideLeft, RideRight, RideThrottle, RideFrontBrake, RideRearBrake, RideUpshift, RideDownshift,
    RideClutch, RideSitDab, RideBackUp, RideLeanForward, RideLeanBackward, kRidingBindingCount
};

inline constexpr RidingBindingRow kRidingBindingRows[kRidingBindingCount] = {
    {"Left", "left_key", "left", AxisSteer, +1},
    {"Right", "right_key", "right", AxisSteer, -1},
    {"Throttle", "throttle_key", "x", AxisThrottle, +1},
    {"Front Brake", "front_brake_key", "c", AxisFrontBrake, +1},
    {"Rear Brake", "rear_brake_key", "v", AxisRearBrake, +1},
    {"Upshift", "upshift_key", "up", AxisShift, +1},
    {"Downshift", "downshift_key", "down", AxisShift, -1},
    {"Clutch", "clutch_key", "z", AxisClutch, +1},
    {"Sit/Dab", "dab_key", "right ctrl", AxisSitDab, +1},
    {"Back up", "back_up_key", "b", AxisBackUp, +1},
    {"Lean Forward", "lean_forward_key", "n", AxisLean, -1},
    {"Lean Backward", "lean_backward_key", "m", AxisLean, +1},
};

// Keys the main loop reads itself.
enum SpecialKey {
    KeyScreenshot, KeyConsole, KeyPrevious, KeyNext, KeySkip, KeyRewind, KeyStep, KeyPause,
    kSpecialKeyCount
};

struct SpecialKeyRow {
    const char* label;
    const char* key;
    const char* default_key;
};

inline constexpr SpecialKeyRow kSpecialKeyRows[kSpecialKeyCount] = {
    {"Screenshot", "screenshot_key", "s"}, {"Chat", "console_key", "t"},
    {"Previous Bike", "prev_key", "["},    {"Next Bike", "next_key", "]"},
    {"Skip", "skip_key", "/"},             {"Rewind", "rewind_key", "\\"},
    {"Step", "step_key", "."},             {"Pause", "pause_key", "pause"},
};

