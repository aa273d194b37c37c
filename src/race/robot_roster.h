#pragma once
// The 80 computer riders a race draws its robots from, numbered 20 to 99 on their plates, and
// the draw itself: a shuffle of the roster by the race's random generator, so a reset with the
// same seed gives the same line-up.
#include <array>

#include "core/race_random.h"

inline constexpr int kRosterSize = 80;
inline constexpr int kFirstRosterPlate = 20;

struct RosterRider {
    int plate = 0;                   // number plate, 20..99
    const char* bike = "";           // may be an old name (see current_bike_name)
    const char* personality = "";    // the auto pilot's
    const char* body_texture = nullptr;  // null: the bike's own look
    const char* head_texture = nullptr;
    const char* bike_texture = nullptr;
    const char* wheel_texture = nullptr;
};

// Roster rider i, 0..79 (plate 20 + i).
RosterRider roster_rider(int index);

// What a line-up entry asks of the draw.
enum class RobotWish { Any, TwoStroke, FourStroke, Plate };

// The draw: a shuffled order of the roster and how much of it has been handed out.
struct RobotDraw {
    std::array<int, kRosterSize> order{};
    int next = 0;
};

// Shuffles the roster from the top: for i = 79 down to 1, swap entry i with entry
// (r >> 16) mod i, r the generator's next output.
RobotDraw draw_robots(RaceRandom& random);

// The next roster rider of the draw. A wish for a two-stroke ("125" in the bike name), a
// four-stroke ("250") or a plate first brings the last such rider still in the draw forward;
// when there is none, the next rider comes as drawn. Wraps round after 80 riders.
RosterRider next_robot(RobotDraw& draw, RobotWish wish, int plate = 0);
