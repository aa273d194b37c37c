#include "race/race_reset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_def.h"
#include "bike/rider_assembly.h"
#include "core/messages.h"
#include "core/tic.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "race/auto_pilot.h"
#include "race/demo.h"
#include "race/playback.h"
#include "race/results.h"
#include "race/rider_placement.h"
#include "race/robot_roster.h"
#include "race/time_trial.h"
#include "track/loading_progress.h"

namespace {

constexpr double kGateRowSpacing = 10.0;  // ft between rows behind one gate segment
constexpr double kFirstRowOffset = 0.0625;  // the first row stands 0.625 ft behind the gate point
constexpr double kGatelessSpacing = 5.0;    // ft between riders on a track without a gate

// Progress on the loading screen, and the longest step for the log.
struct ResetProgress {
    const TrackServices& services;
    LoadingProgress screen;
    const char* step = "Resetting";
    double step_began = clock_seconds(clock_now());
    double longest = 0;
    const char* longest_step = "Resetting";

    void show(const char* text) {
        if (services.keep_alive) services.keep_alive(text);
    }
    // A step the loading screen hears about from elsewhere (the track's own steps).
    void note(const char* text) {
        finish();
        step = text;
    }
    void begin(const char* text) {
        note(text);
        show(text);
    }
    void done() {
        finish();
        end_step(services, step);
    }
    void tick() { step_tick(screen, services, step); }
    void finish() {
        const double now = clock_seconds(clock_now());
        if (now - step_began > longest) {
            longest = now - step_began;
            longest_step = step;
        }
        step_began = now;
    }
};

bool load_race_track(RaceState& race, const TrackList& tracks) {
    const TrackServices& services = race.services.track;
    Track& track = *race.track;
    // A demo being played back names its own track here.
    if (track.loaded && !race.reload_track && race.loaded_track_dir == track.dir) return true;
    race.reload_track = false;
    race.loaded_track_dir.clear();
    if (track.dir.empty() || !load_track(track, tracks, services)) return false;
    race.loaded_track_dir = track.dir;
    return true;
}

// The lap layout and the gate segments of the loaded track.
void take_track_layout(RaceState& race) {
    const TimingGates& gates = race.track->gates;
    race.has_timing_gates = gates.timing_active;
    race.first_lap_gates = gates.first_lap_gates;
    race.gates_per_lap = gates.gates_per_lap;
    race.gate_segments.clear();
    for (const StartPosition& start : gates.start_positions)
        race.gate_segments.push_back(StartingGateSegment{start.statue, 1.0f, 0.0f});
}

// The line-up this reset builds: one player at most, and a computer rider in slot 0 when the
// line-up has nobody to ride and no demo is played.
LineUp effective_line_up(const RaceReset& request, bool playing, int* player_slot) {
    LineUp line_up{};
    if (request.network) line_up = request.network->line_up;
    else if (request.line_up) line_up = *request.line_up;
    else line_up[0] = LineUpPlayer;
    *player_slot = kNoSlot;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        int& code = line_up[size_t(slot)];
        if (code != LineUpPlayer) continue;
        if (*player_slot == kNoSlot) *player_slot = slot;
        else code = LineUpEmpty;  // one player per machine
    }
    // The riders of a demo being played ride alone; without them someone has to ride.
    if (*player_slot == kNoSlot && !playing && !request.network) line_up[0] = LineUpRobot;
    return line_up;
}

// Where a rider lines up: its slot, but online the local player stands at its gate position and
// the other clients' riders take the places after it, in slot order.
int network_place(const NetworkRace* network, const LineUp& line_up, int slot) {
    if (!network || network->gate_position == kNoSlot) return slot;
    if (line_up[size_t(slot)] != LineUpRemote) return network->gate_position;
    int place = network->gate_position + 1;
    for (int s = 0; s < slot; ++s) place += line_up[size_t(s)] == LineUpRemote;
    return place;
}

struct GatePlace {
    double x, z, heading;
};

// Place i: segment i mod G, row i / G behind it; without a gate, a line across the middle.
GatePlace gate_place(const RaceState& race, int place) {
    const std::vector<StartPosition>& starts = race.track->gates.start_positions;
    if (starts.empty()) {
        const double middle = race.track->hf.extent / 2;
        return GatePlace{place * kGatelessSpacing + middle, middle, 0.0};
    }
    const int segments = int(starts.size());
    const StartPosition& start = starts[size_t(place % segments)];
    const double behind = (place / segments + kFirstRowOffset) * kGateRowSpacing;
    return GatePlace{start.x + std::sin(start.heading) * behind,
                     start.z + std::cos(start.heading) * behind, start.heading};
}

RosterRider robot_for(RobotDraw& draw, int code) {
    switch (code) {
        case LineUpTwoStroke: return next_robot(draw, RobotWish::TwoStroke);
        case LineUpFourStroke: return next_robot(draw, RobotWish::FourStroke);
        case LineUpRobot: return next_robot(draw, RobotWish::Any);
        default: return next_robot(draw, RobotWish::Plate, code - LineUpPlate);
    }
}

bool robot_code(int code) {
    return code == LineUpRobot || code == LineUpTwoStroke || code == LineUpFourStroke ||
           code >= LineUpPlate;
}

// Creates and places the rider the line-up asks for in `slot`; the slot stays empty when the
// bike cannot be made.
void enter_rider(RaceState& race, int slot, int code, RobotDraw& draw, const NetworkRace* network,
                 int place_index) {
    RiderDef def;
    def.slot = slot;
    def.simulated = true;
    SlotKind kind;
    std::string name;
    char plate[16];
    RosterRider robot;
    if (network && (code == LineUpPlayer || code == LineUpRemote)) {
        // Online every rider, the player's too, looks as the server announced it.
        const NetworkRider& announced = network->riders[size_t(slot)];
        kind = code == LineUpPlayer ? SlotKind::Human : SlotKind::Replay;
        def.simulated = kind == SlotKind::Human;
        name = announced.name;
        def.bike_name = announced.bike.c_str();
        auto texture = [](const std::string& t) { return t.empty() ? nullptr : t.c_str(); };
        def.gear = RiderGear{texture(announced.body_texture), texture(announced.head_texture),
                             texture(announced.bike_texture), texture(announced.wheel_texture),
                             announced.number.c_str()};
    } else if (code == LineUpPlayer) {
        // The gear textures the player chose join here once the texture-variant lists exist.
        const BikeSetup& setup = race.options.player_setup;
        kind = SlotKind::Human;
        name = setup.name.text;
        def.bike_name = setup.bike.name();
        def.gear.number = setup.number.text.c_str();
    } else if (robot_code(code)) {
        kind = SlotKind::Robot;
        name = "Roborider";
        robot = robot_for(draw, code);
        snprintf(plate, sizeof plate, "%d", robot.plate);
        def.bike_name = robot.bike;
        def.gear = RiderGear{robot.body_texture, robot.head_texture, robot.bike_texture,
                             robot.wheel_texture, plate};
    } else {
        return;  // riders of other clients come with the network client
    }
    def.bike_name = current_bike_name(def.bike_name);
    def.shapes = race.shapes;
    def.appearance = race.services.appearance;
    Rider* rider = race.physics ? create_rider(*race.physics, def) : nullptr;
    if (!rider) return;
    race.slots[size_t(slot)].rider = rider;
    race.slots[size_t(slot)].kind = kind;
    race.slots[size_t(slot)].name = name;
    if (race.services.load_engine_sound) race.services.load_engine_sound(*rider);

    const GatePlace place = gate_place(race, place_index);
    place_rider(race, *rider, place.x, elevation_at(race.track->hf, float(place.x), float(place.z)),
                place.z, place.heading);
    make_solid(*rider);
    const dReal* frame = dBodyGetPosition(rider->bodies[BodyFrame]);
    rider->start_position = Vec3{frame[0], frame[1], frame[2]};
    if (kind == SlotKind::Human) {
        race.start_position = rider->start_position;
        race.false_start_hold = 0;
    } else {
        race.slots[size_t(slot)].robot_personality =
            personality_index(race.options.debug_level > 0 ? "tester" : robot.personality);
    }
}

// Computer riders follow learned lines; on a track without any they cannot leave the gate.
bool robots_without_lines(const RaceState& race) {
    bool robots = false;
    for (const RaceSlot& s : race.slots) robots = robots || s.kind == SlotKind::Robot;
    if (!robots) return false;
    for (const SectionLines& section : race.lines.store.sections)
        for (const Line& line : section)
            if (!line.samples.empty()) return false;
    return true;
}

void clear_histories(RaceState& race) {
    for (RaceSlot& s : race.slots) clear_history(s.history);
}

// Room for what the tics of the race write, so that a running race does not allocate: the
// outbox of a tic (at most two rut packets per wheel, a few events per rider), the erosion
// queue, and every rider's gate crossings for the laps it rides (a race run by the clock grows
// its riders' records past 16 laps, once per doubling).
void reserve_tic_storage(RaceState& race) {
    constexpr size_t kPacketsPerRider = 4, kEventsPerRider = 8;
    race.rut_packets.reserve(kPacketsPerRider);
    race.events.packets.reserve(kPacketsPerRider * kRiderSlots);
    race.events.events.reserve((kPacketsPerRider + kEventsPerRider) * kRiderSlots);
    ErosionQueue& erosion = race.track->erosion;
    if (erosion.ring.empty()) erosion.ring.resize(kErosionQueueEvents);
    const int laps = race.laps_to_run == kUndecidedLap ? 16 : race.laps_to_run;
    const size_t gates = size_t(std::max(0, race.first_lap_gates + race.gates_per_lap * laps));
    for (RaceSlot& s : race.slots)
        if (s.rider) s.rider->gate_crossings.reserve(gates);
}

}  // namespace

void free_all_riders(RaceState& race) {
    log_printf("Deallocating bikes\n");
    for (int slot = 0; slot < kRiderSlots; ++slot) free_slot_rider(race, slot);
    race.running_order.count = 0;
    log_printf("Finished deallocating bikes\n");
}

void log_rider_places(const RaceState& race, const char* what) {
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const Rider* rider = race.slots[size_t(slot)].rider;
        if (!rider) continue;
        const dReal* p = dBodyGetPosition(rider->bodies[BodyFrame]);
        log_printf("Slot %d %s at (%.2f, %.2f, %.2f), %d gates\n", slot, what, p[0], p[1], p[2],
                   rider->gates_passed);
    }
}

bool reset_race(RaceState& race, const RaceReset& request, const TrackList& tracks,
                const RaceServices& services, int* viewed_slot) {
    clear_race_events(race.events);
    destroy_track_script(race);  // its natives would see a race half reset
    race.services = services;
    ResetProgress progress{race.services.track, LoadingProgress{}};
    // 1. A pending points-series result is recorded here.
    progress.show("Resetting...");
    log_printf("Resetting\n");

    // 2. The robots' order, drawn from the generator seeded with the tic.
    race_random_seed(race.random, uint32_t(race.tic));
    RobotDraw draw = draw_robots(race.random);

    // 3.
    progress.begin("Remembering lines");
    remember_lines(race);  // by the last race's options
    demo_close_playback(race);
    progress.done();
    race.options = request.options;

    // 4.
    demo_stop_recording(race);
    race.ghost_count = 0;

    // 5.
    progress.begin("Cleaning up");
    free_all_riders(race);

    // 6.
    race.tic = 0;
    race.race_length_tics = request.minutes_tics;
    race.extra_laps = request.laps;
    race.five_second_tic = int32_t(std::lround(5 / kTicSeconds));

    // 7. The gate drops between 13 and 15 s.
    const double u = race_random_unit(race.random);
    race.start_tic = int32_t(std::lround((2 * u + 13) / kTicSeconds));
    race.erosion = race.options.erode_scale;
    race.view_delay = 0;
    const NetworkRace* network = request.network ? &*request.network : nullptr;
    if (network) {
        // The server's race: its gate drop, and no ruts until it says how strong they are. A
        // spectator sees the other riders that much later, so they never wait for states.
        race.start_tic = network->start_tic;
        race.erosion = -1;
        race.view_delay = network->gate_position == kNoSlot ? 127 : 0;
    }

    // 8, 9.
    race.time_trial = request.line_up == nullptr && !network;
    // A demo to play brings its own track, race length, laps and start.
    const bool playing = request.playback && !race.time_trial && race.track &&
                         demo_open_playback(race, request.playback_demo.c_str(), tracks);
    if (playing) {
        race.track->dir = race.demo.playback.header.track;
        race.track->display_name = track_display_name(tracks, race.track->dir);
    }
    race.online.gate_position = network ? network->gate_position : kNoSlot;
    clear_histories(race);
    for (RaceSlot& s : race.slots) {
        s.last_received = 0;
        s.name.clear();
        s.robot_personality = 0;
        s.human = HumanPilot{};
    }
    race.results_final = false;
    race.final_order.count = 0;
    race.false_start_hold = 0;

    // 10.
    progress.note("Loading track");
    if (!race.track || !load_race_track(race, tracks)) {
        race.has_timing_gates = false;
        race.first_lap_gates = race.gates_per_lap = 0;
        race.gate_segments.clear();
        return false;
    }
    take_track_layout(race);

    // 12.
    int player_slot;
    const LineUp line_up = effective_line_up(request, playing, &player_slot);
    if (race.time_trial) {
        race.best_lap_tics = race.last_lap_tics = 0;
        race.tic = kTimeTrialStartTic;
    }
    if (player_slot != kNoSlot) *viewed_slot = player_slot;

    // 13.
    progress.begin("Analyzing lines");
    load_lines(race, request.robot_skill);
    reset_auto_pilots(race);
    progress.done();

    // 14.
    progress.begin("Loading bikes");
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        if (line_up[size_t(slot)] == LineUpEmpty) continue;
        progress.tick();
        enter_rider(race, slot, line_up[size_t(slot)], draw, network,
                    network_place(network, line_up, slot));
    }
    if (playing) add_demo_riders(race);
    progress.done();
    if (robots_without_lines(race))
        print_message("No lines for the computer riders here: they wait at the gate");

    // 15.
    clear_histories(race);
    if (request.record_demo) {
        DemoRecordingSetup setup;
        setup.backups = race.options.demo_backups;
        for (const RaceSlot& s : race.slots) setup.names.push_back(s.name);
        demo_start_recording(race, setup);
    }

    // 16. No roost in the air; every gate's line records are marked unused here.
    reset_roost(race.roost, race.track->billboards);
    // 17.
    if (race.services.texture_memory_mib) {
        char text[64];
        snprintf(text, sizeof text, "%d MB texture memory used", race.services.texture_memory_mib());
        print_message(text);
    }

    // 18. (A demo being played has set the race's length and laps.)
    if (race.race_length_tics == 0) {
        race.laps_to_run = race.extra_laps;
        race.halfway_lap = (race.extra_laps + 1) / 2;
    } else {
        race.laps_to_run = race.halfway_lap = kUndecidedLap;
    }

    // 19. The gate stands raised; in a time trial, 300 s into the race, it dropped long ago.
    //     Touches from the last race are forgotten, or one could hold the gate in this one.
    std::vector<Statue>& statues = race.track->statues.statues;
    for (Statue& statue : statues) statue.touch_tic = 0;
    for (StartingGateSegment& segment : race.gate_segments) {
        segment.raise = race.time_trial ? 0.0f : 1.0f;
        segment.fall_speed = 0.0f;
        if (segment.statue >= 0 && segment.statue < int(statues.size()))
            pose_gate_segment(statues[size_t(segment.statue)], race.track->hf, segment.raise);
    }

    // 20.
    if (race.time_trial) begin_time_trial(race);

    // 21.
    if (race.options.debug_level >= 1) log_rider_places(race, "starts");
    progress.finish();
    log_printf("Max loading delay was %f (%s)\n", progress.longest, progress.longest_step);

    reserve_tic_storage(race);

    // The track's script ("frills.js") starts on the finished line-up, so that it reads the
    // riders, the laps and the gate drop of this race; a fresh heap every race, so a demo of the
    // race replays it from the same start.
    start_track_script(race);

    // 22.
    demo_record_step(race, false);
    demo_playback_step(race);
    recompute_results(race);
    const int viewed = *viewed_slot;
    if ((viewed < 0 || viewed >= kRiderSlots || !race.slots[size_t(viewed)].rider) &&
        race.running_order.count > 0)
        *viewed_slot = race.running_order.entries[0].slot;
    if (race.physics) empty_contact_group(*race.physics);
    // 23. The player's own tuning, on the player's bike.
    if (player_slot != kNoSlot && *viewed_slot == player_slot && race.slots[size_t(player_slot)].rider)
        apply_setup(race.options.player_setup, *race.slots[size_t(player_slot)].rider);
    return true;
}
