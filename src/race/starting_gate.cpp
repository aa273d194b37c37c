#include "race/starting_gate.h"

#include "core/tic.h"
#include "track/track.h"

namespace {

constexpr float kFallAcceleration = 32.0f;  // raise units per second squared
constexpr float kMaxFallSpeed = 8.0f;       // raise units per second

}  // namespace

void animate_starting_gate(RaceState& race) {
    if (!race.track) return;
    const int64_t drop = int64_t(race.start_tic) + race.view_delay;
    if (race.tic > drop + kGateActiveTics) return;
    if (race.tic < drop) {
        for (StartingGateSegment& segment : race.gate_segments) {
            segment.raise = 1.0f;
            segment.fall_speed = 0.0f;
        }
    }
    std::vector<Statue>& statues = race.track->statues.statues;
    const float dt = float(kTicSeconds);
    for (StartingGateSegment& segment : race.gate_segments) {
        if (segment.statue < 0 || segment.statue >= int(statues.size()) || !(segment.raise > 0))
            continue;
        Statue& statue = statues[size_t(segment.statue)];
        // Riders pressing against a segment never hold it up: a rider on the throttle before the
        // drop has its front wheel against the plate, and would otherwise never be let go. The
        // plate swings down away from the wheels, so it cannot be driven into them.
        if (race.tic > drop) {
            float speed = segment.fall_speed + kFallAcceleration * dt;
            segment.raise -= dt * speed;
            if (segment.raise < 0) segment.raise = 0;
            segment.fall_speed = speed > kMaxFallSpeed ? kMaxFallSpeed : speed;
        }
        pose_gate_segment(statue, race.track->hf, segment.raise);
    }
}
