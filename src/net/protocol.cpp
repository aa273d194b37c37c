/*
 * Builds and parses the race-server datagrams. Encoders append fields to a fixed-capacity Datagram
 * through put_byte, put_word and put_data, which drop whatever would overflow. The two decoders
 * walk a received buffer with a bounds-checked Reader whose ok flag decides the result. A decoded
 * message keeps a body pointer into the caller's buffer for its variable tail, so that buffer must
 * outlive the message. The text helpers turn such tails into strings and build or split the client
 * info text. The gate-time helpers pack reliable payloads as plain byte vectors rather than
 * Datagrams.
 */
#include "net/protocol.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

// Once the datagram is full the byte is silently dropped and length stays at kMaxDatagram.
void put_byte(Datagram& d, uint8_t v) {
    if (d.length < kMaxDatagram) d.bytes[d.length++] = v;
}

// The whole word is dropped rather than half-written: with length 1021 nothing is appended, so a
// reader sees a short datagram instead of a torn field.
void put_word(Datagram& d, uint32_t v) {
    if (d.length + 4 > kMaxDatagram) return;
    put_u32(d.bytes + d.length, v);
    d.length += 4;
}

void put_data(Datagram& d, const void* data, int length) {
    // Copies only what still fits, for example 4 of 10 bytes when length is 1020. A negative
    // length becomes 0, so length never decreases.
    int n = std::clamp(length, 0, kMaxDatagram - d.length);
    if (n > 0) memcpy(d.bytes + d.length, data, size_t(n));
    d.length += n;
}

namespace {

// Every datagram begins with its one-byte type, which is why Reader starts reading at offset 1.
Datagram start(NetMessageType type) {
    Datagram d;
    put_byte(d, type);
    return d;
}

// Client messages put slot and key right after the type. The server encoders reuse this overload
// to write any two leading words, such as race and slot.
Datagram start(NetMessageType type, uint32_t slot, uint32_t key) {
    Datagram d = start(type);
    put_word(d, slot);
    put_word(d, key);
    return d;
}

void put_text(Datagram& d, const std::string& text) { put_data(d, text.data(), int(text.size())); }

// Reads words from the front of a datagram; reading past its end fails.
struct Reader {
    const uint8_t* data;
    int length;
    // Starts at 1 because both decoders read the type byte directly from data[0].
    int at = 1;  // after the type
    // Once false it stays false. A failed read returns 0 and leaves at unchanged, so callers can
    // read every field and test ok once at the end.
    bool ok = true;
    uint32_t word() {
        if (at + 4 > length) {
            ok = false;
            return 0;
        }
        uint32_t v = get_u32(data + at);
        at += 4;
        return v;
    }
    uint8_t byte() {
        if (at + 1 > length) {
            ok = false;
            return 0;
        }
        return data[at++];
    }
    // Either copies all n bytes or fails and copies none, leaving out untouched.
    void bytes(void* out, int n) {
        if (at + n > length) {
            ok = false;
            return;
        }
        memcpy(out, data + at, size_t(n));
        at += n;
    }
};

// The body is not copied: it points into the buffer being decoded and runs from the current read
// position to the end of the datagram.
void rest(const Reader& r, const uint8_t** body, int* body_length) {
    *body = r.data + r.at;
    *body_length = r.length - r.at;
}

}  // namespace

// --- Client to server ----------------------------------------------------------------------

uint32_t connect_check_word(uint32_t login_number, uint32_t nonce) {
    // Unsigned arithmetic, so the result wraps modulo 2^32. A login number two above
    // kCheckWordBase with nonce 5 gives 10.
    return (login_number - kCheckWordBase) * nonce;
}

// A null password means no password and gives 0. Otherwise the key is hashed after the password
// bytes, in the byte order put_u32 writes.
uint32_t password_word(const std::string* password, uint32_t key) {
    if (!password) return 0;
    Ripemd160 ctx;
    ripemd160_init(ctx);
    ripemd160_update(ctx, password->data(), password->size());
    uint8_t k[4];
    put_u32(k, key);
    ripemd160_update(ctx, k, 4);
    const Digest160 d = ripemd160_final(ctx);
    // The first four digest bytes are reversed before get_u32 reads them, so the word does not
    // simply equal get_u32 of the digest.
    const uint8_t word[4] = {d[3], d[2], d[1], d[0]};
    return get_u32(word);
}

Digest160 login_digest(uint32_t key, uint32_t nonce, const uint8_t login_key[kLoginKeyBytes]) {
    // 24 bytes are hashed: the key, then the nonce, then the 16-byte login key, in that order.
    uint8_t bytes[8 + kLoginKeyBytes];
    put_u32(bytes, key);
    put_u32(bytes + 4, nonce);
    memcpy(bytes + 8, login_key, kLoginKeyBytes);
    return ripemd160(bytes, sizeof bytes);
}

Datagram encode_connect_request(bool has_password, uint32_t login_number, uint32_t nonce) {
    // Carries no slot or key because none has been assigned yet. It is 21 bytes: the type and five
    // words.
    Datagram d = start(MsgConnectRequest);
    put_word(d, has_password ? 1 : 0);
    put_word(d, login_number);
    put_word(d, kClientProtocolVersion);
    put_word(d, nonce);
    put_word(d, connect_check_word(login_number, nonce));
    return d;
}

Datagram encode_client_info(uint32_t slot, uint32_t key, uint32_t pw, uint32_t login_number,
                            uint32_t nonce, const Digest160& digest, const std::string& text) {
    Datagram d = start(MsgClientInfo, slot, key);
    put_word(d, pw);
    put_word(d, login_number);
    put_word(d, nonce);
    put_data(d, digest.data(), int(digest.size()));
    // The text is capped at kMaxClientInfoText, so the 41-byte fixed part plus 982 text bytes come
    // to kReceiveCapacity.
    put_data(d, text.data(), std::min(int(text.size()), kMaxClientInfoText));
    return d;
}

// The shared layout for any client message with one word after slot and key. encode_bike_ack and
// encode_client_states append further fields to it.
Datagram encode_slot_word(NetMessageType type, uint32_t slot, uint32_t key, uint32_t value) {
    Datagram d = start(type, slot, key);
    put_word(d, value);
    return d;
}

Datagram encode_bike_ack(uint32_t slot, uint32_t key, uint32_t race, uint32_t last_bike_slot) {
    Datagram d = encode_slot_word(MsgBikeAck, slot, key, race);
    put_word(d, last_bike_slot);
    return d;
}

Datagram encode_client_states(uint32_t slot, uint32_t key, uint32_t race, uint32_t highest_tic,
                              uint32_t client_tic, const RiderSnapshot& state) {
    Datagram d = encode_slot_word(MsgRiderStates, slot, key, race);
    put_word(d, highest_tic);
    put_word(d, client_tic);
    // Five words after the type plus the snapshot; with the header's 39-byte state this is the 60
    // bytes of kRiderStatesBytes.
    put_data(d, state.bytes, kSnapshotBytes);
    return d;
}

Datagram encode_client_disconnect(uint32_t slot, uint32_t key) {
    return start(MsgDisconnect, slot, key);
}

Datagram encode_client_reliable(uint32_t slot, uint32_t key, uint32_t sequence, uint8_t inner,
                                const void* payload, int length) {
    Datagram d = encode_slot_word(MsgReliable, slot, key, sequence);
    put_byte(d, inner);
    // The cap of 466 bytes plus the 14-byte header keeps the datagram at no more than
    // kMaxReliableBytes (480).
    put_data(d, payload, std::clamp(length, 0, kMaxReliablePayload));
    return d;
}

Datagram encode_client_reliable_ack(uint32_t slot, uint32_t key, uint32_t sequence) {
    return encode_slot_word(MsgReliableAck, slot, key, sequence);
}

bool decode_client_message(const uint8_t* data, int length, ClientMessage& out) {
    out = ClientMessage{};
    // out is reset first, so a rejected datagram never leaves fields from an earlier decode.
    if (!data || length < 1) return false;
    Reader r{data, length};
    out.type = data[0];
    // connect_request is the one client message without slot and key, so it is handled before the
    // common slot/key read.
    if (out.type == MsgConnectRequest) {
        out.has_password = r.word();
        out.login_number = r.word();
        out.version = r.word();
        out.nonce = r.word();
        out.check = r.word();
        return r.ok;
    }
    out.slot = r.word();
    out.key = r.word();
    switch (out.type) {
        case MsgClientInfo:
            out.password_word = r.word();
            out.login_number = r.word();
            out.nonce = r.word();
            r.bytes(out.login_digest.data(), int(out.login_digest.size()));
            rest(r, &out.body, &out.body_length);
            break;
        case MsgTrackAck:
        case MsgJoinAck:
        case MsgRestartRequest:
        case MsgRaceRestart:
        case MsgReliableAck: out.word = r.word(); break;
        case MsgBikeAck:
            out.word = r.word();
            out.last_bike_slot = r.word();
            break;
        case MsgRiderStates:
            out.word = r.word();
            out.highest_tic = r.word();
            out.client_tic = r.word();
            r.bytes(out.state.bytes, kSnapshotBytes);
            break;
        case MsgDisconnect: break;
        case MsgReliable:
            out.word = r.word();
            out.inner = r.byte();
            rest(r, &out.body, &out.body_length);
            break;
        // An unknown type is rejected even though slot and key were already read into out.
        default: return false;
    }
    return r.ok;
}

// --- Server to client ----------------------------------------------------------------------

Datagram encode_type_only(NetMessageType type) { return start(type); }

Datagram encode_connect_accept(uint32_t slot, uint32_t key, uint32_t version) {
    Datagram d = start(MsgConnectAccept, slot, key);
    put_word(d, version);
    return d;
}

Datagram encode_race_info(uint32_t race, uint32_t duration, uint32_t laps, uint32_t gate_drop,
                          const Digest160& digest, const std::string& track) {
    Datagram d = start(MsgRaceInfo);
    put_word(d, race);
    put_word(d, duration);
    put_word(d, laps);
    put_word(d, gate_drop);
    put_data(d, digest.data(), int(digest.size()));
    put_text(d, track);
    return d;
}

Datagram encode_bike_info(uint32_t race, uint32_t slot, const std::string& text) {
    Datagram d = start(MsgBikeInfo, race, slot);
    put_text(d, text);
    return d;
}

Datagram encode_race_join(uint32_t race, uint32_t gate_position, const std::string& text) {
    Datagram d = start(MsgRaceJoin, race, gate_position);
    put_text(d, text);
    return d;
}

Datagram encode_race_clock(uint32_t race, uint32_t server_tic, uint32_t echoed_tic) {
    Datagram d = start(MsgRaceClock, race, server_tic);
    put_word(d, echoed_tic);
    return d;
}

Datagram encode_server_states(uint32_t race, uint32_t server_tic, uint32_t echoed_tic,
                              const std::vector<StateRecord>& records) {
    // (1023 - 17) / 47 = 21 records fit, giving a datagram of 17 + 21 * 47 = 1004 bytes, below
    // kReceiveCapacity.
    const size_t fit = size_t(kReceiveCapacity - kRiderStatesHeaderBytes) / kStateRecordBytes;
    const size_t count = std::min(records.size(), fit);
    Datagram d = start(MsgRiderStates, race, server_tic);
    put_word(d, echoed_tic);
    // The count written is the number actually encoded, not records.size(), so receivers are never
    // told of records that were cut.
    put_word(d, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t head[8];
        // Slot and ping are written as 16 bits each; larger values in StateRecord do not fit this
        // field.
        put_u16(head, records[i].slot);
        put_u16(head + 2, records[i].ping);
        put_u32(head + 4, records[i].tic);
        put_data(d, head, 8);
        put_data(d, records[i].state.bytes, kSnapshotBytes);
    }
    return d;
}

Datagram encode_race_restart(uint32_t race) {
    Datagram d = start(MsgRaceRestart);
    put_word(d, race);
    return d;
}

Datagram encode_kick(const std::string& text) {
    Datagram d = start(MsgKick);
    put_text(d, text);
    return d;
}

Datagram encode_server_reliable(uint32_t sequence, uint8_t inner, const void* payload,
                                int length) {
    Datagram d = start(MsgReliable);
    put_word(d, sequence);
    put_byte(d, inner);
    // Unlike the client encoder, the payload here is bounded only by put_data's datagram capacity.
    put_data(d, payload, length);
    return d;
}

Datagram encode_server_reliable_ack(uint32_t sequence) {
    Datagram d = start(MsgReliableAck);
    put_word(d, sequence);
    return d;
}

Datagram encode_redirect(uint32_t nonce, const std::string& address) {
    Datagram d = start(MsgRedirect);
    put_word(d, nonce);
    put_text(d, address);
    // A terminating 0 follows the address, so datagram_text on the body stops there.
    put_byte(d, 0);
    return d;
}

bool decode_server_message(const uint8_t* data, int length, ServerMessage& out) {
    out = ServerMessage{};
    if (!data || length < 1) return false;
    Reader r{data, length};
    out.type = data[0];
    // Server messages carry no slot or key, so each case reads its own fields from offset 1.
    switch (out.type) {
        case MsgServerFull:
        case MsgDisconnect: break;
        case MsgConnectAccept:
            out.slot = r.word();
            out.key = r.word();
            out.version = r.word();
            break;
        case MsgRaceInfo:
            out.race = r.word();
            out.duration = r.word();
            out.laps = r.word();
            out.gate_drop = r.word();
            r.bytes(out.digest.data(), int(out.digest.size()));
            rest(r, &out.body, &out.body_length);
            break;
        case MsgBikeInfo:
            out.race = r.word();
            out.described_slot = r.word();
            rest(r, &out.body, &out.body_length);
            break;
        case MsgRaceJoin:
            out.race = r.word();
            out.gate_position = r.word();
            rest(r, &out.body, &out.body_length);
            break;
        case MsgRaceClock:
            out.race = r.word();
            out.server_tic = r.word();
            out.echoed_tic = r.word();
            break;
        case MsgRiderStates:
            out.race = r.word();
            out.server_tic = r.word();
            out.echoed_tic = r.word();
            out.record_count = r.word();
            rest(r, &out.body, &out.body_length);
            break;
        // The word is consumed so that a datagram too short to hold it fails the ok check, but its
        // value is not kept.
        case MsgRestartRequest: r.word(); break;
        case MsgRaceRestart: out.race = r.word(); break;
        case MsgKick: rest(r, &out.body, &out.body_length); break;
        case MsgReliable:
            out.sequence = r.word();
            out.inner = r.byte();
            rest(r, &out.body, &out.body_length);
            break;
        case MsgReliableAck: out.sequence = r.word(); break;
        case MsgRedirect:
            out.nonce = r.word();
            rest(r, &out.body, &out.body_length);
            break;
        default: return false;
    }
    return r.ok;
}

bool state_record(const ServerMessage& message, uint32_t index, StateRecord& out) {
    if (message.type != MsgRiderStates || !message.body) return false;
    // Computed in 64 bits so that an index near 2^32 cannot wrap (index + 1) * 47 into a small
    // value that would pass the length check. Index 0 needs at least 47 body bytes.
    const uint64_t end = (uint64_t(index) + 1) * kStateRecordBytes;
    if (end > uint64_t(message.body_length)) return false;
    const uint8_t* p = message.body + uint64_t(index) * kStateRecordBytes;
    out.slot = get_u16(p);
    out.ping = get_u16(p + 2);
    out.tic = get_u32(p + 4);
    memcpy(out.state.bytes, p + 8, kSnapshotBytes);
    return true;
}

// --- Texts ---------------------------------------------------------------------------------

std::string datagram_text(const uint8_t* body, int length) {
    if (!body || length <= 0) return {};
    // The text ends at the first 0 byte, or at the end of the body when there is none.
    const void* zero = memchr(body, 0, size_t(length));
    const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - body) : size_t(length);
    return std::string(reinterpret_cast<const char*>(body), n);
}

std::string printable_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c == '\n' || (c >= 0x20 && c != 0x7F)) out += char(c);
    return out;
}

std::string clean_name(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7F && c != '|') out += char(c);
    return out;
}

// room counts a terminator byte. A long form that does not fit falls back to the short form
// without the texture fields, which is then cut if it still does not fit.
std::string format_client_info(const ClientInfo& info, int room) {
    std::string text = info.bike + "|" + info.rider_texture + "|" + info.bike_texture + "|" +
                       info.wheel_texture + "|" + info.head_texture + "\n" + info.number + "\n" +
                       info.name;
    if (int(text.size()) + 1 > room) text = info.bike + "\n" + info.number + "\n" + info.name;
    // Returning empty for a room of 0 or less keeps room - 1 from being negative in the resize
    // below.
    if (room <= 0) return {};
    // Example: room 10 with short text "bike\n12\nAl" (10 bytes) needs 11, so the text is cut to 9
    // bytes.
    if (int(text.size()) + 1 > room) text.resize(size_t(room - 1));
    return text;
}

ClientInfo parse_client_info(const std::string& text) {
    ClientInfo info;
    // The first line holds the '|'-separated names, the second the number and the third the name.
    // Missing lines leave those fields empty, and anything after a third line feed is ignored.
    size_t first = text.find('\n');
    std::string names = text.substr(0, first);
    std::string number, name;
    if (first != std::string::npos) {
        size_t second = text.find('\n', first + 1);
        number = text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                    : second - first - 1);
        if (second != std::string::npos) {
            size_t third = text.find('\n', second + 1);
            name = text.substr(second + 1,
                               third == std::string::npos ? std::string::npos : third - second - 1);
        }
    }
    std::string* fields[5] = {&info.bike, &info.rider_texture, &info.bike_texture,
                              &info.wheel_texture, &info.head_texture};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        size_t bar = names.find('|', at);
        *fields[i] = clean_name(names.substr(at, bar == std::string::npos ? std::string::npos
                                                                          : bar - at));
        // Fewer than five bars leave the later fields empty. Text after a fifth bar is never read.
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    // The number is cleaned before the 3-character cut, so removed characters do not use up its
    // length.
    info.number = clean_name(number).substr(0, 3);
    info.name = clean_name(name);
    return info;
}

bool decode_gate_times(const uint8_t* payload, int length, uint32_t* race,
                       std::vector<GateTime>& entries) {
    entries.clear();
    // Fails only when the 8-byte race and count prefix is missing. *race is left unset in that
    // case, and entries is already cleared.
    if (!payload || length < 8) return false;
    *race = get_u32(payload);
    const uint32_t count = get_u32(payload + 4);
    // Entries are 12 bytes each: a 30-byte payload fits (30 - 8) / 12 = 1 entry, whatever the
    // count field claims.
    const uint32_t fit = uint32_t(length - 8) / 12;
    for (uint32_t i = 0; i < count && i < fit; ++i) {
        const uint8_t* p = payload + 8 + size_t(i) * 12;
        entries.push_back(GateTime{get_u32(p), int32_t(get_u32(p + 4)), int32_t(get_u32(p + 8))});
    }
    return true;
}

std::vector<uint8_t> encode_gate_times(uint32_t race, const std::vector<GateTime>& entries) {
    // Takes 8 + 12 bytes per entry; unlike the Datagram encoders, it has no size cap.
    std::vector<uint8_t> out(8 + entries.size() * 12);
    put_u32(out.data(), race);
    put_u32(out.data() + 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* p = out.data() + 8 + i * 12;
        put_u32(p, entries[i].slot);
        put_u32(p + 4, uint32_t(entries[i].index));
        put_u32(p + 8, uint32_t(entries[i].tic));
    }
    return out;
}

std::vector<uint8_t> encode_own_gate_time(uint32_t race, int32_t index, int32_t tic) {
    std::vector<uint8_t> out(12);
    put_u32(out.data(), race);
    // Signed values travel as their 32-bit pattern; decode_own_gate_time casts them back to
    // int32_t.
    put_u32(out.data() + 4, uint32_t(index));
    put_u32(out.data() + 8, uint32_t(tic));
    return out;
}

bool decode_own_gate_time(const uint8_t* payload, int length, uint32_t* race, int32_t* index,
                          int32_t* tic) {
    // Only the first 12 bytes are read; any extra payload bytes are ignored.
    if (!payload || length < 12) return false;
    *race = get_u32(payload);
    *index = int32_t(get_u32(payload + 4));
    *tic = int32_t(get_u32(payload + 8));
    return true;
}
