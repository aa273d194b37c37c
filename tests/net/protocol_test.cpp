// The datagrams: layouts against hand-written bytes, the login digests against values computed
// with another RIPEMD-160 implementation, and every server message cut short or stuffed with
// absurd numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "net/protocol.h"
#include "net/udp.h"

namespace {

// Writes two lowercase hex digits per byte, high nibble first, so {0x12, 0xAB} becomes "12ab".
std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

TEST(ServerName, HostAndPort) {
    struct Case {
        const char* name;
        const char* host;
        int port;
    };
    // Only digits after the last colon count as a port, as "a:b:123" shows. A missing, empty or
    // non-numeric port leaves the whole text as the host and takes the default, 19800. The case
    // 70000 expects 4464.
    const Case cases[] = {
        {"h:123", "h", 123},          {"h", "h", 19800},
        {"h:abc", "h:abc", 19800},    {"a:b:123", "a:b", 123},
        {"h:70000", "h", 70000 & 0xFFFF},  // only the low 16 bits of a port count
        {"h:", "h:", 19800},          {"10.0.0.1:4000", "10.0.0.1", 4000},
    };
    for (const Case& c : cases) {
        const ServerName got = split_server_name(c.name, kDefaultServerPort);
        EXPECT_EQ(got.host, c.host) << c.name;
        EXPECT_EQ(got.port, c.port) << c.name;
    }
}

TEST(ServerName, ResolvesNumericAddressesAndRefusesUnknownHosts) {
    NetAddress a;
    ASSERT_TRUE(net_resolve(a, "127.0.0.1:4321", kDefaultServerPort));
    // 16 bytes is the length of an IPv4 socket address.
    EXPECT_EQ(a.length, 16u);
    EXPECT_EQ(a.address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.address.sin_port), 4321);
    EXPECT_EQ(ntohl(a.address.sin_addr.s_addr), 0x7F000001u);
    EXPECT_FALSE(net_resolve(a, "no-such-host.invalid", kDefaultServerPort));
    // The failed lookup still left the default port in the record, because the name carried no
    // port of its own.
    EXPECT_EQ(ntohs(a.address.sin_port), kDefaultServerPort);  // the record keeps its port
}

TEST(Udp, EmptySocketGivesNothingAndNoError) {
    int s = net_open();
    ASSERT_NE(s, kNoSocket);
    uint8_t buffer[16];
    // A socket with nothing waiting returns -1 at once and leaves net_error null. This is how
    // callers tell "nothing yet" apart from a failure.
    EXPECT_EQ(net_receive(s, buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(net_error(), nullptr);
    net_close(s);
    // A closed socket fails with a name.
    EXPECT_EQ(net_receive(s, buffer, sizeof buffer, nullptr), -1);
    ASSERT_NE(net_error(), nullptr);
    // The error is reported by the name of its errno value.
    EXPECT_STREQ(net_error(), "EBADF");
}

TEST(Login, DigestsMatchAnIndependentRipemd160) {
    // Expected values from another implementation of RIPEMD-160 over the same bytes.
    const std::string password = "hunter2";
    EXPECT_EQ(password_word(&password, 0x12345678), 0xA1C7E620u);  // D[3] D[2] D[1] D[0] on the wire
    // Without a password the word is 0, whatever the seed.
    EXPECT_EQ(password_word(nullptr, 0x12345678), 0u);
    const uint8_t login_key[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    const Digest160 d = login_digest(0x12345678, 0xCAFEBABE, login_key);
    // The 20-byte digest is compared as 40 hex characters.
    EXPECT_EQ(hex(d.data(), d.size()), "120367da183cb46b8415c2d979b0726ff1a01206");
    EXPECT_EQ(connect_check_word(7, 0xCAFEBABE), 0x81C71020u);
}

TEST(ClientMessages, RoundTripThroughTheServersDecoder) {
    RiderSnapshot state;
    // Filling the snapshot with 1, 2, 3, ... makes any byte that lands out of place show up in the
    // memcmp.
    for (int i = 0; i < kSnapshotBytes; ++i) state.bytes[i] = uint8_t(i + 1);
    Digest160 digest;
    for (int i = 0; i < 20; ++i) digest[size_t(i)] = uint8_t(200 + i);
    ClientMessage m;

    // 60 is the whole rider-states datagram, the same length the Malformed table gives as its
    // fixed part.
    ASSERT_TRUE(decode_client_message(encode_client_states(3, 9, 4, 100, 98, state).bytes, 60, m));
    EXPECT_EQ(m.type, MsgRiderStates);
    EXPECT_EQ(m.slot, 3u);
    EXPECT_EQ(m.key, 9u);
    EXPECT_EQ(m.word, 4u);
    EXPECT_EQ(m.highest_tic, 100u);
    EXPECT_EQ(m.client_tic, 98u);
    EXPECT_EQ(memcmp(m.state.bytes, state.bytes, kSnapshotBytes), 0);

    const Datagram info = encode_client_info(3, 9, 0xAABBCCDD, 7, 11, digest, "bike\n1\nMe");
    // Client info is a fixed header followed by the body text with no terminator: 9 more bytes for
    // "bike\n1\nMe".
    ASSERT_EQ(info.length, kClientInfoHeaderBytes + 9);
    ASSERT_TRUE(decode_client_message(info.bytes, info.length, m));
    EXPECT_EQ(m.password_word, 0xAABBCCDDu);
    EXPECT_EQ(m.login_digest, digest);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.body), size_t(m.body_length)), "bike\n1\nMe");

    // A reliable payload longer than the datagram allows is cut to 480 bytes in all.
    std::vector<uint8_t> big(600, 'x');
    const Datagram r = encode_client_reliable(3, 9, 5, InnerChat, big.data(), int(big.size()));
    EXPECT_EQ(r.length, kMaxReliableBytes);
    ASSERT_TRUE(decode_client_message(r.bytes, r.length, m));
    EXPECT_EQ(m.word, 5u);
    EXPECT_EQ(m.inner, InnerChat);
    // The body is cut to kMaxReliablePayload, and what remains of kMaxReliableBytes is header.
    EXPECT_EQ(m.body_length, kMaxReliablePayload);
}

// Every message of each side, cut at every length: the decoders accept exactly the complete
// fixed part and never read past what they were given (the sanitizers watch the copies).
TEST(Malformed, EveryMessageCutAtEveryLength) {
    RiderSnapshot state;
    Digest160 digest{};
    // Each message is paired with the length of its fixed part. Kick and redirect have short fixed
    // parts, so their texts may be cut away entirely and the message is still accepted.
    const std::vector<std::pair<Datagram, int>> server = {
        {encode_type_only(MsgServerFull), 1},        {encode_connect_accept(1, 2, 6), 13},
        {encode_race_info(1, 2, 3, 4, digest, "t"), 37}, {encode_bike_info(1, 2, "x"), 9},
        {encode_race_join(1, 2, "x"), 9},            {encode_race_clock(1, 2, 3), 13},
        {encode_server_states(1, 2, 3, {StateRecord{}}), 17},
        {encode_race_restart(5), 5},                 {encode_type_only(MsgDisconnect), 1},
        {encode_kick("go"), 1},                      {encode_server_reliable(1, 19, "hi", 2), 6},
        {encode_server_reliable_ack(1), 5},          {encode_redirect(1, "h"), 5},
    };
    for (const auto& [d, fixed] : server) {
        for (int n = 0; n <= d.length; ++n) {
            std::vector<uint8_t> cut(d.bytes, d.bytes + n);  // exactly n bytes on the heap
            ServerMessage m;
            EXPECT_EQ(decode_server_message(cut.data(), n, m), n >= fixed && n > 0)
                << "type " << int(d.bytes[0]) << " cut at " << n;
            if (n >= fixed && n > 0) {
                EXPECT_GE(m.body_length, 0);
                StateRecord r;
                // Reading records out of any accepted message, including ones that are not state
                // messages, must stay in bounds; the results are ignored.
                for (uint32_t i = 0; i < 3; ++i) state_record(m, i, r);
            }
        }
    }
    const std::vector<std::pair<Datagram, int>> client = {
        {encode_connect_request(true, 1, 2), 21},
        {encode_client_info(1, 2, 3, 4, 5, digest, "x"), 41},
        {encode_slot_word(MsgTrackAck, 1, 2, 3), 13}, {encode_bike_ack(1, 2, 3, 4), 17},
        {encode_slot_word(MsgJoinAck, 1, 2, 3), 13},  {encode_client_states(1, 2, 3, 4, 5, state), 60},
        {encode_slot_word(MsgRestartRequest, 1, 2, 1), 13},
        {encode_slot_word(MsgRaceRestart, 1, 2, 3), 13}, {encode_client_disconnect(1, 2), 9},
        {encode_client_reliable(1, 2, 3, 19, "x", 1), 14}, {encode_client_reliable_ack(1, 2, 3), 13},
    };
    for (const auto& [d, fixed] : client) {
        for (int n = 0; n <= d.length; ++n) {
            std::vector<uint8_t> cut(d.bytes, d.bytes + n);
            ClientMessage m;
            EXPECT_EQ(decode_client_message(cut.data(), n, m), n >= fixed)
                << "type " << int(d.bytes[0]) << " cut at " << n;
        }
    }
    ServerMessage m;
    ClientMessage cm;
    // The type byte is one neither decoder knows, so the message is refused even with 20 bytes
    // after it.
    const uint8_t unknown[] = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decode_server_message(unknown, sizeof unknown, m));
    EXPECT_FALSE(decode_client_message(unknown, sizeof unknown, cm));
    // A null buffer is refused even when a length is given.
    EXPECT_FALSE(decode_server_message(nullptr, 5, m));
}

// rider_states records are taken one at a time, each checked against the datagram's length,
// whatever count the header claims.
TEST(Malformed, StateRecordCountsAreNotTrusted) {
    StateRecord record;
    record.slot = 7;
    record.ping = 13;
    record.tic = 400;
    Datagram d = encode_server_states(1, 500, 0, {record, record});
    // A 17-byte header plus 47 bytes for each record.
    ASSERT_EQ(d.length, 17 + 2 * 47);
    for (uint32_t claimed : {0u, 2u, 3u, 160u, 500u, 0x80000000u, 0xFFFFFFFFu}) {
        // The count sits as a 32-bit word at offset 13. It is overwritten with claims ranging from
        // none to far too many.
        put_u32(d.bytes + 13, claimed);
        ServerMessage m;
        ASSERT_TRUE(decode_server_message(d.bytes, d.length, m));
        EXPECT_EQ(m.record_count, claimed);
        StateRecord got;
        // Even with a claim of 0, record 1 is read. The claimed count neither limits nor extends
        // what the length allows.
        EXPECT_TRUE(state_record(m, 1, got));
        EXPECT_EQ(got.slot, 7u);
        EXPECT_EQ(got.ping, 13u);
        EXPECT_EQ(got.tic, 400u);
        EXPECT_FALSE(state_record(m, 2, got));
        EXPECT_FALSE(state_record(m, 0xFFFFFFFFu, got));  // no overflow into a small offset
    }
}

TEST(Malformed, GateTimesReadOnlyWhatArrived) {
    // In this payload the race sits at offset 0, the entry count at offset 4, and the entries
    // follow.
    std::vector<uint8_t> payload = encode_gate_times(4, {GateTime{2, 0, 100}, GateTime{3, 1, 200}});
    for (uint32_t claimed : {2u, 3u, 500u, 0x80000000u}) {
        put_u32(payload.data() + 4, claimed);
        uint32_t race = 0;
        std::vector<GateTime> entries;
        // Whatever count is claimed, exactly the two entries that are present come back.
        ASSERT_TRUE(decode_gate_times(payload.data(), int(payload.size()), &race, entries));
        EXPECT_EQ(race, 4u);
        ASSERT_EQ(entries.size(), 2u) << claimed;
        EXPECT_EQ(entries[1].slot, 3u);
        EXPECT_EQ(entries[1].tic, 200);
    }
    uint32_t race = 0;
    std::vector<GateTime> entries;
    // 7 bytes fall short of the 8 bytes that hold the race and the count, so the payload is
    // refused.
    EXPECT_FALSE(decode_gate_times(payload.data(), 7, &race, entries));
    // A payload cut inside the second entry keeps the first only.
    EXPECT_TRUE(decode_gate_times(payload.data(), int(payload.size()) - 1, &race, entries));
    EXPECT_EQ(entries.size(), 1u);
}

TEST(Texts, StopAtTheDatagramOrAZeroAndLoseControlCharacters) {
    const uint8_t unterminated[] = {'a', 'b', 'c'};
    // A text with no zero byte takes the whole given length.
    EXPECT_EQ(datagram_text(unterminated, 3), "abc");
    const uint8_t inner_zero[] = {'a', 0, 'c'};
    EXPECT_EQ(datagram_text(inner_zero, 3), "a");
    EXPECT_EQ(datagram_text(nullptr, 0), "");
    // The escape and DEL characters are dropped, while the newline is kept.
    EXPECT_EQ(printable_text("a\x1b[31mb\nc\x7f"), "a[31mb\nc");
    // Names also lose '|', carriage return, newline and tab, which are the separators of the
    // client info text.
    EXPECT_EQ(clean_name("a|b\r\nc\td"), "abcd");
}

TEST(ClientInfoText, LongAndShortFormsAndParsing) {
    ClientInfo info{"yz250f(2017)", "rider_red", "bike_blue", "", "helmet_x", "42", "Sam"};
    // The long form joins the bike and four textures with '|', then puts the number and the name
    // on lines of their own. An empty texture leaves "||".
    EXPECT_EQ(format_client_info(info, 982), "yz250f(2017)|rider_red|bike_blue||helmet_x\n42\nSam");
    // Without room for the long form and its terminator, the short one goes.
    const std::string long_form = format_client_info(info, 982);
    // The long form needs its length plus one for the terminator. At exactly its length, the short
    // form of bike, number and name is used.
    EXPECT_EQ(format_client_info(info, int(long_form.size())), "yz250f(2017)\n42\nSam");
    EXPECT_EQ(format_client_info(info, int(long_form.size()) + 1), long_form);

    // The empty fourth field comes back as an empty wheel texture.
    const ClientInfo back = parse_client_info(long_form);
    EXPECT_EQ(back.bike, "yz250f(2017)");
    EXPECT_EQ(back.rider_texture, "rider_red");
    EXPECT_EQ(back.wheel_texture, "");
    EXPECT_EQ(back.head_texture, "helmet_x");
    EXPECT_EQ(back.number, "42");
    EXPECT_EQ(back.name, "Sam");

    // From the server: the number keeps 3 characters, the name ends at a further line, and no
    // field keeps a control character.
    const ClientInfo odd = parse_client_info("b\x01ike|a|b|c|d|e|f\n12345\nNa\tme\nrest");
    EXPECT_EQ(odd.bike, "bike");
    EXPECT_EQ(odd.head_texture, "d");
    EXPECT_EQ(odd.number, "123");
    EXPECT_EQ(odd.name, "Name");
    // A text with neither '|' nor a newline is taken wholly as the bike.
    const ClientInfo bare = parse_client_info("justabike");
    EXPECT_EQ(bare.bike, "justabike");
    EXPECT_EQ(bare.name, "");
}

}  // namespace
