#pragma once
// Lap planning: which lines a computer rider of a given skill chains through the sections. A
// line may follow another only when it starts where the other was heading (on the circle through
// the other's last three samples) at a speed the rider can brake to; the cheapest chain by the
// skill's cost rule wins.
#include <array>
#include <cstdint>
#include <vector>

#include "race/lines.h"

inline constexpr int64_t kUnusableLineCost = 1000000;
inline constexpr int64_t kNoContinuationCost = 100000000;

// Tics a line is expected to cost a rider of `skill` (0 novice, 1 amateur, 2 expert, 3 the
// exploring rule that prefers untried lines); kUnusableLineCost when too few runs back it.
int64_t line_cost(const Line& line, int skill);

// The circle a line ends on: through its last three samples in the ground plane. Straight
// ends give a centre 1 000 000 ft to the side.
struct EndCircle {
    double x = 0, z = 0;  // centre
    double radius = 0;
};
EndCircle circle_through(const LineSample& a, const LineSample& b, const LineSample& c);

// How well `next` continues a path that ends on `circle` at `end_speed`, used by the computer
// riders' line choice: 1 when it starts on the circle, heading along it, no more than 15 ft/s
// faster; falling to 0 away from that.
double continuation_fit(const EndCircle& circle, float end_speed, const Line& next);

// Whether `next` may follow `line`: `line` has at least 3 samples and `next` at least 2; the end
// speed of `line` is at most 15 ft/s above the start speed of `next`; the first sample of `next`
// lies within 2.5 ft of the circle `line` ends on and its second sample at most 2 ft further from
// or nearer to the circle's centre.
bool lines_compatible(const Line& line, const Line& next);

struct LineChain {
    std::vector<int> lines;  // slot per section of the chain, -1 where none; empty when none
    int64_t cost = 0;        // of the whole chain
    // Per section of the chain and slot: the cheapest accumulated cost from that line on
    // (kNoContinuationCost added where a chain cannot go on); -1 for a free slot.
    std::vector<std::array<int64_t, kLinesPerSection>> accumulated;
    // Per section and slot: the next section's slot on the cheapest chain from there, -1 none.
    std::vector<std::array<int, kLinesPerSection>> successors;
};

// Dynamic programming over `steps` sections from `first_section` (folded into the store): a line
// costs line_cost, a chain passes only between compatible lines. With `then`, the last section's
// lines must also lead compatibly into that line.
LineChain plan_chain(const LineStore& store, int first_section, int steps, int skill,
                     const Line* then = nullptr);
// The same into `chain`, whose buffers are reused: a computer rider plans every section without
// touching the heap once its first plan is made.
void plan_chain_into(LineChain& chain, const LineStore& store, int first_section, int steps,
                     int skill, const Line* then = nullptr);

// The lap plans of the three skills: the cheapest normal lap, then the cheapest first lap that
// leads into it. A section keeps a line only when it has at least 5 runs, else 0.
void plan_laps(LineStore& store, bool verbose);
