#pragma once
// The race: every slot's rider and kind, the state histories, the starting gate and the timing
// the tic driver keeps. One RaceState per process; a race reset rebuilds all of it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bike/physics_world.h"
#include "bike/rider_contacts.h"
#include "bike/rider.h"
#include "bike/rider_model.h"
#include "core/race_random.h"
#include "core/math.h"
#include "race/auto_pilot.h"
#include "race/human_pilot.h"
#include "race/demo.h"
#include "race/line_learning.h"
#include "race/race_events.h"
#include "race/race_options.h"
#include "race/race_script.h"
#include "race/state_history.h"
#include "track/roost.h"

// How a slot's rider is driven. An empty slot counts as Replay.
enum class SlotKind : uint8_t {
    Human = 0,   // simulated, driven by the local player's controls
    Replay = 1,  // posed from its state history: ghosts, playback and other clients' riders
    Robot = 2,   // simulated, driven by the auto pilot
};

// What the network client knows that the race reads; offline it stays as it is.
struct OnlineView {
    bool connected = false;
    int server_tic = 0;             // the server's clock, which the main loop follows
    int client_slot = kNoSlot;    // the local player's slot on the server
    int gate_position = kNoSlot;  // kNoSlot: not racing (a spectator or warming up)
    float off_course_bias = 10.0f;  // seconds
    float off_course_scale = 1.5f;
    std::array<int32_t, kKnockoutEntries> knockout{};  // knock-out tics by crash count
};

// A lap count a timed race has not decided yet.
inline constexpr int32_t kUndecidedLap = 1000000;

// One place in the running order: a rider's gates passed and when it passed the last of them.
struct RunningEntry {
    int32_t slot = kNoSlot;
    int32_t position = 0;  // gates passed
    int32_t time = 0;      // tic of the crossing of gate position - 1; 0 before any gate
};

struct RunningOrder {
    std::array<RunningEntry, kRiderSlots> entries{};
    int count = 0;  // entries[0] is the leader
};

struct StartingGateSegment {
    int statue = -1;         // the statue forming it
    float raise = 1.0f;      // 1 = up, 0 = down
    float fall_speed = 0.0f; // raise units per second
};

inline constexpr int kSuspensionTraceSamples = 1024;

// The suspension of one rider, tic by tic, for the HUD's graph: the fork's travel fraction, speed
// and damping factor, then the shock's, one ring each.
struct SuspensionTrace {
    std::array<std::array<float, kSuspensionTraceSamples>, 6> rings{};
    int write_index = 0;
    bool enabled = false;
    int slot = kNoSlot;  // the viewed slot, kept up to date by the main loop
};

// One place at the gate and everything the race keeps for it.
struct RaceSlot {
    Rider* rider = nullptr;
    SlotKind kind = SlotKind::Replay;
    StateHistory history;
    uint32_t last_received = 0;
    std::string name;           // shown by the HUD and the menus
    int robot_personality = 0;  // the auto pilot's, for Robot slots
    RobotPilot pilot;           // the auto pilot of a Robot slot
    HumanPilot human;           // the control axes of a Human slot and their shaping
};

struct ShapeCache;
struct Track;

struct RaceState {
    PhysicsWorld* physics = nullptr;  // the world every rider lives in, made at start-up
    Track* track = nullptr;           // the track the race runs on (the race reset loads it)
    ShapeCache* shapes = nullptr;     // the riders' collision shapes
    std::string loaded_track_dir;     // the directory loaded for the race; empty: none
    bool reload_track = false;        // load the track again at the next reset (after editing)

    int32_t tic = 0;
    int32_t start_tic = 0;   // the gate drops here (+ view_delay)
    int32_t view_delay = 0;  // 127 for a spectator online: replayed riders are shown that late

    std::array<RaceSlot, kRiderSlots> slots;
    OnlineView online;

    std::vector<StartingGateSegment> gate_segments;
    Vec3 start_position;          // the local rider's frame at the reset
    int32_t false_start_hold = 0; // tics

    bool time_trial = false;
    int32_t best_lap_tics = 0;  // 0 = none
    int32_t last_lap_tics = 0;
    int32_t ghost_count = 0;
    int32_t laps_before_tic[2] = {0, 0};  // lap_count of slots 0 and 1 as the tic began

    // The track's lap layout: gates up to the first lap's finish, and per later lap.
    bool has_timing_gates = false;
    int first_lap_gates = 0;
    int gates_per_lap = 0;

    // Results (see race/results.h).
    RunningOrder running_order;  // provisional, rebuilt until the results are final
    RunningOrder final_order;    // with the cut penalties, once final
    bool results_final = false;
    int32_t race_length_tics = 0;  // the time limit; 0 for a race run by laps alone
    int32_t extra_laps = 0;        // the Laps setting: laps of the race, or after the limit
    int32_t halfway_lap = kUndecidedLap;
    int32_t laps_to_run = kUndecidedLap;
    int32_t five_second_tic = 0;   // the flaggers and the computer riders' start read it

    int erosion = 0;  // ruts' strength ×1024; 0 = none, -1 = not yet sent by the server
    DemoState demo;   // the demo being recorded and the one being played
    LineLearning lines;  // the computer riders' lines and the riders they are learned from
    RaceRandom random;
    RoostPool roost;        // the dirt in the air, shown through the track's first billboards
    ContactScene contacts;  // kept from tic to tic for its scratch storage
    SuspensionTrace suspension_trace;

    RaceOptions options;    // from the last reset
    RaceServices services;  // from the last reset
    RaceEvents events;      // what happened in the last tic
    TrackScript script;     // the track's "frills.js", from one reset to the next
    std::vector<ErosionPacket> rut_packets;  // scratch of the ruts step, kept for its storage

};

// Advances the race by one tic.
void race_tic(RaceState& race);

// The slot's rider goes, with its engine voice; the slot is left empty.
void free_slot_rider(RaceState& race, int slot);

// Inserts a snapshot into a slot's history; a slot outside 0..159 is reported and dropped.
void add_state_to_history(RaceState& race, int slot, const RiderSnapshot& snapshot, int32_t tic);

// Laps completed with `gates` gates passed: 0 before the first lap's finish (gate
// first_lap_gates - 1), then one more every gates_per_lap gates. 0 without timing gates.
int laps_of_gates(const RaceState& race, int gates);
int lap_count(const RaceState& race, const Rider& rider);

// Keeps the first n gates (a rewind, a time-trial lap). A rider taken back loses its finish.
void set_gates_passed(Rider& rider, int n);

// Whether the drawing leaves the slot's rider out. `viewed_slot` is the main loop's.
bool rider_hidden(const RaceState& race, int slot, int viewed_slot);

// Physics activity. Above 0.25 the rider's bodies are enabled; at or below they are disabled
// with their forces and torques cleared, and the rider is only posed.
void set_solidity(Rider& rider, float level);
void make_solid(Rider& rider);
void make_ghost(Rider& rider);
// A touched ghost comes to life: 0 becomes 1, a level in (0, 0.25] becomes 0.25.
void wake(Rider& rider);

// What the riders' physics update reads of the race this tic: the contact group, the track's
// ground and gates, the clocks and when the leader finished. Needs a physics world.
RiderScene rider_scene(const RaceState& race);
