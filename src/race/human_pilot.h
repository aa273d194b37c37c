#pragma once
// The human counterpart of the auto pilot: whoever drives a Human slot (the local player's
// bindings, a test, a script) leaves the tic's control axes here, and the race turns them into
// the rider's controls in its own tic, the same way on every copy of the race.
struct Rider;

// The nine control axes as the bindings give them, before any shaping.
struct HumanAxes {
    float steer = 0;        // -1..1, positive to the left before Reversed Steering
    float throttle = 0;     // 0..1
    float front_brake = 0;  // 0..1
    float rear_brake = 0;   // 0..1
    float shift = 0;        // above 0.5 up, below -0.5 down
    float clutch = 0;       // 0..1, how far the lever is pulled
    float sit_dab = 0;      // 0..1
    float back_up = 0;      // 0..1
    float lean = 0;         // -1..1
};

// The player's choices that shape the axes (from the bike setup).
struct HumanPreferences {
    bool sticky_sit = false;        // Sticky Sit/Dab: each press toggles sitting
    bool reversed_steering = true;  // Reversed Steering
};

struct HumanPilot {
    HumanAxes axes;  // this tic's, left by whoever drives the slot
    bool sit_latched = false;  // Sticky Sit/Dab: toggled on each rise through 0.5
    float last_sit_axis = 0.0f;
};

// The rider's controls from the pilot's axes, through the clamping setters: steering reversed
// as preferred, sitting latched when sticky, the clutch letting go at once but biting back at
// most 4 engagement units a second, and one gear per push of the shift.
void human_pilot_tic(HumanPilot& pilot, const HumanPreferences& preferences, Rider& rider);
