// What the server does with each datagram a client sends. Clients repeat everything until it is
// answered, so every answer here is idempotent: the same question gets the same answer.
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "bike/bike_def.h"
#include "core/bytes.h"
#include "net/client.h"
#include "race/results.h"
#include "server/server_internal.h"

namespace {

constexpr uint32_t kHeldWindow = 64;  // early reliable arrivals kept per client
constexpr int kMaxChatText = 200;
constexpr double kRestartSpacingSeconds = 10;
constexpr int kMaxRosterRestarts = 8;
constexpr double kRelayPerSecond = 100;
constexpr double kRelayBurst = 200;
constexpr double kChatSpacingSeconds = 1;
constexpr int32_t kJoinQuietTics = 160;  // other riders turn ghost 128 tics after a reset

int slot_of(const Server& s, const ServerClient& c) { return int(&c - s.clients.data()); }

// The client a message claims to come from, when slot, key and address all agree.
ServerClient* sender(Server& s, const ClientMessage& m, const NetAddress& from) {
    if (m.slot >= uint32_t(kNetSlots)) return nullptr;
    ServerClient& c = s.clients[m.slot];
    if (c.stage == ClientStage::Free || c.key != m.key || !same_endpoint(c.address, from))
        return nullptr;
    return &c;
}

bool rides_in_current(const Server& s, const ServerClient& c) {
    const int slot = slot_of(s, c);
    return c.race == s.race_number && c.gate_position != kNoNetSlot &&
           s.race->slots[size_t(slot)].rider && s.race->slots[size_t(slot)].kind == SlotKind::Replay;
}

void send_race_info(Server& s, ServerClient& c, uint32_t race) {
    const RaceState& r = *s.race;
    send_client(s, c, encode_race_info(race, uint32_t(r.race_length_tics), uint32_t(r.extra_laps),
                                       uint32_t(s.gate_drop), s.track.hash, s.options.track));
}

// The bike_info of the next rider after `last` (kNoNetSlot: from the first), or the race_join
// when every other rider has been described.
void send_next_rider(Server& s, ServerClient& c, uint32_t race, uint32_t last) {
    const int own = slot_of(s, c);
    if (race == s.race_number) {
        const int from = last >= uint32_t(kNetSlots) ? 0 : int(last) + 1;
        for (int slot = from; slot < kNetSlots; ++slot) {
            if (slot == own || !s.race->slots[size_t(slot)].rider) continue;
            send_client(s, c, encode_bike_info(race, uint32_t(slot),
                                               format_client_info(rider_info(s, slot), kMaxClientInfoText + 1)));
            return;
        }
    }
    // An old race's handshake ends at once as a spectator; its join_ack brings the restart.
    c.gate_position = race == s.race_number && s.race->slots[size_t(own)].rider &&
                              s.phase == ServerPhase::Warmup
                          ? uint32_t(own)
                          : kNoNetSlot;
    if (c.stage != ClientStage::Joined || c.race != race) c.erosion_sent = false;
    c.stage = ClientStage::Joined;
    c.race = race;
    send_client(s, c, encode_race_join(race, c.gate_position, c.info_text));
}

// --- Uploads -------------------------------------------------------------------------------

void upload_command(Server& s, ServerClient& c, const std::string& text) {
    ServerUpload& u = c.upload;
    auto refuse = [&]() {
        close_upload(u, false);
        queue_command(s, c, "senddenied");
    };
    if (text == "sendfile") {
        close_upload(u, false);
        if (s.options.sandbox.empty()) {
            refuse();
            return;
        }
        u.temp_path = s.options.sandbox + "/.upload-" + std::to_string(slot_of(s, c)) + ".part";
        u.fd = open(u.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (u.fd < 0) {
            u.temp_path.clear();
            refuse();
            return;
        }
        queue_command(s, c, "sendready");
    } else if (text.compare(0, 10, "sendpart -") == 0) {
        if (u.fd < 0) return;
        const int64_t n = int64_t(text.size()) - 10;
        if (u.bytes + n > s.options.upload_limit ||
            write(u.fd, text.data() + 10, size_t(n)) != ssize_t(n)) {
            if (s.log) s.log("Upload refused: over " + std::to_string(s.options.upload_limit) + " bytes or not writable");
            refuse();
            return;
        }
        u.bytes += n;
    } else if (text.compare(0, 9, "namefile ") == 0) {
        if (u.fd < 0) return;
        const std::string name = text.substr(9);
        if (!upload_name_allowed(name)) {
            if (s.log) s.log("Upload refused: a name that may not be used");
            refuse();
            return;
        }
        const bool ok = fsync(u.fd) == 0 && close(u.fd) == 0;
        u.fd = -1;
        const std::string path = s.options.sandbox + "/" + name;
        if (!ok || rename(u.temp_path.c_str(), path.c_str()) != 0) {
            refuse();
            return;
        }
        if (s.log) s.log("Received upload " + name + " (" + std::to_string(u.bytes) + " bytes)");
        u.temp_path.clear();
        u.bytes = 0;
    }
}

// --- The reliable channel ------------------------------------------------------------------

// Whether one more message of this client may go to everyone. A rider makes a few ruts and
// gate crossings a second; far more would only bury the other clients' reliable channels.
bool relay_allowed(Server& s, ServerClient& c) {
    c.relay_tokens = std::min(kRelayBurst, c.relay_tokens + (s.now - c.relay_refilled) * kRelayPerSecond);
    c.relay_refilled = s.now;
    if (c.relay_tokens < 1) {
        ++s.stats.relay_refused;
        return false;
    }
    c.relay_tokens -= 1;
    return true;
}

void handle_inner(Server& s, ServerClient& c, uint8_t inner, const uint8_t* payload, int length) {
    const int slot = slot_of(s, c);
    const bool relayed = inner == InnerChat || inner == InnerGateTimes || inner == InnerDeformation;
    // Dropped here, a message reaches no copy of the race, the sender's included.
    if (relayed && !relay_allowed(s, c)) return;
    switch (inner) {
        case InnerChat: {
            if (s.now - c.last_chat < kChatSpacingSeconds) return;
            c.last_chat = s.now;
            std::string text = printable_text(datagram_text(payload, length));
            std::replace(text.begin(), text.end(), '\n', ' ');
            if (text.empty()) return;
            const std::string line = c.info.name + ": " + text.substr(0, kMaxChatText);
            if (s.log) s.log(line);
            for_joined(s, [&](ServerClient& to) { queue_server_reliable(s, to, InnerChat, line.data(), int(line.size())); });
            return;
        }
        case InnerGateTimes: {
            uint32_t race;
            int32_t index, tic;
            if (!decode_own_gate_time(payload, length, &race, &index, &tic)) return;
            if (race != s.race_number || !rides_in_current(s, c) || s.phase == ServerPhase::Warmup) return;
            if (tic < -1 || tic > s.race->tic + 128 * 60) return;
            if (!apply_relayed_crossing(*s.race, uint32_t(slot), index, tic)) return;
            recompute_results(*s.race);
            const std::vector<uint8_t> out =
                encode_gate_times(race, {GateTime{uint32_t(slot), index, tic}});
            for_current(s, [&](ServerClient& to) {
                if (&to != &c) queue_server_reliable(s, to, InnerGateTimes, out.data(), int(out.size()));
            });
            return;
        }
        case InnerDeformation: {
            const int bytes = length - 4;
            if (bytes < kPacketHeaderBytes || bytes > kMaxPacketBytes) return;
            if (get_u32(payload) != s.race_number || !rides_in_current(s, c)) return;
            // The server's ground takes it in the order everyone is sent it.
            if (decode_erosion_packet(s.track.erosion, payload + 4, bytes, s.track.hf.extent) <= 0) return;
            for_current(s, [&](ServerClient& to) {
                queue_server_reliable(s, to, InnerDeformation, payload, length);
            });
            return;
        }
        case InnerClientInfo: {
            // Taken for the next race: a race under way keeps the looks everyone was told.
            c.info = parse_client_info(datagram_text(payload, length));
            c.info_text = format_client_info(c.info, kMaxClientInfoText + 1);
            return;
        }
        case InnerCommand: upload_command(s, c, std::string(reinterpret_cast<const char*>(payload), size_t(length))); return;
        default: return;
    }
}

void handle_reliable(Server& s, ServerClient& c, const ClientMessage& m) {
    send_client(s, c, encode_server_reliable_ack(m.word));
    const uint32_t ahead = m.word - c.next_in_sequence;  // unsigned: old ones wrap far ahead
    if (ahead >= kHeldWindow) return;
    if (ahead > 0) {
        if (!c.held.count(m.word)) {
            std::vector<uint8_t> held(size_t(m.body_length) + 1, m.inner);
            if (m.body_length > 0) memcpy(held.data() + 1, m.body, size_t(m.body_length));
            c.held.emplace(m.word, std::move(held));
        }
        return;
    }
    ++c.next_in_sequence;
    handle_inner(s, c, m.inner, m.body, m.body_length);
    for (auto it = c.held.find(c.next_in_sequence); it != c.held.end() && c.stage != ClientStage::Free;
         it = c.held.find(c.next_in_sequence)) {
        const std::vector<uint8_t> held = std::move(it->second);
        c.held.erase(it);
        ++c.next_in_sequence;
        handle_inner(s, c, held[0], held.data() + 1, int(held.size()) - 1);
    }
}

// --- Admission -----------------------------------------------------------------------------

void handle_connect(Server& s, const ClientMessage& m, const NetAddress& from) {
    if (m.check != connect_check_word(m.login_number, m.nonce)) return;
    if (m.version != kClientProtocolVersion) {
        send_to(s, from, encode_kick("This server speaks protocol " +
                                     std::to_string(kClientProtocolVersion) + "; please update"));
        return;
    }
    int free_slot = -1;
    for (int slot = 0; slot < kNetSlots; ++slot) {
        ServerClient& c = s.clients[size_t(slot)];
        if (c.stage != ClientStage::Free && same_endpoint(c.address, from)) {
            if (c.nonce == m.nonce) {
                send_client(s, c, encode_connect_accept(uint32_t(slot), c.key, kServerProtocolVersion));
                return;
            }
            free_client(s, slot, false);  // the same program trying afresh
        }
    }
    for (int slot = s.options.bots; slot < s.options.max_riders && free_slot < 0; ++slot)
        if (s.clients[size_t(slot)].stage == ClientStage::Free && !s.race->slots[size_t(slot)].rider)
            free_slot = slot;
    if (free_slot < 0) {
        send_to(s, from, encode_type_only(MsgServerFull));
        return;
    }
    ServerClient& c = s.clients[size_t(free_slot)];
    c = ServerClient{};
    c.stage = ClientStage::Admitted;
    c.address = from;
    c.nonce = m.nonce;
    c.login_number = m.login_number;
    c.last_heard = s.now;
    std::random_device device;
    c.key = device() | 1u;
    if (s.log) s.log("Client admitted to slot " + std::to_string(free_slot));
    send_client(s, c, encode_connect_accept(uint32_t(free_slot), c.key, kServerProtocolVersion));
}

void handle_client_info(Server& s, ServerClient& c, const ClientMessage& m) {
    const int slot = slot_of(s, c);
    if (s.options.password && m.password_word != password_word(&*s.options.password, c.key)) {
        send_client(s, c, encode_kick("Wrong server password"));
        if (s.log) s.log("Client in slot " + std::to_string(slot) + " gave a wrong password");
        free_client(s, slot, false);
        return;
    }
    if (c.stage == ClientStage::Admitted) {
        c.info = parse_client_info(datagram_text(m.body, m.body_length));
        if (c.info.bike.empty()) c.info.bike = "yz250f(2017)";
        if (c.info.name.empty()) c.info.name = "Rider " + std::to_string(slot);
        c.info_text = format_client_info(c.info, kMaxClientInfoText + 1);
        c.has_info = true;
        c.stage = ClientStage::Informed;
        if (s.log) s.log(c.info.name + " joins in slot " + std::to_string(slot));
        // Before the gate drops the field is rebuilt with the newcomer, so the race it is told
        // about is the one it rides in; everyone arriving in one step comes in with one restart,
        // and a stream of newcomers cannot hold the gate up for ever: later ones watch until the
        // next race.
        if (s.phase == ServerPhase::Idle ||
            (s.phase == ServerPhase::Warmup && s.roster_restarts < kMaxRosterRestarts)) {
            s.roster_changed = true;
            c.race = 0;  // told once the restart is made
            return;
        }
    }
    if (c.stage != ClientStage::Informed || (c.race == 0 && s.roster_changed)) return;
    c.race = s.race_number;
    send_race_info(s, c, c.race);
}

void restart_by_request(Server& s, ServerClient& c) {
    static_cast<void>(c);
    if (s.phase == ServerPhase::Idle || s.now - s.race_clock_start < kRestartSpacingSeconds) return;
    if (s.log) s.log("Restart requested");
    start_race(s);
}

}  // namespace

void take_newcomers(Server& s) {
    if (!s.roster_changed) return;
    s.roster_changed = false;
    s.roster_restarts = s.phase == ServerPhase::Warmup ? s.roster_restarts + 1 : 0;
    start_race(s);
    for (ServerClient& c : s.clients)
        if (c.stage == ClientStage::Informed && c.race == 0) {
            c.race = s.race_number;
            send_race_info(s, c, c.race);
        }
}

void handle_datagram(Server& s, const NetAddress& from, const uint8_t* bytes, int length) {
    ClientMessage m;
    if (!decode_client_message(bytes, length, m)) {
        ++s.stats.dropped;
        return;
    }
    if (m.type == MsgConnectRequest) {
        handle_connect(s, m, from);
        return;
    }
    ServerClient* found = sender(s, m, from);
    if (!found) {
        ++s.stats.dropped;
        // A client whose goodbye we answered already asks again: answer again.
        if (m.type == MsgDisconnect) send_to(s, from, encode_type_only(MsgDisconnect));
        return;
    }
    ServerClient& c = *found;
    c.last_heard = s.now;
    const bool current = m.word == s.race_number;
    switch (m.type) {
        case MsgClientInfo: handle_client_info(s, c, m); return;
        case MsgTrackAck:
            if (c.stage >= ClientStage::Informed) send_next_rider(s, c, m.word, kNoNetSlot);
            return;
        case MsgBikeAck:
            if (c.stage >= ClientStage::Informed) send_next_rider(s, c, m.word, m.last_bike_slot);
            return;
        case MsgJoinAck:
        case MsgRiderStates:
            if (c.stage != ClientStage::Joined) return;
            if (!current || c.race != s.race_number) {
                send_client(s, c, encode_race_restart(s.race_number));
                return;
            }
            if (m.type == MsgJoinAck) {
                if (!c.erosion_sent) {
                    // The client has just placed every rider at the gate as it sees the line-up,
                    // which need not be where they are; until its copies of them have faded to
                    // ghosts, a rider pulled to its true place would shove its player about.
                    c.states_from_tic = s.race->tic + kJoinQuietTics;
                    // Ruts count once the client's race is reset; its erosion waits for this.
                    queue_command(s, c, "erode " + std::to_string(s.race_number) + " " +
                                            std::to_string(std::max(s.race->erosion, 0)));
                    c.erosion_sent = true;
                }
                send_client(s, c, encode_race_clock(s.race_number, uint32_t(s.race->tic), 0));
                return;
            }
            c.client_tic = m.client_tic;
            c.highest_tic = m.highest_tic;
            if (rides_in_current(s, c) && (!c.has_state || m.client_tic > c.state_tic) &&
                m.client_tic <= uint32_t(s.race->tic) + 128 * 10) {
                c.has_state = true;
                c.state_tic = m.client_tic;
                c.state = m.state;
                add_state_to_history(*s.race, slot_of(s, c), m.state, int32_t(m.client_tic));
            }
            return;
        case MsgRestartRequest:
            if (c.stage == ClientStage::Joined) restart_by_request(s, c);
            return;
        case MsgRaceRestart:
            // The client took our restart; whatever race it names, it is told that one, and an
            // old one leads through its join back to the current race.
            if (c.stage != ClientStage::Joined && c.stage != ClientStage::Informed) return;
            c.stage = ClientStage::Informed;
            c.race = m.word;
            c.has_state = false;
            send_race_info(s, c, m.word);
            return;
        case MsgDisconnect:
            if (s.log) s.log("Client in slot " + std::to_string(slot_of(s, c)) + " left");
            free_client(s, slot_of(s, c), true);
            return;
        case MsgReliable:
            if (c.stage >= ClientStage::Informed) handle_reliable(s, c, m);
            return;
        case MsgReliableAck:
            std::erase_if(c.out, [&](const ServerClient::Outgoing& o) { return o.sequence == m.word; });
            return;
        default: return;
    }
}

bool upload_name_allowed(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.' || name[0] == '-') return false;
    if (name.find("..") != std::string::npos) return false;
    for (const char ch : name)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 32 || ch == 127) return false;
    return true;
}

std::string server_results_text(const RaceState& race, bool final, long date) {
    if (final) return results_text(race, date);
    // The race did not finish: the running order so far, so nothing of it is lost.
    std::string out = "Provisional|Track=" + (race.track ? race.track->dir : std::string()) +
                      "|Date=" + std::to_string(date) + "\r\n";
    const RunningOrder& order = race.running_order;
    for (int i = 0; i < order.count; ++i) {
        const RunningEntry& e = order.entries[size_t(i)];
        const RaceSlot& rs = race.slots[size_t(e.slot)];
        if (!rs.rider) continue;
        char line[160];
        snprintf(line, sizeof line, "%4d | %4s | %12s | %4d gates\r\n", i + 1,
                 rs.rider->gear_names.number, bike_name(rs.rider->bike), e.position);
        out += line;
    }
    return out;
}
