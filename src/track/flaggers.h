#pragma once
// Flaggers: billboards that react to the race. The start flagger walks off the start straight as
// the gate drops, changing pictures as it goes; the lap board shows the leader's lap (the half-way
// board, the two-to-go board, the last-lap board); gate flaggers wave a yellow flag while a
// fallen rider lies at the gates they watch.
//
// The "flaggers" file, in this order: the start flagger's walk "[A] [B] height aspect walk_time"
// (A and B with y above the terrain) and its five pictures; the lap board "[position] height
// aspect" and its four pictures; then any number of gate flaggers "[position] height aspect" with
// four gate numbers (-1 = none) and their two pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "track/billboards.h"

struct StartFlagger {
    int billboard = -1;  // -1 = none
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};  // the walk's ends; y above the terrain
    float height = 1, aspect = 1;
    float walk_time = 1;  // s
    TextureId textures[5] = {};
    std::vector<std::string> texture_names;  // as many as the file gave, up to 5
    bool operator==(const StartFlagger&) const = default;
};

struct LapBoard {
    int billboard = -1;  // -1 = none
    float position[3] = {0, 0, 0};  // y above the terrain
    float height = 1, aspect = 1;
    TextureId textures[4] = {};
    std::vector<std::string> texture_names;  // up to 4
    bool operator==(const LapBoard&) const = default;
};

struct GateFlagger {
    int billboard = -1;
    float position[3] = {0, 0, 0};  // y above the terrain
    float height = 1, aspect = 1;
    int gates[4] = {-1, -1, -1, -1};  // checkpoint numbers watched; -1 = none
    TextureId textures[2] = {};
    std::string texture_names[2];
    bool operator==(const GateFlagger&) const = default;
};

struct Flaggers {
    StartFlagger start;
    LapBoard lap_board;
    std::vector<GateFlagger> gate_flaggers;
    bool operator==(const Flaggers&) const = default;
};

struct Stream;
struct HeightField;
struct TimingGates;

// Reads the flaggers file, creating each flagger's billboard as it is read. What was read before
// a record that fails to parse stays; a gate number that names no checkpoint becomes -1.
void read_flaggers(Stream* stream, Flaggers& flaggers, BillboardTable& billboards,
                   const HeightField& hf, int checkpoint_count, const TrackServices& services);
// The file's text, read back by read_flaggers to the same flaggers. Each part is written only
// when the parts before it are complete, as the file cannot hold a lap board without a start
// flagger.
std::string flaggers_text(const Flaggers& flaggers);
// Saves the file into the track directory `dir`; reports "Can't open 'flaggers'" on failure.
bool save_flaggers(const Flaggers& flaggers, const std::string& dir);

// One entry of the race's running order, leader first, as the flaggers see it.
struct FlaggerRider {
    int32_t gates_passed = 0;
    // Crashed and not yet back on the bike. The caller leaves out (false) remote riders whose
    // last received state is a second old or older.
    bool down = false;
};

// What the flaggers read from the race.
struct FlaggerRace {
    int32_t tic = 0;
    int32_t start_tic = 0;         // the gate drops here
    int32_t race_length_tics = 0;  // the time limit; 0 = none, the race runs by laps alone
    int32_t lap_count = 0;         // laps to run
    int32_t extra_laps = 0;        // laps after the time limit
    int32_t halfway_lap = 0;
    std::vector<FlaggerRider> order;
};

// A flagger's picture changes from `from` to `to` at `tic`: the renderer pauses the old picture's
// animation and starts the new one's. May be null.
using FlaggerTextureSwitch = void (*)(TextureId from, TextureId to, int32_t tic);

// Once per drawn frame: moves the start flagger and picks the pictures of every flagger for the
// race's moment, and marks the checkpoints where a fallen rider lies. Nothing moves on a track
// without timing laps.
void animate_flaggers(Flaggers& flaggers, BillboardTable& billboards, TimingGates& gates,
                      const HeightField& hf, const FlaggerRace& race, FlaggerTextureSwitch on_switch);
