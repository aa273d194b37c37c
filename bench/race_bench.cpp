// The race on rabbithill with 1, 10 and 40 computer riders, riding from the gate drop on: one
// whole race tic, and beside it the bare world step of the same world state, so the cost of
// everything but the solver shows as the ratio of the two. Both report tics per second and the
// real-time factor (simulated seconds per second of CPU).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/tic.h"
#include "race/race_contacts.h"
#include "support/rabbithill_race.h"

namespace {

// A race of `robots` computer riders on the default track, run to a few seconds after the gate
// dropped. Learning is off, so nothing is written during the measurement.
struct RabbithillBench {
    RabbithillRace rabbithill{"tarvex-race-bench"};
    RaceState* race = rabbithill.race.get();
    bool ready = false;

    explicit RabbithillBench(int robots) {
        ready = rabbithill.reset_robots(robots, 3);
        while (ready && race->tic < race->start_tic + 3 * 128) race_tic(*race);
    }
};

void report(benchmark::State& state) {
    const double tics = double(state.iterations());
    state.counters["tics_per_s"] = benchmark::Counter(tics, benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] =
        benchmark::Counter(tics * kTicSeconds, benchmark::Counter::kIsRate);
}

void BM_RaceTic(benchmark::State& state) {
    RabbithillBench bench(int(state.range(0)));
    if (!bench.ready) {
        state.SkipWithError("rabbithill did not load: build the default data first");
        return;
    }
    for (auto _ : state) race_tic(*bench.race);
    report(state);
}
BENCHMARK(BM_RaceTic)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

// The same race with the Roost Density at 0, so the roost's share of a tic shows beside it.
void BM_RaceTicWithoutRoost(benchmark::State& state) {
    RabbithillBench bench(int(state.range(0)));
    if (!bench.ready) {
        state.SkipWithError("rabbithill did not load: build the default data first");
        return;
    }
    bench.race->options.roost_frequency = 0;
    for (auto _ : state) race_tic(*bench.race);
    report(state);
}
BENCHMARK(BM_RaceTicWithoutRoost)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

// Everything a world step reads and changes on the riders' bodies, so the measured step can be
// taken back and the race goes on as if it had not happened.
struct BodyState {
    dBodyID body;
    dReal position[3], quaternion[4], linear[3], angular[3], force[3], torque[3];
};

std::vector<BodyState> save_bodies(const RaceState& race) {
    std::vector<BodyState> saved;
    for (const RaceSlot& s : race.slots) {
        const Rider* rider = s.rider;
        if (!rider) continue;
        for (dBodyID body : rider->bodies) {
            BodyState s{body, {}, {}, {}, {}, {}, {}};
            std::copy_n(dBodyGetPosition(body), 3, s.position);
            std::copy_n(dBodyGetQuaternion(body), 4, s.quaternion);
            std::copy_n(dBodyGetLinearVel(body), 3, s.linear);
            std::copy_n(dBodyGetAngularVel(body), 3, s.angular);
            std::copy_n(dBodyGetForce(body), 3, s.force);
            std::copy_n(dBodyGetTorque(body), 3, s.torque);
            saved.push_back(s);
        }
    }
    return saved;
}

void restore_bodies(const std::vector<BodyState>& saved) {
    for (const BodyState& s : saved) {
        dBodySetPosition(s.body, s.position[0], s.position[1], s.position[2]);
        dBodySetQuaternion(s.body, s.quaternion);
        dBodySetLinearVel(s.body, s.linear[0], s.linear[1], s.linear[2]);
        dBodySetAngularVel(s.body, s.angular[0], s.angular[1], s.angular[2]);
        dBodySetForce(s.body, s.force[0], s.force[1], s.force[2]);
        dBodySetTorque(s.body, s.torque[0], s.torque[1], s.torque[2]);
    }
}

// The world step alone: after each race tic, the next tic's contacts are made and the world is
// stepped under the timer, then the bodies are put back and the contacts dropped.
void BM_WorldStep(benchmark::State& state) {
    RabbithillBench bench(int(state.range(0)));
    if (!bench.ready) {
        state.SkipWithError("rabbithill did not load: build the default data first");
        return;
    }
    RaceState& race = *bench.race;
    for (auto _ : state) {
        state.PauseTiming();
        race_tic(race);
        const std::vector<BodyState> saved = save_bodies(race);
        rider_contacts(race);
        state.ResumeTiming();
        dWorldStep(bench.rabbithill.physics.world, kTicSeconds);
        state.PauseTiming();
        empty_contact_group(bench.rabbithill.physics);
        restore_bodies(saved);
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(BM_WorldStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
