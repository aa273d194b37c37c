/*
 * Runs a UDP race server. server_start loads the named track with an empty field and binds the
 * socket; each server_step then drains and rate-limits incoming datagrams, admits newcomers, frees
 * silent clients, moves the phase through Warmup, Racing and Finished into the next race, runs
 * race tics in step with wall time and flushes every client's reliable queue. Computer riders are
 * simulated here, while client riders are ghosts posed from the states their clients send.
 * Everything shares one Server record whose clients array is indexed like the race's slots.
 * server_stop writes results for a race past its gate drop and frees everything.
 */
#include "server/server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bike/bike_def.h"
#include "core/bytes.h"
#include "core/tic.h"
#include "net/client.h"
#include "race/race_reset.h"
#include "race/results.h"
#include "server/server_internal.h"

namespace {

// A reliable datagram that is still queued goes out again once this long has passed since its last
// send.
constexpr double kResendSeconds = 0.5;
// Only the oldest 32 queued datagrams may be sent; later ones wait until earlier ones leave the
// queue.
constexpr size_t kReliableWindow = 32;     // datagrams in flight per client
// Checked before each datagram is queued, so a queue never grows past this many entries.
constexpr size_t kOutQueueLimit = 4096;    // a client this far behind is dropped
// Past this many rate buckets, stale ones are swept before a new sender's bucket is added.
constexpr size_t kMaxBuckets = 4096;
// At most this many tics run per step, so one late step cannot stall the loop for long.
constexpr int kMaxCatchUpTics = 16;
constexpr int32_t kHoldStateTics = 640;  // half the silence after which a replay counts as ended
// Twenty minutes at 128 tics a second (153600 tics), counted from the gate drop: the hard stop of
// a race by laps.
constexpr int32_t kLapsRaceLimitTics = 20 * 60 * 128;
// Ten more minutes a timed race may run past its clock before it is stopped.
constexpr int32_t kOvertimeTics = 10 * 60 * 128;

// Without a log callback, messages are dropped.
void say(Server& s, const std::string& text) {
    if (s.log) s.log(text);
}

uint64_t address_id(const NetAddress& a) {
    return uint64_t(ntohl(a.address.sin_addr.s_addr)) << 16 | ntohs(a.address.sin_port);
}

// Never returns zero; server_start seeds the gate-drop generator with it when no seed is given.
uint32_t unpredictable_word() {
    std::random_device device;
    uint32_t v = device();
    return v ? v : 1;
}

}  // namespace

// --- Sending -------------------------------------------------------------------------------

void send_to(Server& s, const NetAddress& to, const Datagram& d) {
    // Nothing is sent without a socket or for an empty datagram; the counters grow only when the
    // whole datagram went out.
    if (s.socket == kNoSocket || d.length <= 0) return;
    if (net_send(s.socket, d.bytes, d.length, to) == d.length) {
        ++s.stats.datagrams_out;
        s.stats.bytes_out += uint64_t(d.length);
    }
}

void send_client(Server& s, ServerClient& c, const Datagram& d) { send_to(s, c.address, d); }

// Appends a sequenced reliable datagram to the client's queue; flush_reliable does the sending. A
// free slot is given nothing.
void queue_server_reliable(Server& s, ServerClient& c, uint8_t inner, const void* payload,
                           int length) {
    if (c.stage == ClientStage::Free) return;
    if (c.out.size() >= kOutQueueLimit) {
        // A client that acknowledges nothing for this long is gone in all but name.
        say(s, "Dropping a client that stopped acknowledging");
        // The slot is the client's offset in the clients array; free_client resets the record, so
        // c must not be used after this.
        free_client(s, int(&c - s.clients.data()), true);
        return;
    }
    // Never longer than what every client takes: the same 480 bytes it sends itself.
    const int room = kMaxReliableBytes - 6;
    ServerClient::Outgoing o;
    // Sequences are taken in queue order, so the queue stays sorted by sequence.
    o.sequence = c.next_out_sequence++;
    o.datagram = encode_server_reliable(o.sequence, inner, payload, std::min(length, room));
    c.out.push_back(o);
}

void queue_command(Server& s, ServerClient& c, const std::string& text) {
    queue_server_reliable(s, c, InnerCommand, text.data(), int(text.size()));
}

// Walks the queue oldest first. The window counts every entry passed, whether sent now or not yet
// due, so only the first 32 can go out; each one sent is due again half a second later.
void flush_reliable(Server& s, ServerClient& c) {
    size_t in_flight = 0;
    for (ServerClient::Outgoing& o : c.out) {
        if (in_flight++ >= kReliableWindow) break;
        if (o.next_send > s.now) continue;
        o.next_send = s.now + kResendSeconds;
        send_client(s, c, o.datagram);
    }
}

// --- Clients -------------------------------------------------------------------------------

void close_upload(ServerUpload& u, bool keep) {
    // With keep the temporary file stays on disk; otherwise it is deleted. The record is left
    // empty either way.
    if (u.fd >= 0) close(u.fd);
    u.fd = -1;
    if (!keep && !u.temp_path.empty()) unlink(u.temp_path.c_str());
    u.temp_path.clear();
    u.bytes = 0;
}

// Does nothing for a free slot, so a second call is harmless. With tell, the disconnect is sent
// first, while the client's address is still in the record.
void free_client(Server& s, int slot, bool tell) {
    ServerClient& c = s.clients[size_t(slot)];
    if (c.stage == ClientStage::Free) return;
    if (tell) send_client(s, c, encode_type_only(MsgDisconnect));
    close_upload(c.upload, false);
    // Every field is reset and the slot becomes Free; the address and queued datagrams are gone
    // from here on.
    c = ServerClient{};
    // A rider who left stops counting for the results; in the warm-up the field is rebuilt.
    RaceState& race = *s.race;
    // Robot slots are kept; only a client's rider, a Replay slot, is taken out.
    if (race.slots[size_t(slot)].rider && race.slots[size_t(slot)].kind == SlotKind::Replay) {
        free_slot_rider(race, slot);
        recompute_results(race);
    }
}

int server_client_count(const Server& s) {
    int n = 0;
    // Counts every slot not Free, joined or not.
    for (const ServerClient& c : s.clients) n += c.stage != ClientStage::Free;
    return n;
}

// 0 until server_start has made the race.
int32_t server_tic(const Server& s) { return s.race ? s.race->tic : 0; }

// --- The race ------------------------------------------------------------------------------

ClientInfo rider_info(const Server& s, int slot) {
    // A connected client's own info wins; otherwise it is rebuilt from the rider's gear, e.g.
    // number "1234" becomes "123" and the name "<slot name> 123".
    const ServerClient& c = s.clients[size_t(slot)];
    if (c.stage != ClientStage::Free && c.has_info) return c.info;
    ClientInfo info;
    const Rider* rider = s.race->slots[size_t(slot)].rider;
    if (!rider) return info;
    auto name = [](const char* t) { return std::string(t ? t : ""); };
    info.bike = bike_name(rider->bike);
    info.rider_texture = name(rider->gear_names.body_texture);
    info.bike_texture = name(rider->gear_names.bike_texture);
    info.wheel_texture = name(rider->gear_names.wheel_texture);
    info.head_texture = name(rider->gear_names.head_texture);
    info.number = name(rider->gear_names.number).substr(0, 3);
    info.name = s.race->slots[size_t(slot)].name + " " + info.number;
    return info;
}

// Client riders on the server are posed from what their clients send. Until the first state
// arrives, and through a long silence, a rider holds its last pose, so the race never takes it
// for a replay that has ended while its client is still there (the time-out frees it).
void hold_client_riders(Server& s) {
    RaceState& race = *s.race;
    for (int slot = 0; slot < kNetSlots; ++slot) {
        const RaceSlot& rs = race.slots[size_t(slot)];
        const ServerClient& c = s.clients[size_t(slot)];
        if (!rs.rider || rs.kind != SlotKind::Replay || c.stage == ClientStage::Free) continue;
        // The tic of the newest state in the rider's history.
        const int32_t newest = history_entry(rs.history, rs.history.head).tic;
        // A negative tic (no state yet) or one 640 tics old or older gets a held pose: at tic 1000
        // a newest state at 500 is kept, one at 300 is not.
        if (newest >= 0 && newest > race.tic - kHoldStateTics) continue;
        RiderSnapshot pose;
        // The client's last state is used only when it belongs to the current race; otherwise the
        // rider's present pose is packed, so it stays put.
        if (c.has_state && c.race == s.race_number)
            pose = c.state;
        else
            snapshot_pack(*rs.rider, snapshot_space(s.track.hf), pose);
        // Stamped with the current tic, which keeps the history fresh for another 640 tics.
        add_state_to_history(race, slot, pose, race.tic);
    }
}

void start_race(Server& s) {
    RaceState& race = *s.race;
    // Each race gets a new number; client states and relayed data carry it, so those of an earlier
    // race can be told apart.
    ++s.race_number;
    LineUp line_up{};
    NetworkRace network;
    // Bots fill the lowest slots; a client with info in the same slot overrides it with a remote
    // rider.
    const int bots = std::clamp(s.options.bots, 0, s.options.max_riders);
    for (int slot = 0; slot < bots; ++slot) line_up[size_t(slot)] = LineUpRobot;
    for (int slot = 0; slot < kNetSlots; ++slot) {
        const ServerClient& c = s.clients[size_t(slot)];
        if (c.stage == ClientStage::Free || !c.has_info) continue;
        line_up[size_t(slot)] = LineUpRemote;
        network.riders[size_t(slot)] = network_rider_of(c.info);
    }
    // The gate drops at a random moment of the two seconds after the warm-up.
    s.random_state = s.random_state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = double(s.random_state >> 11) / double(1ull << 53);
    s.gate_drop = int32_t(std::lround((s.options.warmup_seconds + 2 * u) / kTicSeconds));
    network.line_up = line_up;
    network.start_tic = s.gate_drop;
    network.gate_position = kNoSlot;

    RaceReset request;
    // Minutes become tics at 128 a second; 0 minutes makes a race by laps, which sets the tic
    // limit below.
    request.minutes_tics = int32_t(s.options.minutes) * 60 * 128;
    request.laps = s.options.laps;
    request.robot_skill = 1;
    request.options.learn_lines = false;
    request.network = network;
    int viewed = 0;
    s.track.dir = s.options.track;
    reset_race(race, request, s.tracks, RaceServices{.track = s.track_services}, &viewed);
    // The server sees every rider as it is, not a spectator's delayed view, and digs the ruts
    // it announces.
    race.view_delay = 0;
    race.start_tic = s.gate_drop;
    race.erosion = race.options.erode_scale;
    // The clients' riders are posed where their clients say, never simulated here: ghosts.
    for (int slot = 0; slot < kNetSlots; ++slot)
        if (race.slots[size_t(slot)].rider && race.slots[size_t(slot)].kind == SlotKind::Replay)
            make_ghost(*race.slots[size_t(slot)].rider);
    // Nobody had a state yet when the reset looked at the results: they are not done.
    hold_client_riders(s);
    // Both cleared, so a result the reset worked out cannot end the race at once.
    race.results_final = false;
    race.final_order.count = 0;

    // A timed race stops at its minutes plus ten of overtime after the gate drop, one by laps
    // twenty minutes after it. E.g. 5 minutes and a drop at tic 1408: 1408 + 38400 + 76800 =
    // 116608.
    s.tic_limit = request.minutes_tics > 0 ? s.gate_drop + request.minutes_tics + kOvertimeTics
                                           : s.gate_drop + kLapsRaceLimitTics;
    // advance_race steps the race to match the wall time elapsed since this moment.
    s.race_clock_start = s.now;
    s.phase = ServerPhase::Warmup;
    // The drop in seconds is cut to five characters: "11.000000" shows as "11.00".
    say(s, "Race " + std::to_string(s.race_number) + " on " + s.options.track + ", gate drops at " +
               std::to_string(s.gate_drop * kTicSeconds).substr(0, 5) + " s");
    // Only joined clients are told of the restart.
    for (ServerClient& c : s.clients)
        if (c.stage == ClientStage::Joined) send_client(s, c, encode_race_restart(s.race_number));
}

bool write_results(Server& s, bool final) {
    // Stamped with the current wall-clock time in seconds.
    const std::string text = server_results_text(*s.race, final, long(std::time(nullptr)));
    const std::string& path = s.options.results_path;
    // Written to a sibling ".tmp" file, synced, then renamed over the results, so a reader sees
    // either the old file or the whole new one.
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        size_t done = 0;
        // write may take only part; the loop goes on from where it stopped, and a return of 0 or
        // less ends it as a failure.
        while (ok && done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        // fsync and close run even after a failed write, so the descriptor is always closed.
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
    }
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // On any failure the temporary file is removed and the old results stay as they were.
        unlink(temp.c_str());
        say(s, "Could not write the results to " + path);
        return false;
    }
    ++s.stats.results_written;
    say(s, std::string(final ? "Results" : "Provisional results") + " written to " + path);
    return true;
}

void finish_race(Server& s) {
    // Final only if the race decided its order; a race stopped by the tic limit or by everyone
    // leaving writes provisional results.
    write_results(s, s.race->results_final);
    s.phase = ServerPhase::Finished;
    // update_phase starts the next race once this pause is over.
    s.pause_until = s.now + s.options.pause_seconds;
}

// The states every client is sent: the computer riders' as they are now, the clients' as they
// last arrived.
void relay_states(Server& s) {
    RaceState& race = *s.race;
    std::vector<StateRecord> records;
    const SnapshotSpace space = snapshot_space(s.track.hf);
    for (int slot = 0; slot < kNetSlots; ++slot) {
        const RaceSlot& rs = race.slots[size_t(slot)];
        if (!rs.rider) continue;
        StateRecord r;
        r.slot = uint32_t(slot);
        // Computer riders are packed fresh at the current tic; client riders pass on the last
        // state their client sent, stamped with that client's tic.
        if (rs.kind == SlotKind::Robot) {
            r.tic = uint32_t(race.tic);
            snapshot_pack(*rs.rider, space, r.state);
        } else {
            const ServerClient& c = s.clients[size_t(slot)];
            // A client that has not joined, has sent no state, or whose state is from an earlier
            // race contributes nothing.
            if (c.stage != ClientStage::Joined || !c.has_state || c.race != s.race_number) continue;
            r.tic = c.state_tic;
            r.state = c.state;
            // Ping in tics: how far the server's tic is ahead of the highest tic the client
            // reported, clamped to 0..65535.
            const int64_t ping = int64_t(race.tic) - int64_t(c.highest_tic);
            r.ping = uint32_t(std::clamp<int64_t>(ping, 0, 0xFFFF));
        }
        records.push_back(r);
    }
    // How many records fit in one datagram after the header; more are split over several
    // datagrams.
    const size_t fit = size_t(kReceiveCapacity - kRiderStatesHeaderBytes) / kStateRecordBytes;
    std::vector<StateRecord> mine;
    for_current(s, [&](ServerClient& c) {
        const uint32_t own = uint32_t(&c - s.clients.data());
        mine.clear();
        // A client is never sent its own rider's state.
        for (const StateRecord& r : records)
            if (r.slot != own) mine.push_back(r);
        // With nothing to send, or before the tic the client wants states from, only the clock
        // goes out, so the client still keeps time.
        if (mine.empty() || race.tic < c.states_from_tic) {
            send_client(s, c, encode_race_clock(s.race_number, uint32_t(race.tic), c.client_tic));
            return;
        }
        for (size_t at = 0; at < mine.size(); at += fit) {
            const std::vector<StateRecord> part(
                mine.begin() + long(at), mine.begin() + long(std::min(mine.size(), at + fit)));
            send_client(s, c, encode_server_states(s.race_number, uint32_t(race.tic), c.client_tic, part));
        }
    });
}

// What the race's own riders did in the tic: their ruts and gate crossings go to every client.
void relay_race_events(Server& s) {
    RaceState& race = *s.race;
    std::vector<GateTime> crossings;
    for (const RaceEvent& e : race.events.events) {
        if (e.slot < 0 || e.slot >= kRiderSlots) continue;
        const RaceSlot& rs = race.slots[size_t(e.slot)];
        // Events of client riders, which are ghosts here, are skipped.
        if (rs.kind != SlotKind::Robot || !rs.rider) continue;
        if (e.kind == RaceEventKind::ErosionPacket) {
            // An event whose packet index lies outside the packet list is skipped.
            if (e.value < 0 || size_t(e.value) >= race.events.packets.size()) continue;
            const ErosionPacket& p = race.events.packets[size_t(e.value)];
            // Race number as 4 bytes, then the packet's bytes with its length clamped to
            // 0..kMaxPacketBytes.
            uint8_t payload[4 + kMaxPacketBytes];
            put_u32(payload, s.race_number);
            const int n = std::clamp(p.length, 0, kMaxPacketBytes);
            memcpy(payload + 4, p.bytes, size_t(n));
            for_current(s, [&](ServerClient& c) {
                queue_server_reliable(s, c, InnerDeformation, payload, 4 + n);
            });
        } else if (e.kind == RaceEventKind::GateCrossing && rs.rider->gates_passed > 0) {
            // The crossing just made is of the last gate passed, index gates_passed - 1; a rider
            // that has passed none is skipped.
            const int index = rs.rider->gates_passed - 1;
            crossings.push_back(GateTime{uint32_t(e.slot), index, gate_crossing(*rs.rider, index)});
        }
    }
    if (crossings.empty()) return;
    // Entries of 12 bytes after the race and count, within one reliable datagram.
    const size_t per = size_t(kMaxReliableBytes - 6 - 8) / 12;
    // Each part of at most `per` crossings is encoded once and queued to every current client.
    for (size_t at = 0; at < crossings.size(); at += per) {
        const std::vector<GateTime> part(crossings.begin() + long(at),
                                         crossings.begin() + long(std::min(crossings.size(), at + per)));
        const std::vector<uint8_t> payload = encode_gate_times(s.race_number, part);
        for_current(s, [&](ServerClient& c) {
            queue_server_reliable(s, c, InnerGateTimes, payload.data(), int(payload.size()));
        });
    }
}

void race_tic_once(Server& s) {
    RaceState& race = *s.race;
    // Held poses go in before the tic, so the race never sees a client rider run out of states.
    hold_client_riders(s);
    race_tic(race);
    relay_race_events(s);
    // States go out every fourth tic.
    if (race.tic % 4 == 0) relay_states(s);
    // Warm-up becomes Racing at the gate drop; only while Racing does final results or the tic
    // limit finish the race.
    if (s.phase == ServerPhase::Warmup && race.tic >= s.gate_drop) s.phase = ServerPhase::Racing;
    if (s.phase == ServerPhase::Racing && (race.results_final || race.tic >= s.tic_limit))
        finish_race(s);
}

void advance_race(Server& s) {
    if (s.phase == ServerPhase::Idle) return;
    // The tic wall time has reached since the race clock started; at most 16 tics run per call, so
    // a lag is worked off over several steps.
    const int64_t target = int64_t(std::floor((s.now - s.race_clock_start) / kTicSeconds));
    int steps = 0;
    while (s.race->tic < target && steps++ < kMaxCatchUpTics) race_tic_once(s);
    // Far behind (a stalled machine): carry on from here rather than race to catch up.
    if (target - s.race->tic > 128) s.race_clock_start = s.now - s.race->tic * kTicSeconds;
}

void update_phase(Server& s) {
    const int clients = server_client_count(s);
    if (s.phase == ServerPhase::Idle) return;  // newcomers start the next race
    // With nobody left, a running race is finished and its results written; one in warm-up goes
    // straight to Idle without results. Either way the riders are removed.
    if (clients == 0) {
        if (s.phase == ServerPhase::Racing) finish_race(s);
        s.phase = ServerPhase::Idle;
        free_all_riders(*s.race);
        return;
    }
    // After the pause between races the next race starts with the clients now present.
    if (s.phase == ServerPhase::Finished && s.now >= s.pause_until) {
        s.roster_restarts = 0;
        start_race(s);
    }
}

// --- Start and stop ------------------------------------------------------------------------

bool server_start(Server& s, const ServerOptions& options, std::string* error) {
    s.options = options;
    // At least one rider and no more than the network slots; the bots always leave one slot free
    // for a client.
    s.options.max_riders = std::clamp(s.options.max_riders, 1, kNetSlots);
    s.options.bots = std::clamp(s.options.bots, 0, s.options.max_riders - 1);
    // A seed of 0 asks for an unpredictable one.
    s.random_state = options.seed ? options.seed : unpredictable_word();
    s.race = std::make_unique<RaceState>();

    s.track_services.shapes = &s.shapes;
    // Fails unless the track list loads and holds the requested track.
    if (!find_tracks(s.tracks, s.track_services) ||
        std::find(s.tracks.dirs.begin(), s.tracks.dirs.end(), options.track) == s.tracks.dirs.end()) {
        *error = "No track '" + options.track + "' in the game data";
        return false;
    }
    s.physics = create_physics_world();
    s.physics_made = true;
    s.race->physics = &s.physics;
    s.race->track = &s.track;
    s.race->shapes = &s.shapes;
    s.track.dir = options.track;
    // An empty field loads the track, so the digest is known before anyone asks.
    LineUp nobody{};
    RaceReset request;
    request.line_up = &nobody;
    request.network = NetworkRace{};
    int viewed = 0;
    if (!reset_race(*s.race, request, s.tracks, RaceServices{.track = s.track_services}, &viewed)) {
        *error = "Could not load the track '" + options.track + "'";
        return false;
    }
    // Only the track stays loaded; the riders of the empty reset are removed.
    free_all_riders(*s.race);

    s.socket = net_open();
    if (s.socket == kNoSocket) {
        *error = std::string("Can't create socket (") + (net_error() ? net_error() : "") + ")";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(options.port));
    // With loopback_only the server accepts datagrams from this machine only.
    address.sin_addr.s_addr = htonl(options.loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(s.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "Can't listen on port " + std::to_string(options.port) + " (" + strerror(errno) + ")";
        net_close(s.socket);
        s.socket = kNoSocket;
        return false;
    }
    socklen_t length = sizeof address;
    // Port 0 binds any free port; getsockname reads back the one chosen, kept in s.port.
    getsockname(s.socket, reinterpret_cast<sockaddr*>(&address), &length);
    s.port = ntohs(address.sin_port);
    // Room for a burst of every client's states.
    const int buffer = 1 << 20;
    setsockopt(s.socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    say(s, "Listening on port " + std::to_string(s.port) + ", track " + options.track);
    return true;
}

void server_stop(Server& s) {
    // Results are written only once the gate has dropped; a race stopped before it leaves the
    // results file alone.
    if (s.race && (s.phase == ServerPhase::Racing || s.phase == ServerPhase::Warmup) &&
        s.race->tic >= s.gate_drop)
        write_results(s, s.race->results_final);
    // Every client is told it is disconnected before the socket closes.
    for (int slot = 0; slot < kNetSlots; ++slot) free_client(s, slot, true);
    if (s.socket != kNoSocket) net_close(s.socket);
    s.socket = kNoSocket;
    if (s.race) free_all_riders(*s.race);
    unload_track(s.track);
    // physics_made keeps a world that server_start never made from being destroyed.
    if (s.physics_made) destroy_physics_world(s.physics);
    s.physics_made = false;
    free_shapes(s.shapes);
    s.phase = ServerPhase::Idle;
}

// --- The step ------------------------------------------------------------------------------

bool rate_allowed(Server& s, const NetAddress& from) {
    // Once the map holds more than 4096 buckets, those idle for over 10 seconds are dropped; if
    // that is not enough, all are.
    if (s.buckets.size() > kMaxBuckets) {
        std::erase_if(s.buckets, [&](const auto& e) { return e.second.last < s.now - 10; });
        if (s.buckets.size() > kMaxBuckets) s.buckets.clear();
    }
    auto [it, fresh] = s.buckets.try_emplace(address_id(from));
    RateBucket& b = it->second;
    // A new sender starts with a full bucket.
    if (fresh) b = RateBucket{s.options.rate_limit, s.now};
    // Token bucket: rate_limit tokens a second, holding at most rate_limit, one spent per
    // datagram. E.g. rate 20 and an empty bucket 0.1 s later: 2 tokens, so one passes and 1 is
    // left.
    b.tokens = std::min(s.options.rate_limit, b.tokens + (s.now - b.last) * s.options.rate_limit);
    b.last = s.now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void server_step(Server& s, double now) {
    s.now = now;
    if (s.socket == kNoSocket) return;
    uint8_t buffer[kMaxDatagram + 1];
    NetAddress from;
    // Drains every waiting datagram; a negative return from net_receive ends the loop.
    for (int n; (n = net_receive(s.socket, buffer, sizeof buffer, &from)) >= 0;) {
        ++s.stats.datagrams_in;
        // Longer than any client sends: not ours.
        if (n > kReceiveCapacity || !rate_allowed(s, from)) {
            ++s.stats.dropped;
            continue;
        }
        handle_datagram(s, from, buffer, n);
    }
    // Newcomers are admitted before the time-outs and the phase update, so they count as clients
    // in this same step.
    take_newcomers(s);
    for (int slot = 0; slot < kNetSlots; ++slot) {
        ServerClient& c = s.clients[size_t(slot)];
        if (c.stage == ClientStage::Free) continue;
        // A client silent longer than timeout_seconds is told it is disconnected and its slot
        // freed.
        if (now - c.last_heard > s.options.timeout_seconds) {
            say(s, "Client in slot " + std::to_string(slot) + " timed out");
            free_client(s, slot, true);
        }
    }
    // Phase first, then tics, then the flush, so a restart or anything queued during the tics goes
    // out in this same step.
    update_phase(s);
    advance_race(s);
    for (ServerClient& c : s.clients)
        if (c.stage != ClientStage::Free) flush_reliable(s, c);
}
