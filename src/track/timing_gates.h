#pragma once
// The starting gate and the timing gates. Start positions place the riders behind the gate
// segments; checkpoints are discs a rider's front wheel must pass through in the direction of the
// course; the first-lap and normal-lap orders say in which order checkpoints are passed.
//
// A rider's gate index k counts the gates passed since the start (from 0). Gate k maps to order
// entry k on the first lap and then cycles through the normal-lap entries.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxStartPositions = 160;
inline constexpr int kMaxCheckpoints = 256;
inline constexpr int kMaxLapEntries = 256;
// Added to an order entry that is not a section boundary for the computer riders.
inline constexpr int kGateMark = 100000;

inline constexpr const char kDefaultGateModel[] = "@startgate.jm";
inline constexpr const char kDefaultGateTexture[] = "@startgate.ppm";
inline constexpr const char kDefaultGateShape[] = "@startgate.shp";

struct StartPosition {
    float x = 0, y = 0, z = 0;  // y is the gate segment's height above the ground
    float heading = 0;          // radians, -pi..pi
    int statue = -1;            // the gate segment in front of it
};

struct Checkpoint {
    float centre[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};  // the way riders pass it
    float radius = 0;
    int32_t rider_down = 0;          // a fallen rider is near; set each frame for the flaggers
};

struct TimingGates {
    std::vector<StartPosition> start_positions;
    std::vector<Checkpoint> checkpoints;
    // first_lap_gates entries for the first lap, then gates_per_lap for every later lap; each a
    // checkpoint number, plus kGateMark when it is not a computer riders' section boundary.
    std::vector<int32_t> order;
    int first_lap_gates = 0;
    int gates_per_lap = 0;
    int unmarked_first_lap = 0;
    int unmarked_normal_lap = 0;
    bool timing_active = false;
};

struct Stream;
struct StatueTable;
struct HeightField;
struct TrackServices;

// Reads a "timing_gates" file: the starting gate's positions (each creating its gate segment as a
// statue), the checkpoints and the two lap orders. A malformed part ends the reading; what was
// read before it stays.
void read_timing_gates(Stream* stream, TimingGates& gates, StatueTable& statues,
                       const HeightField& hf, const TrackServices& services);

// The file's text, as the editor saves it; the gate segments' names come from their statues.
std::string timing_gates_text(const TimingGates& gates, const StatueTable& statues);
// Saves the file into the track directory `dir`; reports "Can't open 'timing_gates'" on failure.
bool write_timing_gates(const TimingGates& gates, const StatueTable& statues,
                        const std::string& dir);

// Checkpoint number of gate index k, or -1 when there is no such gate.
int gate_of(const TimingGates& gates, int k);

// Whether gate index k is the last gate of a lap.
bool lap_end(const TimingGates& gates, int k);

// Sets the lap structure from the two order lists and decides whether timing is active: it needs
// a checkpoint, more than two entries in each list and more than two section boundaries in each.
// Without it both counts become 0 and the order is emptied.
void set_lap_orders(TimingGates& gates, const std::vector<int32_t>& first_lap,
                    const std::vector<int32_t>& normal_lap);

// The crossing test for one rider and one tic, with (x, z) the front wheel's position. A rider
// who misses a gate has it recorded as -1 and may run up to two gates ahead, but never past the
// end of a lap; riding back through a missed gate within three gates fills it in. Returns whether
// a crossing was recorded. Does nothing unless timing is active.
bool update_gate_crossings(const TimingGates& gates, float x, float z, int32_t tic,
                           int32_t& gates_passed, std::vector<int32_t>& gate_crossings);
