#pragma once
// The race server protocol: every datagram in both directions, its layout, its encoder and its
// bounded decoder, shared by the client and the server so both ends read one definition.
//
// Every multi-byte integer is 32 bits little-endian unless stated; texts carry no terminator and
// run to the end of the datagram; the first byte is the message type. Client to server (slot =
// the client's slot, key = the connection key, race = the race number):
//   0  connect_request  21  has password, login number, version 35, nonce,
//                           check = (login number - 0x5C3A9E17) * nonce
//   3  client_info    41+t  slot, key, password word, login number, nonce, 20-byte login digest,
//                           the client info text (at most 982 bytes)
//   5  track_ack        13  slot, key, race
//   7  bike_ack         17  slot, key, race, last bike_info slot accepted
//   9  join_ack         13  slot, key, race
//   11 rider_states     60  slot, key, race, highest server tic, client tic, 39-byte state
//   13 restart_request  13  slot, key, 1
//   14 race_restart     13  slot, key, race
//   15 disconnect        9  slot, key
//   17 reliable     14+p<=480  slot, key, sequence, inner type (8 bits), payload
//   18 reliable_ack     13  slot, key, sequence
// Server to client:
//   1  server_full          type only
//   2  connect_accept       slot, key, server version 6
//   4  race_info            race, duration in tics, laps, gate-drop tic, 20-byte track digest,
//                           track name
//   6  bike_info            race, slot described, that rider's client info text
//   8  race_join            race, gate position, the client's own info text
//   10 race_clock           race, server tic, echoed client tic (0 = none)
//   11 rider_states         race, server tic, echoed client tic, record count, 47-byte records:
//                           slot (16 bits), ping (16 bits), tic, 39-byte state
//   13 (no name)            one word; no effect
//   14 race_restart         new race number
//   15 disconnect           type only
//   16 kick                 text
//   17 reliable             sequence, inner type (8 bits), payload
//   18 reliable_ack         sequence
//   25 redirect             nonce, new address terminated by 0
// Reliable inner messages: 3 client_info (text and a 0), 19 chat (text), 21 gate_times (client:
// race, crossing index, tic; server: race, count, count × (slot, index, tic)), 24 command
// (text), 27 deformation (race, then one erosion packet).
#include <cstdint>
#include <string>
#include <vector>

#include "bike/rider_snapshot.h"
#include "core/ripemd160.h"

enum NetMessageType : uint8_t {
    MsgConnectRequest = 0,
    MsgServerFull = 1,
    MsgConnectAccept = 2,
    MsgClientInfo = 3,
    MsgRaceInfo = 4,
    MsgTrackAck = 5,
    MsgBikeInfo = 6,
    MsgBikeAck = 7,
    MsgRaceJoin = 8,
    MsgJoinAck = 9,
    MsgRaceClock = 10,
    MsgRiderStates = 11,
    MsgRestartRequest = 13,  // from the server: an unnamed word with no effect
    MsgRaceRestart = 14,
    MsgDisconnect = 15,
    MsgKick = 16,
    MsgReliable = 17,
    MsgReliableAck = 18,
    MsgRedirect = 25,
};

enum InnerType : uint8_t {
    InnerClientInfo = 3,
    InnerChat = 19,
    InnerGateTimes = 21,
    InnerCommand = 24,
    InnerDeformation = 27,
};

inline constexpr uint32_t kClientProtocolVersion = 35;
inline constexpr uint32_t kServerProtocolVersion = 6;
inline constexpr uint32_t kCheckWordBase = 0x5C3A9E17;
inline constexpr int kReceiveCapacity = 1023;     // a longer datagram is cut here and dropped
inline constexpr int kMaxDatagram = 1024;
inline constexpr int kReliableHeaderBytes = 14;
inline constexpr int kMaxReliableBytes = 480;     // what the client sends
inline constexpr int kMaxReliablePayload = kMaxReliableBytes - kReliableHeaderBytes;
inline constexpr int kReliableNodeBytes = 1024;   // the largest reliable datagram accepted
inline constexpr int kClientInfoHeaderBytes = 41;
inline constexpr int kMaxClientInfoText = 982;
inline constexpr int kRiderStatesBytes = 60;      // client to server
inline constexpr int kRiderStatesHeaderBytes = 17;  // server to client, before the records
inline constexpr int kStateRecordBytes = 47;
inline constexpr int kNoNetSlot = 160;
inline constexpr int kNetSlots = 160;
inline constexpr int kMaxChatBytes = 466;
inline constexpr int kLoginKeyBytes = 16;

// A datagram being built. Writes past the capacity are dropped, never overrun.
struct Datagram {
    uint8_t bytes[kMaxDatagram] = {};
    int length = 0;
};
void put_byte(Datagram& d, uint8_t v);
void put_word(Datagram& d, uint32_t v);
void put_data(Datagram& d, const void* data, int length);

// --- Client to server ----------------------------------------------------------------------

uint32_t connect_check_word(uint32_t login_number, uint32_t nonce);
// 0 without a password; else D[3], D[2], D[1], D[0] of RIPEMD-160(password, key) read as a word.
uint32_t password_word(const std::string* password, uint32_t key);
// RIPEMD-160 of key, nonce and the 16-byte login key.
Digest160 login_digest(uint32_t key, uint32_t nonce, const uint8_t login_key[kLoginKeyBytes]);

Datagram encode_connect_request(bool has_password, uint32_t login_number, uint32_t nonce);
Datagram encode_client_info(uint32_t slot, uint32_t key, uint32_t password_word,
                            uint32_t login_number, uint32_t nonce, const Digest160& login_digest,
                            const std::string& text);
// track_ack, join_ack, restart_request and race_restart: type, slot, key, one word.
Datagram encode_slot_word(NetMessageType type, uint32_t slot, uint32_t key, uint32_t value);
Datagram encode_bike_ack(uint32_t slot, uint32_t key, uint32_t race, uint32_t last_bike_slot);
Datagram encode_client_states(uint32_t slot, uint32_t key, uint32_t race, uint32_t highest_tic,
                              uint32_t client_tic, const RiderSnapshot& state);
Datagram encode_client_disconnect(uint32_t slot, uint32_t key);
// The payload is cut to what fits in kMaxReliableBytes.
Datagram encode_client_reliable(uint32_t slot, uint32_t key, uint32_t sequence, uint8_t inner,
                                const void* payload, int length);
Datagram encode_client_reliable_ack(uint32_t slot, uint32_t key, uint32_t sequence);

struct ClientMessage {
    uint8_t type = 0;
    uint32_t slot = 0, key = 0;
    // connect_request
    uint32_t has_password = 0, login_number = 0, version = 0, nonce = 0, check = 0;
    // client_info
    uint32_t password_word = 0;
    Digest160 login_digest{};
    // the word after slot and key: race (track_ack, bike_ack, join_ack, rider_states,
    // race_restart), the value 1 (restart_request), the sequence (reliable, reliable_ack)
    uint32_t word = 0;
    uint32_t last_bike_slot = 0;         // bike_ack
    uint32_t highest_tic = 0, client_tic = 0;  // rider_states
    RiderSnapshot state;                 // rider_states
    uint8_t inner = 0;                   // reliable
    // client_info text, reliable payload: points into the decoded datagram
    const uint8_t* body = nullptr;
    int body_length = 0;
};
// False for an unknown type or a datagram shorter than its type's fixed part.
bool decode_client_message(const uint8_t* data, int length, ClientMessage& out);

// --- Server to client ----------------------------------------------------------------------

Datagram encode_type_only(NetMessageType type);  // server_full, disconnect
Datagram encode_connect_accept(uint32_t slot, uint32_t key, uint32_t version);
Datagram encode_race_info(uint32_t race, uint32_t duration, uint32_t laps, uint32_t gate_drop,
                          const Digest160& digest, const std::string& track);
Datagram encode_bike_info(uint32_t race, uint32_t slot, const std::string& text);
Datagram encode_race_join(uint32_t race, uint32_t gate_position, const std::string& text);
Datagram encode_race_clock(uint32_t race, uint32_t server_tic, uint32_t echoed_tic);
struct StateRecord {
    uint32_t slot = 0;  // 16 bits on the wire
    uint32_t ping = 0;  // 16 bits on the wire
    uint32_t tic = 0;
    RiderSnapshot state;
};
// The records that fit in one datagram; the count says how many went in.
Datagram encode_server_states(uint32_t race, uint32_t server_tic, uint32_t echoed_tic,
                              const std::vector<StateRecord>& records);
Datagram encode_race_restart(uint32_t race);
Datagram encode_kick(const std::string& text);
Datagram encode_server_reliable(uint32_t sequence, uint8_t inner, const void* payload, int length);
Datagram encode_server_reliable_ack(uint32_t sequence);
Datagram encode_redirect(uint32_t nonce, const std::string& address);

struct ServerMessage {
    uint8_t type = 0;
    uint32_t slot = 0, key = 0, version = 0;        // connect_accept
    uint32_t race = 0;  // race_info, bike_info, race_join, race_clock, rider_states, race_restart
    uint32_t duration = 0, laps = 0, gate_drop = 0;  // race_info
    Digest160 digest{};                               // race_info
    uint32_t described_slot = 0;                      // bike_info
    uint32_t gate_position = 0;                       // race_join
    uint32_t server_tic = 0, echoed_tic = 0;          // race_clock, rider_states
    uint32_t record_count = 0;                        // rider_states, as sent (not trusted)
    uint32_t sequence = 0;                            // reliable, reliable_ack
    uint8_t inner = 0;                                // reliable
    uint32_t nonce = 0;                               // redirect
    // The variable part: a text, the reliable payload or the state records.
    const uint8_t* body = nullptr;
    int body_length = 0;
};
bool decode_server_message(const uint8_t* data, int length, ServerMessage& out);
// Record `index` of a rider_states message; false when it would end beyond the datagram.
bool state_record(const ServerMessage& message, uint32_t index, StateRecord& out);

// --- Texts ---------------------------------------------------------------------------------

// A text that ran to the end of a datagram, cut at the first 0 byte.
std::string datagram_text(const uint8_t* body, int length);
// What a player may be shown of a server's text: control characters other than line feeds
// are taken out.
std::string printable_text(const std::string& text);
// A name or number from the server: '|', line breaks and control characters taken out.
std::string clean_name(const std::string& text);

// The client info text: the bike, the four texture names (empty: none chosen), the number plate
// and the rider's name.
struct ClientInfo {
    std::string bike, rider_texture, bike_texture, wheel_texture, head_texture;
    std::string number, name;
};
// "%s|%s|%s|%s|%s\n%s\n%s", or "%s\n%s\n%s" (bike, number, name) when the long form and its
// terminator do not fit `room`; still cut to `room` - 1 bytes at worst.
std::string format_client_info(const ClientInfo& info, int room);
// Splits a received text; names and number are cleaned, the number kept to 3 characters.
ClientInfo parse_client_info(const std::string& text);

// gate_times from the server: race and entries of (slot, crossing index, tic). Entries that do
// not fit in the payload are not read, whatever the count says.
struct GateTime {
    uint32_t slot = 0;
    int32_t index = 0;
    int32_t tic = 0;
};
bool decode_gate_times(const uint8_t* payload, int length, uint32_t* race,
                       std::vector<GateTime>& entries);
std::vector<uint8_t> encode_gate_times(uint32_t race, const std::vector<GateTime>& entries);
// The client's own gate crossing: race, crossing index, tic.
std::vector<uint8_t> encode_own_gate_time(uint32_t race, int32_t index, int32_t tic);
// False when the payload is shorter than its 12 bytes.
bool decode_own_gate_time(const uint8_t* payload, int length, uint32_t* race, int32_t* index,
                          int32_t* tic);
