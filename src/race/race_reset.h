#pragma once
// A race reset: every rider goes, the line-up is rebuilt from a list of slot kinds, each rider
// stands behind the starting gate, the gate-drop time is drawn and every per-race record is
// cleared. The next race_tic starts the race.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "race/race_options.h"
#include "race/race_state.h"
#include "track/track.h"

// What a line-up entry asks for.
enum LineUpCode : int {
    LineUpEmpty = 0,
    LineUpPlayer = 1,
    LineUpRobot = 2,
    LineUpTwoStroke = 3,   // a computer rider, a 125 when one is left
    LineUpFourStroke = 4,  // a computer rider, a 250 when one is left
    LineUpRemote = 5,      // another client's rider (a network line-up)
    LineUpPlate = 1000,    // + n: the roster rider with number plate n
};
using LineUp = std::array<int, kRiderSlots>;

// A rider of the race server's race as its client announced itself.
struct NetworkRider {
    std::string bike;
    std::string body_texture, head_texture, bike_texture, wheel_texture;  // empty: the default
    std::string number, name;
};

// The race server's race: who rides in each slot (LineUpPlayer for the local player,
// LineUpRemote for other clients), when the gate drops and the local player's gate position.
struct NetworkRace {
    LineUp line_up{};
    std::array<NetworkRider, kRiderSlots> riders;
    int32_t start_tic = 0;
    int gate_position = kNoSlot;  // kNoSlot: a spectator
};

struct RaceReset {
    const LineUp* line_up = nullptr;  // null: a time trial of the player alone
    int32_t minutes_tics = 0;         // the time limit; 0 for a race run by laps
    int laps = 0;                     // laps, or laps after the time limit
    bool record_demo = false;
    int robot_skill = 0;              // 0 novice, 1 amateur, 2 expert
    // Play a demo: its riders join the line-up as replayed riders, on the track it names, with
    // its race length and start. An empty name plays "@demos/default.qxdemo".
    bool playback = false;
    std::string playback_demo;
    RaceOptions options;  // kept by the race until the next reset
    // A race of the race server; its line-up replaces line_up.
    std::optional<NetworkRace> network;
};

// Offline the gate drops between 13 and 15 s; a time trial starts 300 s in, long after it.
inline constexpr int32_t kTimeTrialStartTic = 38400;

// Resets the race on race.track, loading the selected track (race.track->dir) first when it is
// not the one loaded. `viewed_slot` becomes the player's slot, or the leader's when the slot it
// names is empty. False when the track failed to load: the race then has no riders.
bool reset_race(RaceState& race, const RaceReset& request, const TrackList& tracks,
                const RaceServices& services, int* viewed_slot);

// Frees every rider of the race and empties its slots and running order.
void free_all_riders(RaceState& race);

// Logs where every rider's frame is ("Slot 3 <what> at (x, y, z), 5 gates"), for following a
// race without a window.
void log_rider_places(const RaceState& race, const char* what);
