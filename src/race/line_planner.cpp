/*
 * Chooses the learned lines computer riders follow. line_cost prices a line for a skill from its
 * runs and failures; lines_compatible decides whether one line can flow into another by fitting a
 * circle through its last three samples and checking where and how fast the next begins.
 * plan_chain_into runs a backward dynamic programme over consecutive sections for the cheapest
 * compatible chain, and plan_laps uses it per skill to fill lap plans of line ids.
 */
#include "race/line_planner.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/math.h"
#include "core/tic.h"
#include "platform/log.h"

namespace {

constexpr int kPlannedRuns = 5;       // runs a line needs to enter a lap plan
constexpr double kParallel = 1e-6;
constexpr double kFarCentre = 1000000.0;
constexpr double kFailurePenalty = 640;  // 5 s of tics
constexpr float kBrakingMargin = 15.0f;  // ft/s a line may start slower than the last ended
constexpr double kStartTolerance = 2.5;  // ft off the end circle
// Largest difference, in feet, between the distances of the next line's first two samples from the
// end circle's centre: the next line must begin running along the circle, not across it.
constexpr double kHeadingTolerance = 2.0;


double distance_from(const EndCircle& c, const LineSample& s) {
    return std::hypot(double(s.x) - c.x, double(s.z) - c.z);
}

EndCircle end_circle(const Line& line) {
    const size_t n = line.samples.size();
    return circle_through(line.samples[n - 3], line.samples[n - 2], line.samples[n - 1]);
}

bool usable(const Line& line) { return !line.samples.empty(); }

}  // namespace

int64_t line_cost(const Line& line, int skill) {
    const int64_t tried = int64_t(line.runs) + line.failures;
    const double failure_share = tried > 0 ? double(line.failures) / double(tried) : 0;
    switch (skill) {
        case 0:
        case 1: {
            if (line.runs < kPlannedRuns) return kUnusableLineCost;
            const double scale = skill == 0 ? 1.0 : 1.1428572;
            // E.g. 8 runs, 2 failures at skill 1: share 0.2 * 1.143 = 0.229 adds 146 to the
            // per-run average; the share saturates at 1, capping the penalty at 640.
            return line.sum_a / line.runs + int64_t(clamp01(failure_share * scale) * kFailurePenalty);
        }
        case 2:
            if (line.runs < 1) return kUnusableLineCost;
            // Skill 2 accepts a line after one run but weights failures fourfold, so a quarter of
            // attempts failing already costs the full penalty.
            return line.sum_a / line.runs + int64_t(clamp01(failure_share * 4) * kFailurePenalty);
        default:
            // Exploring: untried lines first, then the least tried, never the hopeless.
            if (tried > 5 && int64_t(line.runs) * 4 < line.failures) return 100000;
            if (tried == 0) return 0;
            // Cost grows with the bit width of the attempts, failures counting four times: 1 run,
            // 0 failures gives bit_width(5) = 3, so 3000; 4 runs, 1 failure gives bit_width(12) =
            // 4, so 4000. Any tried line costs at least 3000.
            return int64_t(std::bit_width(uint64_t(line.runs + 4 * int64_t(line.failures) + 4))) *
                   1000;
    }
}

EndCircle circle_through(const LineSample& a, const LineSample& b, const LineSample& c) {
    const double ax = a.x, az = a.z, bx = b.x, bz = b.z, cx = c.x, cz = c.z;
    const double ux = bx - ax, uz = bz - az, vx = cx - bx, vz = cz - bz;
    const double lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
    // Normalised cross product: the sine of the turn from the first step to the second, 0 when a
    // step has zero length.
    const double cross = lu > 0 && lv > 0 ? (ux * vz - uz * vx) / (lu * lv) : 0;
    EndCircle circle;
    if (std::fabs(cross) <= kParallel) {
        // A straight end: a centre far to the side of the last step.
        const double mx = (bx + cx) / 2, mz = (bz + cz) / 2;
        // Left normal of the last step; a zero-length last step leaves the centre at c itself,
        // giving radius 0.
        const double nx = lv > 0 ? -vz / lv : 0, nz = lv > 0 ? vx / lv : 0;
        circle.x = mx + nx * kFarCentre;
        circle.z = mz + nz * kFarCentre;
    } else {
        const double d = 2 * (ax * (bz - cz) + bx * (cz - az) + cx * (az - bz));
        const double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
        circle.x = (a2 * (bz - cz) + b2 * (cz - az) + c2 * (az - bz)) / d;
        circle.z = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    }
    circle.radius = std::hypot(cx - circle.x, cz - circle.z);
    return circle;
}

double continuation_fit(const EndCircle& circle, float end_speed, const Line& next) {
    if (next.samples.size() < 2) return 0;
    const double d1 = distance_from(circle, next.samples[0]);
    const double d2 = distance_from(circle, next.samples[1]);
    // Full speed score while the next line starts at most 10 ft/s slower than this one ends,
    // falling to 0 at 15 ft/s slower.
    const double speed =
        clamp01((std::fabs(next.samples[0].speed) + kBrakingMargin - std::fabs(end_speed)) / 5);
    // Radius fit is 1 within 1.5 ft and 0 beyond 5; heading fit is 1 within 1 ft and 0 beyond 3.
    // Cubing makes placement dominate: a 3 ft radius error scores 0.571, cubed 0.19.
    const double place = clamp01((5 - std::fabs(circle.radius - d1)) / 3.5) *
                         clamp01((3 - std::fabs(d2 - d1)) / 2);
    return speed * place * place * place;
}

bool lines_compatible(const Line& line, const Line& next) {
    if (line.samples.size() < 3 || next.samples.size() < 2) return false;
    if (std::fabs(line.samples.back().speed) > std::fabs(next.samples[0].speed) + kBrakingMargin)
        return false;
    const EndCircle circle = end_circle(line);
    const double d1 = distance_from(circle, next.samples[0]);
    const double d2 = distance_from(circle, next.samples[1]);
    // Clamped so a circle tighter than the tolerance still accepts starts near its centre.
    const double low = std::max(0.0, circle.radius - kStartTolerance);
    return d1 >= low && d1 <= circle.radius + kStartTolerance &&
           std::fabs(d1 - d2) <= kHeadingTolerance;
}

LineChain plan_chain(const LineStore& store, int first_section, int steps, int skill,
                     const Line* then) {
    LineChain chain;
    plan_chain_into(chain, store, first_section, steps, skill, then);
    return chain;
}

void plan_chain_into(LineChain& chain, const LineStore& store, int first_section, int steps,
                     int skill, const Line* then) {
    chain.lines.clear();
    chain.cost = 0;
    chain.accumulated.clear();
    chain.successors.clear();
    if (!have_line_store(store) || steps <= 0) return;
    chain.accumulated.resize(size_t(steps));
    chain.successors.resize(size_t(steps));
    std::vector<std::array<int, kLinesPerSection>>& next = chain.successors;
    // Steps run backwards so each line's cheapest onward cost is known when it is priced;
    // accumulated is -1 for an empty line slot.
    for (int step = steps - 1; step >= 0; --step) {
        const SectionLines& lines = store_section(store, first_section + step);
        for (int i = 0; i < kLinesPerSection; ++i) {
            const Line& line = lines[size_t(i)];
            int64_t& total = chain.accumulated[size_t(step)][size_t(i)];
            int& successor = next[size_t(step)][size_t(i)];
            successor = -1;
            if (!usable(line)) {
                total = -1;
                continue;
            }
            int64_t onward = 0;
            if (step + 1 < steps) {
                const SectionLines& following = store_section(store, first_section + step + 1);
                // With no compatible successor the line still counts, charged kNoContinuationCost,
                // and its successor stays -1, so a chain ends there.
                onward = kNoContinuationCost;
                for (int j = 0; j < kLinesPerSection; ++j) {
                    const int64_t after = chain.accumulated[size_t(step + 1)][size_t(j)];
                    if (after < 0 || after >= onward) continue;
                    if (!lines_compatible(line, following[size_t(j)])) continue;
                    onward = after;
                    successor = j;
                }
            } else if (then && !lines_compatible(line, *then)) {
                onward = kNoContinuationCost;
            }
            total = line_cost(line, skill) + onward;
        }
    }
    int best = -1;
    for (int i = 0; i < kLinesPerSection; ++i) {
        const int64_t total = chain.accumulated[0][size_t(i)];
        if (total >= 0 && (best < 0 || total < chain.accumulated[0][size_t(best)])) best = i;
    }
    if (best < 0) return;
    chain.cost = chain.accumulated[0][size_t(best)];
    chain.lines.assign(size_t(steps), -1);
    // After a line without a successor, the remaining steps stay -1.
    for (int step = 0, slot = best; step < steps && slot >= 0; ++step) {
        chain.lines[size_t(step)] = slot;
        slot = next[size_t(step)][size_t(slot)];
    }
}

void plan_laps(LineStore& store, bool verbose) {
    if (!have_line_store(store)) return;
    const int first = store.first_lap_sections, per_lap = store.normal_lap_sections;
    for (int skill = 0; skill < kRobotSkills; ++skill) {
        std::vector<int32_t>& plan = store.lap_plans[size_t(skill)];
        plan.assign(store.sections.size(), 0);
        auto keep = [&](const LineChain& chain, int from) {
            for (size_t step = 0; step < chain.lines.size(); ++step) {
                const int slot = chain.lines[step];
                if (slot < 0) continue;
                const Line& line = store_section(store, from + int(step))[size_t(slot)];
                // Lines with fewer than kPlannedRuns runs are planned as 0, no line, even where
                // the exploring skill chose them.
                plan[size_t(from) + step] = line.runs >= kPlannedRuns ? line.id : 0;
            }
        };
        const LineChain normal = plan_chain(store, first, per_lap, skill);
        keep(normal, first);
        // The opening is priced to flow into the normal lap's first line; without one it is
        // unconstrained.
        const Line* lap_start = normal.lines.empty() || normal.lines[0] < 0
                                    ? nullptr
                                    : &store_section(store, first)[size_t(normal.lines[0])];
        const LineChain opening = plan_chain(store, 0, first, skill, lap_start);
        keep(opening, 0);
        if (verbose) {
            log_printf("First lap: %f\n", double(opening.cost) * kTicSeconds);
            log_printf("Normal lap: %f\n", double(normal.cost) * kTicSeconds);
        }
    }
}
