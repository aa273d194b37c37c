/*
 * Runs the client side of a race server connection, one step per call of network_step. Each step
 * opens the socket when a connect address is set and then drains incoming datagrams, directly or
 * through the fake-lag pool, into handle_datagram. handle_datagram moves ConnectionState from
 * Contacting through SendingInfo, TrackAck, BikeAck and Joining to Racing. The step then sends due
 * file parts, resends the head of the reliable queue and does the current state's periodic send.
 * Incoming reliable messages are acknowledged, put in sequence order and routed to chat, gate
 * times, text commands or deformation. publish_online_view copies the part of NetClient that the
 * race reads into RaceState.
 */
#include "net/client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "bike/bike_setup.h"
#include "core/bytes.h"
#include "core/messages.h"
#include "core/tic.h"
#include "files/file_index.h"
#include "race/demo.h"
#include "race/race_state.h"
#include "race/results.h"
#include "track/track.h"

namespace {

// Server tics beyond this can only be damage: the race clock would overflow.
constexpr uint32_t kMaxServerTic = 1u << 30;
// Crossings a server may set for one rider.
constexpr int32_t kMaxGateCrossings = 1 << 16;

// kNoNetSlot doubles as the "no slot" value, so any smaller slot number means the server accepted
// us.
bool slot_assigned(const NetClient& c) { return c.client_slot < kNoNetSlot; }

// Returns whether the datagram left the socket; a closed socket sends nothing and prints nothing.
bool send_datagram(NetClient& c, const Datagram& d) {
    if (c.socket == kNoSocket) return false;
    if (net_send(c.socket, d.bytes, d.length, c.server) >= 0) return true;
    if (const char* error = net_error()) print_messagef("sendto error (%.100s)", error);
    return false;
}

// Returns the record to the state of a fresh attempt but keeps connect_address, so the next step
// opens a new socket to whatever address is set then (a redirect relies on this).
void reset_connection(NetClient& c) {
    net_close(c.socket);
    c.socket = kNoSocket;
    c.client_slot = kNoNetSlot;
    c.state = ConnectionState::Contacting;
    c.key = 0;
    c.race = 0;
    c.next_out_sequence = c.next_in_sequence = 0;
    c.highest_server_tic = c.server_tic_estimate = 0;
    c.last_crossing_count = 0;
    c.duration = c.laps = c.gate_drop = 0;
    c.last_periodic_send = 0;
    c.leave_sends = 0;
    c.gate_position = kNoNetSlot;
    c.info_changed = false;
    c.arcade_disabled = false;
    c.off_course_bias = 10.0f;
    c.off_course_scale = 1.5f;
    c.out_queue.clear();
    // Dropping held early arrivals with the sequence counters keeps a new connection from
    // delivering messages numbered for the old one.
    c.held.clear();
    c.lag_pool.clear();
    // A permission to upload belongs to the connection that gave it.
    c.upload.allowed = false;
}

// Unlike reset_connection, this also forgets the address, so step stays idle until
// set_connect_address is called again.
void close_connection(NetClient& c) {
    reset_connection(c);
    c.connect_address.reset();
}

uint32_t make_nonce() {
    // The nonce ties a redirect to this attempt: handle_datagram only follows a redirect that
    // echoes it.
    std::random_device source;
    return uint32_t(source());
}

void send_connect_request(NetClient& c) {
    if (send_datagram(c, encode_connect_request(c.password.has_value(), c.login_number, c.nonce)))
        print_message("Contacting server");
}

// Step 2: resolve, open and say hello. False when the attempt ended.
bool open_connection(NetClient& c, double now) {
    // Each failure below also drops the address, so a bad address is tried only once rather than
    // on every step.
    if (!c.fixed_files_ok) {
        print_message("Fixed file mismatch");
        c.connect_address.reset();
        return false;
    }
    if (!net_resolve(c.server, c.connect_address->c_str(), kDefaultServerPort)) {
        print_message("Can't resolve address");
        c.connect_address.reset();
        return false;
    }
    c.socket = net_open();
    if (c.socket == kNoSocket) {
        print_message("Can't create socket");
        c.connect_address.reset();
        return false;
    }
    // The nonce is made before the request because send_connect_request puts it in the datagram.
    c.state = ConnectionState::Contacting;
    c.last_periodic_send = now;
    c.nonce = make_nonce();
    send_connect_request(c);
    // A false result tells step to skip the rest of this step.
    return c.socket != kNoSocket;
}

// --- Ticks and ping ------------------------------------------------------------------------

void take_server_tic(NetClient& c, RaceState& race, uint32_t server_tic) {
    // Only the first server tic of a connection (highest_server_tic still 0) moves the local race
    // clock; later tics only raise the highest seen, and the estimate restarts from it and is
    // counted up once per step.
    if (c.highest_server_tic == 0) race.tic = int32_t(server_tic);
    if (server_tic > c.highest_server_tic) c.highest_server_tic = c.server_tic_estimate = server_tic;
}

void take_echo(NetClient& c, const RaceState& race, uint32_t echoed) {
    // Unsigned subtraction: race.tic 1000 with an echoed 940 gives a ping of 60 tics; an echo of 0
    // means the server echoed nothing.
    if (echoed != 0 && slot_assigned(c)) c.slots[c.client_slot].ping = uint32_t(race.tic) - echoed;
}

// Only the first state or clock message after the join moves Joining to Racing and prints the race
// length; later calls return at once.
void enter_racing(NetClient& c) {
    if (c.state != ConnectionState::Joining) return;
    print_message(race_length_text(c.duration, c.laps).c_str());
    c.state = ConnectionState::Racing;
}

void apply_state_record(NetClient& c, RaceState& race, const StateRecord& r) {
    // Records for other slots only go to remote riders that are being replayed, never to the local
    // rider or an empty slot.
    if (r.slot >= kNoNetSlot) return;
    NetSlot& slot = c.slots[r.slot];
    RaceSlot& race_slot = race.slots[r.slot];
    if (slot.presence != PresenceRemote || !race_slot.rider || race_slot.kind != SlotKind::Replay)
        return;
    // Records at or below the last applied tic are duplicates or late arrivals and are dropped, so
    // history only gains newer states.
    if (r.tic <= slot.last_applied || r.tic > kMaxServerTic) return;
    slot.last_applied = r.tic;
    slot.ping = r.ping;
    race_slot.last_received = uint32_t(race.tic);
    add_state_to_history(race, int(r.slot), r.state, int32_t(r.tic));
}

void handle_rider_states(NetClient& c, RaceState& race, const ServerMessage& m) {
    // Records are taken in packet order until one fails to decode; records before it stay applied,
    // but the server tic and the move to Racing are skipped for that packet.
    for (uint32_t i = 0; i < m.record_count; ++i) {
        StateRecord record;
        if (!state_record(m, i, record)) {
            print_message("State packet too small");
            return;
        }
        // The echo is taken once per record, so a packet without records leaves the ping as it
        // was.
        take_echo(c, race, m.echoed_tic);
        apply_state_record(c, race, record);
    }
    if (m.server_tic <= kMaxServerTic) take_server_tic(c, race, m.server_tic);
    enter_racing(c);
}

// --- Text commands -------------------------------------------------------------------------

const char* skip_blanks(const char* p) {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    // Returns the first non-space character, or the terminating NUL when only spaces are left.
    return p;
}

// The keyword followed by white space or the end; returns what follows it, or null.
const char* keyword(const char* text, const char* word) {
    // "erode 3 5" with the word "erode" gives " 3 5"; "eroded" gives null because the next
    // character is not a space.
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0) return nullptr;
    if (text[n] && !isspace(static_cast<unsigned char>(text[n]))) return nullptr;
    return text + n;
}

// "%d" from p; false when no number is there. Advances p past it.
bool scan_number(const char** p, long long* value) {
    // A sign is allowed only when a digit follows it, so "-x" and an empty tail both return false
    // and leave p where it was.
    const char* s = skip_blanks(*p);
    const char* digits = s + (*s == '+' || *s == '-');
    if (!isdigit(static_cast<unsigned char>(*digits))) return false;
    // strtoll gives LLONG_MAX or LLONG_MIN on overflow, and the caller's clamp then bounds it.
    char* end = nullptr;
    *value = strtoll(s, &end, 10);
    *p = end;
    return true;
}

void handle_erode(NetClient& c, RaceState& race, const char* text) {
    unsigned race_number = 0;
    int amount = 0;
    // Both numbers must parse; the race number keeps commands of an earlier race from eroding this
    // one's track.
    if (sscanf(text, "erode %u %d", &race_number, &amount) != 2) {
        print_message("Malformed erode command received");
        return;
    }
    if (race_number != c.race) return;
    // Clamped to 0..65536, so a negative amount turns erosion off.
    amount = std::clamp(amount, 0, 1 << 16);
    // An erosion of -1 with a zero amount only becomes 0 and writes no demo block.
    if (race.erosion == -1 && amount == 0) {
        race.erosion = 0;
        return;
    }
    race.erosion = amount;
    // Each accepted change is also recorded in the demo so that playback erodes the same way.
    char record[32];
    int n = snprintf(record, sizeof record, "erode %d", amount);
    append_demo_block(race, DemoErode, record, uint32_t(n));
}

void handle_command(NetClient& c, RaceState& race, const std::string& line) {
    const char* text = skip_blanks(line.c_str());
    // Commands are matched exactly or by keyword, in order; an unknown command is ignored.
    if (strcmp(text, "no_arcade") == 0) {
        c.arcade_disabled = true;
        BikeSetup& setup = race.options.player_setup;
        // The message is printed only when the player's setup had arcade index 1, but the server's
        // flag is always set.
        if (setup.arcade.index == 1) print_message("Arcade physics disabled");
        setup.arcade_disabled_by_server = true;
        if (slot_assigned(c)) {
            RaceSlot& own = race.slots[c.client_slot];
            // The local human rider gets the changed setup now instead of at its next reset.
            if (own.rider && own.kind == SlotKind::Human) apply_setup(setup, *own.rider);
        }
        if (c.services.arcade_disabled) c.services.arcade_disabled();
        return;
    }
    float value;
    if (keyword(text, "off_course_bias")) {
        // A malformed or non-finite value is dropped silently and keeps the previous value.
        if (sscanf(text, "off_course_bias %f", &value) == 1 && std::isfinite(value))
            c.off_course_bias = value;
        return;
    }
    if (keyword(text, "off_course_scale")) {
        if (sscanf(text, "off_course_scale %f", &value) == 1 && std::isfinite(value))
            c.off_course_scale = value;
        return;
    }
    if (const char* p = keyword(text, "knockout")) {
        long long last = 0;
        // Each entry takes the next number, and a missing number repeats the last one read:
        // "knockout 100 200" gives 100, 200 and then 200 in each later entry, while "knockout"
        // alone gives 0 everywhere.
        for (int32_t& entry : c.knockout) {
            long long v;
            if (scan_number(&p, &v)) last = std::clamp<long long>(v, 0, kMaxKnockoutTics);
            entry = int32_t(last);
        }
        return;
    }
    if (keyword(text, "erode")) {
        handle_erode(c, race, text);
        return;
    }
    if (strcmp(text, "sendready") == 0) {
        on_send_ready(c);
        return;
    }
    if (keyword(text, "senddenied")) on_send_denied(c);
}

// --- The reliable channel ------------------------------------------------------------------

void handle_gate_times(NetClient& c, RaceState& race, const uint8_t* payload, int length) {
    // The whole message is ignored when it belongs to another race number.
    uint32_t race_number = 0;
    std::vector<GateTime> entries;
    if (!decode_gate_times(payload, length, &race_number, entries) || race_number != c.race) return;
    // The local rider's own crossings come from its own run, so relayed times for our slot are
    // skipped.
    for (const GateTime& e : entries)
        if (e.slot != c.client_slot) apply_relayed_crossing(race, e.slot, e.index, e.tic);
    // Results are recomputed once after all crossings, since any of them can change the order.
    recompute_results(race);
}

void handle_deformation(NetClient& c, RaceState& race, const uint8_t* payload, int length) {
    // The payload is a four-byte race number followed by one erosion packet, the layout that
    // send_race_events builds.
    const int bytes = length - 4;
    if (bytes < kPacketHeaderBytes || bytes > kMaxPacketBytes) return;
    const uint8_t* packet = payload + 4;
    if (get_u32(payload) == c.race && race.track)
        decode_erosion_packet(race.track->erosion, packet, bytes, race.track->hf.extent);
    append_demo_block(race, DemoDeformation, packet, uint32_t(bytes));
}

void handle_inner(NetClient& c, RaceState& race, uint8_t inner, const uint8_t* payload,
                  int length) {
    switch (inner) {
        case InnerChat: {
            // Chat text is made printable before printing, and the demo block keeps at most
            // kDemoChatChars of it.
            const std::string text = printable_text(datagram_text(payload, length));
            print_message(text.c_str());
            append_demo_block(race, DemoChat, text.data(),
                              uint32_t(std::min<size_t>(text.size(), kDemoChatChars)));
            break;
        }
        case InnerGateTimes: handle_gate_times(c, race, payload, length); break;
        case InnerCommand: handle_command(c, race, datagram_text(payload, length)); break;
        case InnerDeformation: handle_deformation(c, race, payload, length); break;
        default: break;
    }
}

// Handles a held reliable datagram (its type, sequence and inner type included).
void handle_held(NetClient& c, RaceState& race, const std::vector<uint8_t>& bytes) {
    // The stored bytes are the whole datagram, so it is decoded again to find the inner type and
    // body.
    ServerMessage m;
    if (decode_server_message(bytes.data(), int(bytes.size()), m))
        handle_inner(c, race, m.inner, m.body, m.body_length);
}

void handle_reliable(NetClient& c, RaceState& race, const ServerMessage& m, const uint8_t* data,
                     int length) {
    const uint32_t s = m.sequence;
    // A full early-arrival queue leaves this one unacknowledged, so the server sends it again.
    if (s > c.next_in_sequence && !c.held.count(s) && int(c.held.size()) >= kHeldReliableLimit)
        return;
    // Duplicates are acknowledged too; a lost acknowledgment would otherwise make the server
    // resend forever.
    send_datagram(c, encode_client_reliable_ack(c.client_slot, c.key, s));
    if (s < c.next_in_sequence) return;
    // Early arrivals are kept by sequence; a second copy of one that is already held does not
    // replace it.
    if (s > c.next_in_sequence) {
        c.held.emplace(s, std::vector<uint8_t>(data, data + length));
        return;
    }
    handle_inner(c, race, m.inner, m.body, m.body_length);
    ++c.next_in_sequence;
    // Delivering one message can make the following held ones due, so they are handled in order
    // until a gap; the socket is checked on each turn.
    for (auto due = c.held.find(c.next_in_sequence); due != c.held.end() && c.socket != kNoSocket;
         due = c.held.find(c.next_in_sequence)) {
        // The bytes are moved out before erase, which would otherwise destroy them.
        const std::vector<uint8_t> bytes = std::move(due->second);
        c.held.erase(due);
        handle_held(c, race, bytes);
        ++c.next_in_sequence;
    }
}

void handle_reliable_ack(NetClient& c, uint32_t sequence, double now) {
    // Stop-and-wait: only an acknowledgment of the head's sequence counts, and any other is
    // ignored.
    if (c.out_queue.empty() || c.out_queue.front().sequence != sequence) return;
    c.out_queue.pop_front();
    // The next one goes out on the following step.
    if (!c.out_queue.empty()) c.out_queue.front().next_send = now;
}

// --- Receiving -----------------------------------------------------------------------------

void handle_race_info(NetClient& c, RaceState& race, const ServerMessage& m) {
    // The race numbers are stored even when the track is missing, so later messages of this race
    // still match.
    c.race = m.race;
    c.duration = m.duration;
    c.laps = m.laps;
    c.gate_drop = m.gate_drop;
    c.track_digest = m.digest;
    const std::string track = datagram_text(m.body, m.body_length);
    // Without the track the client cannot race, so it goes to Disconnecting and tells the server
    // on the next periodic send.
    if (!c.services.track_installed || !c.services.track_installed(track)) {
        print_messagef("Can't find track '%.150s'", printable_text(track).c_str());
        c.state = ConnectionState::Disconnecting;
        return;
    }
    c.track_name = track;
    c.state = ConnectionState::TrackAck;
    // A zero last send makes the next step send the track acknowledgment at once.
    c.last_periodic_send = 0;
    // Slots, bike order, server tics and rider histories all start over, because a race info opens
    // a new race.
    for (NetSlot& slot : c.slots) slot = NetSlot{};
    c.last_bike_slot = c.gate_position = kNoNetSlot;
    c.highest_server_tic = c.server_tic_estimate = 0;
    c.last_crossing_count = 0;
    for (RaceSlot& slot : race.slots) clear_history(slot.history);
}

void handle_race_join(NetClient& c, RaceState& race, const ServerMessage& m) {
    // The own slot is marked local before network_race_reset reads the slots, so it appears in the
    // line-up as the player.
    NetSlot& own = c.slots[c.client_slot];
    own.presence = PresenceLocal;
    own.info = parse_client_info(datagram_text(m.body, m.body_length));
    c.gate_position = m.gate_position < kNoNetSlot ? m.gate_position : kNoNetSlot;
    const bool started = c.services.start_race && c.services.start_race(network_race_reset(c));
    c.state = ConnectionState::Joining;
    c.last_periodic_send = 0;
    // The digest from the race info is compared with the loaded track's hash; a failed start or a
    // mismatch ends the connection.
    if (!started || !race.track || race.track->hash != c.track_digest) {
        print_messagef("Client track modified - does not match server's track (%.100s)",
            printable_text(c.track_name).c_str());
        c.state = ConnectionState::Disconnecting;
    }
}

void handle_datagram(NetClient& c, RaceState& race, const uint8_t* data, int length, double now) {
    ServerMessage m;
    if (!decode_server_message(data, length, m)) return;
    const ConnectionState st = c.state;
    const bool assigned = slot_assigned(c);
    // State, rider and clock messages are only taken once a slot is assigned and the client has
    // joined.
    const bool in_race = assigned && (st == ConnectionState::Joining || st == ConnectionState::Racing);
    switch (m.type) {
        case MsgServerFull: print_message("Server is full"); break;
        case MsgConnectAccept:
            // Only the first accept during Contacting is taken; a slot at or above kNoNetSlot
            // would index past the slot table.
            if (st != ConnectionState::Contacting || m.slot >= kNoNetSlot) break;
            c.client_slot = m.slot;
            c.key = m.key;
            if (m.version != kServerProtocolVersion) {
                print_message("Server version does not match client version");
                c.state = ConnectionState::Disconnecting;
            } else {
                c.state = ConnectionState::SendingInfo;
            }
            c.last_periodic_send = 0;
            break;
        case MsgRaceInfo:
            // A race info is taken for the first race or the one a restart announced, not for any
            // other race number.
            if (assigned &&
                (st == ConnectionState::SendingInfo || st == ConnectionState::Restarting) &&
                (c.race == 0 || c.race == m.race))
                handle_race_info(c, race, m);
            break;
        case MsgBikeInfo:
            if (assigned && (st == ConnectionState::TrackAck || st == ConnectionState::BikeAck) &&
                m.race == c.race && m.described_slot < kNoNetSlot &&
                (c.last_bike_slot == kNoNetSlot || m.described_slot > c.last_bike_slot)) {
                NetSlot& slot = c.slots[m.described_slot];
                slot.info = parse_client_info(datagram_text(m.body, m.body_length));
                slot.presence = PresenceRemote;
                c.last_bike_slot = m.described_slot;
                c.state = ConnectionState::BikeAck;
                c.last_periodic_send = 0;
            }
            break;
        case MsgRaceJoin:
            if (assigned && (st == ConnectionState::TrackAck || st == ConnectionState::BikeAck) &&
                m.race == c.race)
                handle_race_join(c, race, m);
            break;
        case MsgRaceClock:
            if (!in_race || m.race != c.race || m.server_tic > kMaxServerTic) break;
            take_echo(c, race, m.echoed_tic);
            take_server_tic(c, race, m.server_tic);
            enter_racing(c);
            break;
        case MsgRiderStates:
            if (in_race && m.race == c.race) handle_rider_states(c, race, m);
            break;
        case MsgRaceRestart:
            // Only a newer race number restarts; the client then sends restarts until the new race
            // info arrives.
            if (in_race && m.race > c.race) {
                c.race = m.race;
                c.state = ConnectionState::Restarting;
            }
            break;
        case MsgDisconnect:
            print_message("Disconnected");
            close_connection(c);
            break;
        case MsgKick:
            print_message(printable_text(datagram_text(m.body, m.body_length)).c_str());
            c.state = ConnectionState::Disconnecting;
            c.last_periodic_send = 0;
            break;
        case MsgReliable: handle_reliable(c, race, m, data, length); break;
        case MsgReliableAck: handle_reliable_ack(c, m.sequence, now); break;
        case MsgRedirect:
            // The nonce check ties the redirect to this connection attempt; the new address is
            // opened on the next step.
            if (st == ConnectionState::Contacting && m.nonce == c.nonce) {
                std::string address = datagram_text(m.body, m.body_length);
                // The address is cut to kMaxServerAddress characters, as set_connect_address does.
                address.resize(std::min<size_t>(address.size(), kMaxServerAddress));
                reset_connection(c);
                c.connect_address = address;
            }
            break;
        default: break;
    }
}

// The fake-lag pool: held datagrams whose time has come.
void handle_ripe(NetClient& c, RaceState& race, double now) {
    // The pool is first in, first out, and a datagram is handled once fake_lag seconds have passed
    // since it arrived.
    while (c.socket != kNoSocket && !c.lag_pool.empty() &&
           c.lag_pool.front().arrival + c.fake_lag < now) {
        HeldDatagram held = std::move(c.lag_pool.front());
        c.lag_pool.pop_front();
        // The sender is checked again against the server of this moment before the datagram is
        // handled.
        if (same_endpoint(held.from, c.server))
            handle_datagram(c, race, held.bytes.data(), int(held.bytes.size()), now);
    }
}

void receive_all(NetClient& c, RaceState& race, double now) {
    uint8_t buffer[kMaxDatagram];
    // With neither fake lag nor fake loss, datagrams skip the pool and are handled at once.
    const bool pooled = c.fake_lag > 0 || c.fake_loss > 0;
    while (c.socket != kNoSocket) {
        NetAddress from;
        const int length = net_receive(c.socket, buffer, sizeof buffer, &from);
        // A negative length ends the drain for this step; an error text is printed only when
        // net_error gives one.
        if (length < 0) {
            if (const char* error = net_error()) print_message(error);
            break;
        }
        // Datagrams from anyone but the server, and any cut short by the buffer, are dropped.
        if (!same_endpoint(from, c.server) || length > kReceiveCapacity) continue;
        if (!pooled) {
            handle_datagram(c, race, buffer, length, now);
            continue;
        }
        // fake_loss is a percent: 10 gives a threshold of 3270 out of 32768, so about one datagram
        // in ten is dropped.
        if (int(c.loss_random() % 32768) < 327 * c.fake_loss) continue;
        // A full pool drops the datagram, but ripe ones are still handled.
        if (int(c.lag_pool.size()) < kFakeLagPool)
            c.lag_pool.push_back(HeldDatagram{now, from, std::vector<uint8_t>(buffer, buffer + length)});
        handle_ripe(c, race, now);
    }
    // Runs again after the drain so ripe datagrams are handled even in a step that received
    // nothing.
    if (pooled) handle_ripe(c, race, now);
}

// --- Sending -------------------------------------------------------------------------------

void resend_reliable(NetClient& c, double now) {
    if (c.out_queue.empty()) return;
    ReliableNode& head = c.out_queue.front();
    // A next_send of 0 sends a newly queued head at once; otherwise the head waits until its time
    // has passed.
    if (head.next_send != 0 && head.next_send >= now) return;
    head.next_send = now + kReliableResendSeconds;
    send_datagram(c, head.datagram);
}

void send_client_info(NetClient& c) {
    const std::string text = format_client_info(c.player, kMaxClientInfoText);
    // A null pointer tells password_word that there is no password.
    const std::string* password = c.password ? &*c.password : nullptr;
    send_datagram(c, encode_client_info(c.client_slot, c.key, password_word(password, c.key),
                                        c.login_number, c.nonce,
                                        login_digest(c.key, c.nonce, c.login_key.data()), text));
    print_message("Sending client info");
    c.info_changed = false;
}

void racing_step(NetClient& c, RaceState& race) {
    const bool placed = slot_assigned(c) && c.gate_position < kNoNetSlot;
    Rider* rider = slot_assigned(c) ? race.slots[c.client_slot].rider : nullptr;
    // A change in the crossing count sends the newest crossing; with no crossings left the index
    // is -1 and the tic -1.
    if (placed && rider && rider->gates_passed != c.last_crossing_count) {
        c.last_crossing_count = rider->gates_passed;
        const int index = rider->gates_passed - 1;
        const std::vector<uint8_t> payload =
            encode_own_gate_time(c.race, index, index >= 0 ? gate_crossing(*rider, index) : -1);
        queue_reliable(c, InnerGateTimes, payload.data(), int(payload.size()));
    }
    // Rider state goes out every fourth tic with the highest server tic as the echo, from which
    // the server measures ping.
    if (placed && rider && race.track && race.tic % 4 == 0) {
        RiderSnapshot state;
        snapshot_pack(*rider, snapshot_space(race.track->hf), state);
        send_datagram(c, encode_client_states(c.client_slot, c.key, c.race, c.highest_server_tic,
                                              uint32_t(race.tic), state));
    }
    if (c.info_changed && (!c.services.info_may_be_sent || c.services.info_may_be_sent())) {
        std::string text = format_client_info(c.player, kMaxReliablePayload);
        // The NUL is sent with the text, and the send waits while the front end says info may not
        // be sent yet.
        text.push_back('\0');
        queue_reliable(c, InnerClientInfo, text.data(), int(text.size()));
        c.info_changed = false;
    }
}

void periodic_send(NetClient& c, RaceState& race) {
    switch (c.state) {
        case ConnectionState::Contacting: send_connect_request(c); break;
        case ConnectionState::SendingInfo: send_client_info(c); break;
        case ConnectionState::TrackAck:
            send_datagram(c, encode_slot_word(MsgTrackAck, c.client_slot, c.key, c.race));
            print_message("Sending track acknowledgment");
            break;
        case ConnectionState::BikeAck:
            send_datagram(c, encode_bike_ack(c.client_slot, c.key, c.race, c.last_bike_slot));
            print_messagef("Sending bike acknowledgment %d", int(c.last_bike_slot));
            break;
        case ConnectionState::Joining:
            send_datagram(c, encode_slot_word(MsgJoinAck, c.client_slot, c.key, c.race));
            break;
        case ConnectionState::Racing: racing_step(c, race); break;
        case ConnectionState::Restarting:
            send_datagram(c, encode_slot_word(MsgRaceRestart, c.client_slot, c.key, c.race));
            print_message("Sending restart");
            break;
        case ConnectionState::Disconnecting:
            if (send_datagram(c, encode_client_disconnect(c.client_slot, c.key)))
                print_message("Disconnecting");
            // A server that never answers is left after a few tries.
            if (++c.leave_sends >= kLeaveTries) {
                print_message("Disconnected (the server did not answer)");
                close_connection(c);
            }
            break;
    }
}

// Does nothing without a connect address; the first step after one is set opens the socket.
void step(NetClient& c, RaceState& race, double now) {
    if (!c.connect_address) return;
    if (c.socket == kNoSocket && !open_connection(c, now)) return;
    if (c.server_tic_estimate > 0) ++c.server_tic_estimate;
    receive_all(c, race, now);
    // Receiving can close the connection (a disconnect message), and nothing more is sent then.
    if (c.socket == kNoSocket) return;
    file_send_step(c, now);
    resend_reliable(c, now);
    // Racing sends every step, so states go out on their tic; every other state sends at most once
    // per kPeriodicSendSeconds.
    if (c.state != ConnectionState::Racing) {
        if (now < c.last_periodic_send + kPeriodicSendSeconds) return;
    }
    c.last_periodic_send = now;
    periodic_send(c, race);
}

}  // namespace

// The view is published after the step so the race tic that follows sees this step's slot, gate
// position and server tic.
void network_step(NetClient& client, RaceState& race, double now) {
    step(client, race, now);
    publish_online_view(client, race);
}

void send_race_events(NetClient& client, const RaceState& race) {
    if (client.socket == kNoSocket || !slot_assigned(client)) return;
    for (const RaceEvent& event : race.events.events) {
        // Only erosion packets made by the local rider are sent; every other client sends its own.
        if (event.kind != RaceEventKind::ErosionPacket || uint32_t(event.slot) != client.client_slot)
            continue;
        // An event whose packet index is out of range is skipped.
        if (event.value < 0 || size_t(event.value) >= race.events.packets.size()) continue;
        const ErosionPacket& packet = race.events.packets[size_t(event.value)];
        uint8_t payload[4 + kMaxPacketBytes];
        put_u32(payload, client.race);
        // The length is clamped so the copy never goes past the payload buffer or reads a negative
        // length.
        const int n = std::clamp(packet.length, 0, kMaxPacketBytes);
        memcpy(payload + 4, packet.bytes, size_t(n));
        queue_reliable(client, InnerDeformation, payload, 4 + n);
    }
}

bool apply_relayed_crossing(RaceState& race, uint32_t slot, int32_t index, int32_t tic) {
    if (slot >= kNoNetSlot) return false;
    Rider* rider = race.slots[slot].rider;
    // Only crossing indexes 0 to 65535 of a slot that has a rider are taken.
    if (!rider || index < 0 || index >= kMaxGateCrossings) return false;
    // The crossing replaces the rider's later ones.
    const size_t n = size_t(index) + 1;
    // Index 2 on a rider with 5 crossings gives n = 3: set_gates_passed(3) is called first, then
    // crossing 2 becomes the tic.
    if (int(n) < rider->gates_passed) set_gates_passed(*rider, int(n));
    // New entries in between are filled with -1: index 3 on a rider with one crossing leaves
    // entries 1 and 2 at -1.
    rider->gate_crossings.resize(n, -1);
    rider->gate_crossings[n - 1] = tic;
    rider->gates_passed = int(n);
    return true;
}

void set_connect_address(NetClient& client, const std::string& address) {
    client.connect_address = address.substr(0, kMaxServerAddress);
}

bool net_connected(const NetClient& client) { return client.socket != kNoSocket; }

// A disconnect is only sent when a socket is open, but the address is dropped either way.
void disconnect_now(NetClient& client, RaceState& race) {
    if (client.socket != kNoSocket &&
        send_datagram(client, encode_client_disconnect(client.client_slot, client.key)))
        print_message("Disconnecting");
    close_connection(client);
    publish_online_view(client, race);
}

void request_leave(NetClient& client) {
    // Without a socket there is nothing to say to a server; dropping the address stops any further
    // connection attempt.
    if (client.socket == kNoSocket) {
        client.connect_address.reset();
        return;
    }
    client.state = ConnectionState::Disconnecting;
    client.last_periodic_send = 0;
}

void request_restart(NetClient& client) {
    if (client.socket == kNoSocket || client.state != ConnectionState::Racing) return;
    send_datagram(client, encode_slot_word(MsgRestartRequest, client.client_slot, client.key, 1));
}

bool send_chat(NetClient& client, const std::string& text) {
    if (client.socket == kNoSocket) return false;
    // Longer text is cut to kMaxChatBytes rather than refused.
    queue_reliable(client, InnerChat, text.data(), std::min(int(text.size()), kMaxChatBytes));
    return true;
}

void queue_reliable(NetClient& client, uint8_t inner, const void* payload, int length) {
    ReliableNode node;
    // The datagram is encoded now with the slot and key of this moment; it waits in the queue
    // until every earlier one is acknowledged.
    node.sequence = client.next_out_sequence++;
    node.datagram = encode_client_reliable(client.client_slot, client.key, node.sequence, inner,
                                           payload, length);
    client.out_queue.push_back(node);
}

uint32_t client_ping_tics(const NetClient& client) {
    return slot_assigned(client) ? client.slots[client.client_slot].ping : 0;
}

RaceReset network_race_reset(const NetClient& client) {
    RaceReset request;
    NetworkRace network;
    // Empty slots stay out of the line-up; local and remote presence become LineUpPlayer and
    // LineUpRemote.
    for (int slot = 0; slot < kNetSlots; ++slot) {
        const NetSlot& s = client.slots[size_t(slot)];
        if (s.presence == PresenceEmpty) continue;
        network.line_up[size_t(slot)] = s.presence == PresenceLocal ? LineUpPlayer : LineUpRemote;
        network.riders[size_t(slot)] = network_rider_of(s.info);
    }
    // The start tic and duration are capped at kMaxServerTic and laps at 1000, so the int
    // conversions cannot wrap.
    network.start_tic = int32_t(std::min(client.gate_drop, kMaxServerTic));
    network.gate_position = client.gate_position < kNoNetSlot ? int(client.gate_position) : kNoSlot;
    request.minutes_tics = int32_t(std::min(client.duration, kMaxServerTic));
    request.laps = int(std::min<uint32_t>(client.laps, 1000));
    request.network = std::move(network);
    return request;
}

void publish_online_view(const NetClient& client, RaceState& race) {
    OnlineView& view = race.online;
    view.connected = client.socket != kNoSocket;
    view.server_tic = int(client.server_tic_estimate);
    view.client_slot = slot_assigned(client) ? int(client.client_slot) : kNoSlot;
    view.gate_position = client.gate_position < kNoNetSlot ? int(client.gate_position) : kNoSlot;
    view.off_course_bias = client.off_course_bias;
    view.off_course_scale = client.off_course_scale;
    view.knockout = client.knockout;
}

// --- File upload ---------------------------------------------------------------------------

void send_file(NetClient& client, const std::string& argument) {
    FileUpload& up = client.upload;
    // A new request waits for a new answer.
    up.allowed = false;
    // Blanks around the name are trimmed; only letters, digits, '_' and '.' pass, and "." and ".."
    // alone are refused, so the name cannot leave the outgoing folder.
    std::string name = skip_blanks(argument.c_str());
    while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    bool plain = !name.empty() && name != "." && name != "..";
    for (char ch : name)
        plain = plain && (isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.');
    if (!plain) {
        print_message("Filename may only contain alphanumeric characters, '_' or '.'");
        return;
    }
    // Names of up to 1013 characters pass: 10 + 1013 + 1 is 1024, which is not more than 1024.
    if (10 + name.size() + 1 > 1024) {
        print_message("Filename too long");
        return;
    }
    if (up.file) {
        up.file.reset();
        print_message("Stopping previous transfer");
    }
    // Only a regular file of the home's outgoing folder is sent, never a data file.
    const std::string path = home_path(("@outgoing/" + name).c_str());
    struct stat info;
    // The file is opened only when stat finds a regular file, so directories and failed lookups
    // end in "Can't open file".
    if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        up.file.reset(stream_open(path.c_str(), "rb"));
    if (!up.file) {
        up.closing.clear();
        print_message("Can't open file");
        return;
    }
    up.closing = "namefile " + name;
    // Without a connection the file stays open; parts go out only after a connection and a
    // "sendready" answer.
    if (client.socket != kNoSocket)
        queue_reliable(client, InnerCommand, "sendfile", 8);
    else
        print_message("Not connected to server");
    print_message("Sending file");
}

void file_send_step(NetClient& client, double now) {
    FileUpload& up = client.upload;
    // Parts go only after the server allowed the upload, at most one every kUploadPartSeconds.
    if (client.socket == kNoSocket || !up.allowed || !up.file || now < up.next_part) return;
    up.next_part = now + kUploadPartSeconds;
    uint8_t part[10 + kUploadPartBytes];
    memcpy(part, "sendpart -", 10);
    // Each part is "sendpart -" followed by up to 256 file bytes; a read of 0 bytes ends the file.
    const size_t got = read_bytes(up.file.get(), part + 10, kUploadPartBytes);
    if (got > 0) {
        queue_reliable(client, InnerCommand, part, int(10 + got));
        return;
    }
    up.file.reset();
    // After the last part the closing "namefile" command names the file.
    queue_reliable(client, InnerCommand, up.closing.data(), int(up.closing.size()));
}

void on_send_ready(NetClient& client) { client.upload.allowed = true; }

void on_send_denied(NetClient& client) {
    print_message("Send file denied");
    client.upload.allowed = false;
    client.upload.file.reset();
    client.upload.closing.clear();
}

std::string safe_texture_name(const std::string& name) {
    if (name.empty()) return name;
    // Names starting with '@' are judged by is_plain_data_name alone; any other name is refused if
    // it holds "..", a slash, a backslash or a colon, so "../x" gives "".
    if (name[0] == '@') return is_plain_data_name(name.c_str()) ? name : std::string();
    const bool bad = name.find("..") != std::string::npos || name.find('\\') != std::string::npos ||
                     name.find('/') != std::string::npos || name.find(':') != std::string::npos;
    return bad ? std::string() : name;
}

NetworkRider network_rider_of(const ClientInfo& info) {
    NetworkRider rider;
    rider.bike = info.bike;
    rider.body_texture = safe_texture_name(info.rider_texture);
    rider.bike_texture = safe_texture_name(info.bike_texture);
    rider.wheel_texture = safe_texture_name(info.wheel_texture);
    rider.head_texture = safe_texture_name(info.head_texture);
    rider.number = info.number;
    rider.name = info.name;
    return rider;
}

std::string race_length_text(uint32_t duration, uint32_t laps) {
    char text[64];
    // A zero duration means a race of laps only; for example 3 laps gives "3 laps".
    if (duration < 1) {
        snprintf(text, sizeof text, "%d laps", int(laps));
        return text;
    }
    // Rounded to the nearest minute: 15360 gives 15360 / 128 / 60 = 2.0, plus 0.5, which gives 2
    // minutes.
    const int minutes = int(double(duration) / 128 / 60 + 0.5);
    if (int32_t(laps) < 1)
        snprintf(text, sizeof text, "%d minutes", minutes);
    else
        snprintf(text, sizeof text, "%d minutes + %d laps", minutes, int(laps));
    return text;
}
