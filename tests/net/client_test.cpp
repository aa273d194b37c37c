// The client against a scripted server on 127.0.0.1: the handshake byte for byte, the clock and
// ping, the reliable channel's order, deformation that counts only when the server echoes it,
// uploads, leaving, and a table of malformed messages after which play goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/bytes.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "net/client.h"
#include "race/race_state.h"
#include "track/track.h"
#include "../track/track_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A UDP socket on 127.0.0.1 that plays the server's part.
struct FakeServer {
    // Stays -1 until the constructor opens the socket. The destructor closes whatever is stored
    // here.
    int fd = -1;
    // The loopback address the socket is bound to. Its port is read back with getsockname after
    // bind, so name() reports the real port.
    NetAddress address;
    // Source address of the last datagram take() received. Replies go there, so the fake server
    // answers whoever spoke last.
    NetAddress client;
    bool client_known = false;

    FakeServer() {
        fd = net_open();
        // 16 bytes, the size of an IPv4 sockaddr_in.
        address.length = 16;
        address.address.sin_family = AF_INET;
        address.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<const sockaddr*>(&address.address), sizeof(sockaddr_in));
        socklen_t length = sizeof(sockaddr_in);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address.address), &length);
    }
    ~FakeServer() { net_close(fd); }
    std::string name() const { return "127.0.0.1:" + std::to_string(ntohs(address.address.sin_port)); }

    // Reads until net_receive returns a negative count, gathering the waiting datagrams in arrival
    // order. Each sender is remembered as the client to answer.
    std::vector<Bytes> take() {
        std::vector<Bytes> got;
        uint8_t buffer[2048];
        NetAddress from;
        int n;
        while ((n = net_receive(fd, buffer, sizeof buffer, &from)) >= 0) {
            client = from;
            client_known = true;
            got.emplace_back(buffer, buffer + n);
        }
        return got;
    }
    // Only the first length bytes of the datagram's buffer are sent.
    void send(const Datagram& d) { send_bytes(Bytes(d.bytes, d.bytes + d.length)); }
    void send_bytes(const Bytes& b) {
        // ASSERT_TRUE here fails the test if the server tries to reply before the client has sent
        // it anything.
        ASSERT_TRUE(client_known);
        net_send(fd, b.data(), int(b.size()), client);
    }
    // Wraps an inner message type and its payload in a server reliable datagram carrying the given
    // sequence number.
    void send_reliable(uint32_t sequence, uint8_t inner, const Bytes& payload) {
        send(encode_server_reliable(sequence, inner, payload.data(), int(payload.size())));
    }
};

// Four bytes as put_u32 lays them out. The tests use it to build expected messages field by field.
Bytes le(uint32_t v) {
    uint8_t b[4];
    put_u32(b, v);
    return Bytes(b, b + 4);
}

// Joins the parts in order. A part such as {3} is the single leading type byte of a message.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The slot and key that the fake server assigns in its accept. Every later client message must
// carry both.
constexpr uint32_t kSlot = 2;
constexpr uint32_t kKey = 0x12345678;
constexpr uint32_t kRace = 4;
// Slot of the one other rider, as announced by bike_info during join().
constexpr uint32_t kRemote = 5;

// Each test gets a fresh client, a race on the test track, and a fake server whose port the client
// is pointed at.
class NetClientTest : public TrackData {
protected:
    void SetUp() override {
        TrackData::SetUp();
        race->track = &track;
        // A non-zero track hash. race_info must carry this same digest, or the client reports a
        // modified track when it joins.
        for (int i = 0; i < 20; ++i) digest[size_t(i)] = uint8_t(i * 7);
        track.hash = digest;
        track.hf.extent = 512.0f;
        // Only "rabbithill" counts as installed, so race_info naming any other track makes the
        // client leave.
        client.services.track_installed = [](const std::string& t) { return t == "rabbithill"; };
        // Every race start the client asks for is recorded and reported as started. The tests
        // count these requests.
        client.services.start_race = [this](const RaceReset& request) {
            resets.push_back(request);
            return true;
        };
        // The handshake sends these fields as "yz250f(2017)|rider_red|||\n7\nSam": the first five
        // joined by '|', then the number and the name on separate lines.
        client.player = ClientInfo{"yz250f(2017)", "rider_red", "", "", "", "7", "Sam"};
        set_connect_address(client, server.name());
    }
    void TearDown() override {
        // The slots point at riders owned by this fixture, so the pointers are cleared before
        // TrackData tears the race down.
        for (RaceSlot& s : race->slots) s.rider = nullptr;  // the test's own riders
        TrackData::TearDown();
    }

    // Advances the fake clock and runs one network step. The default of 1/128 s matches the one
    // tic per step seen in the clock test.
    void step(double seconds = 1.0 / 128) {
        now += seconds;
        network_step(client, *race, now);
    }
    // Steps until the client has had time to answer, and returns what reached the server.
    std::vector<Bytes> exchange(double seconds = 1.0 / 128) {
        // One step gives the client time to read what the server sent and to reply.
        step(seconds);
        return server.take();
    }
    // Keeps the datagrams whose first byte, the message type, equals type. Empty datagrams are
    // skipped.
    std::vector<Bytes> only_type(const std::vector<Bytes>& got, uint8_t type) {
        std::vector<Bytes> out;
        for (const Bytes& b : got)
            if (!b.empty() && b[0] == type) out.push_back(b);
        return out;
    }

    // The handshake up to racing, with one other rider in slot 5.
    void join(uint32_t gate_position = 0) {
        // Each server message is followed by a step so that the client can act on it, in the order
        // accept, race info, bike info, race join, clock.
        exchange();
        server.send(encode_connect_accept(kSlot, kKey, 6));
        exchange();
        server.send(encode_race_info(kRace, 0, 3, 1800, digest, "rabbithill"));
        exchange();
        server.send(encode_bike_info(kRace, kRemote, "cr125|||| \n12\nRemote"));
        exchange();
        server.send(encode_race_join(kRace, gate_position, "yz250f(2017)\n7\nSam"));
        exchange();
        // The remote slot becomes a replay slot holding the fixture's rider before the clock
        // arrives. This gives incoming states for slot 5 a history to land in.
        race->slots[kRemote].rider = &remote;
        race->slots[kRemote].kind = SlotKind::Replay;
        server.send(encode_race_clock(kRace, 1000, 0));
        exchange();
        ASSERT_EQ(client.state, ConnectionState::Racing);
    }

    FakeServer server;
    NetClient client;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    Track track;
    Rider remote;
    Digest160 digest{};
    std::vector<RaceReset> resets;
    double now = 10.0;
};

TEST_F(NetClientTest, HandshakeGoldenBytes) {
    client.password = "hunter2";
    client.login_number = 7;
    memcpy(client.login_key.data(), "0123456789abcdef", 16);

    // The first step sends the contact message: type 0, the words 1, the login number 7, 35, the
    // nonce, and a check word. The check word is (7 - 0x5C3A9E17) * nonce in wrapping 32-bit
    // arithmetic.
    std::vector<Bytes> got = exchange();
    ASSERT_EQ(got.size(), 1u);
    const uint32_t nonce = client.nonce;
    EXPECT_EQ(got[0], cat({{0}, le(1), le(7), le(35), le(nonce), le((7 - 0x5C3A9E17u) * nonce)}));

    // The login digest below was computed with another RIPEMD-160 for this nonce.
    client.nonce = 0xCAFEBABE;
    // The client answers the accept with the client info message.
    server.send(encode_connect_accept(kSlot, kKey, 6));
    got = exchange();
    ASSERT_EQ(got.size(), 1u);
    const Bytes info = text("yz250f(2017)|rider_red|||\n7\nSam");
    // Twenty bytes, the size of a RIPEMD-160 digest.
    const Bytes login = {0x12, 0x03, 0x67, 0xda, 0x18, 0x3c, 0xb4, 0x6b, 0x84, 0x15,
                         0xc2, 0xd9, 0x79, 0xb0, 0x72, 0x6f, 0xf1, 0xa0, 0x12, 0x06};
    // Type 3, the assigned slot and key, four fixed bytes, the login number, the nonce, the login
    // digest and the player info text, in that order.
    EXPECT_EQ(got[0], cat({{3}, le(kSlot), le(kKey), {0x20, 0xe6, 0xc7, 0xa1}, le(7),
                           le(0xCAFEBABE), login, info}));
    // Nothing more until a second has passed; then the same again.
    EXPECT_TRUE(exchange(0.5).empty());
    // 1/128 + 0.5 + 0.6 s has now passed since the first send, which crosses one second, so
    // exactly one resend appears.
    EXPECT_EQ(exchange(0.6).size(), 1u);

    server.send(encode_race_info(kRace, 0, 3, 1800, digest, "rabbithill"));
    got = exchange();
    ASSERT_EQ(got.size(), 1u);
    // The track acknowledgment, type 5, echoes the race number.
    EXPECT_EQ(got[0], cat({{5}, le(kSlot), le(kKey), le(kRace)}));

    server.send(encode_bike_info(kRace, kRemote, "cr125||||\n12\nRemote"));
    got = exchange();
    ASSERT_EQ(got.size(), 1u);
    // The bike acknowledgment, type 7, also names the slot that was announced.
    EXPECT_EQ(got[0], cat({{7}, le(kSlot), le(kKey), le(kRace), le(kRemote)}));

    server.send(encode_race_join(kRace, 0, "yz250f(2017)\n7\nSam"));
    got = exchange();
    ASSERT_EQ(got.size(), 1u);
    // The race join is acknowledged with type 9 and starts the race once. The laps (3) and the
    // start tic (1800) come from the race info sent earlier.
    EXPECT_EQ(got[0], cat({{9}, le(kSlot), le(kKey), le(kRace)}));
    ASSERT_EQ(resets.size(), 1u);
    ASSERT_TRUE(resets[0].network);
    EXPECT_EQ(resets[0].network->line_up[kSlot], LineUpPlayer);
    EXPECT_EQ(resets[0].network->line_up[kRemote], LineUpRemote);
    EXPECT_EQ(resets[0].network->riders[kRemote].bike, "cr125");
    EXPECT_EQ(resets[0].network->riders[kRemote].name, "Remote");
    EXPECT_EQ(resets[0].network->start_tic, 1800);
    EXPECT_EQ(resets[0].laps, 3);

    // The first clock message finishes the handshake and marks the race as online from our slot
    // and gate position.
    server.send(encode_race_clock(kRace, 1000, 0));
    step();
    EXPECT_EQ(client.state, ConnectionState::Racing);
    EXPECT_TRUE(race->online.connected);
    EXPECT_EQ(race->online.client_slot, int(kSlot));
    EXPECT_EQ(race->online.gate_position, 0);

    // Each expected line must appear somewhere among the shown messages. Their order is not
    // checked.
    const std::vector<std::string> shown = take_messages();
    for (const char* line : {"Contacting server", "Sending client info", "Sending track acknowledgment",
                             "Sending bike acknowledgment 5", "3 laps"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
}

TEST_F(NetClientTest, ClockSetsTheTicAndEchoesGiveThePing) {
    join();
    EXPECT_EQ(race->tic, 1000);  // the first clock message sets the tic
    EXPECT_EQ(client.highest_server_tic, 1000u);
    step();
    EXPECT_EQ(client.server_tic_estimate, 1001u);  // one more per step
    // The expected ping of 13 is the local tic 1013 minus the 1000 that the server echoes back.
    race->tic = 1013;
    server.send(encode_race_clock(kRace, 1010, 1000));
    step();
    EXPECT_EQ(race->tic, 1013);  // only the first clock moves it
    EXPECT_EQ(client.slots[kSlot].ping, 13u);
    EXPECT_EQ(client_ping_tics(client), 13u);  // the HUD shows it as "Ping - 101ms"
    // An older server tic never sets the estimate back.
    server.send(encode_race_clock(kRace, 900, 0));
    // 900 is below the highest tic seen so far, 1010, so the highest stays where it was.
    step();
    EXPECT_EQ(client.highest_server_tic, 1010u);
}

TEST_F(NetClientTest, RiderStatesGoIntoTheHistoriesOfRemoteRidersOnly) {
    join();
    // The local tic at arrival. last_received takes this value, not the server's tic.
    race->tic = 1002;
    // Each record carries ping 9 and a marker byte in its state, so the test can tell which record
    // ended up where.
    auto record = [](uint32_t slot, uint32_t tic, uint8_t mark) {
        StateRecord r;
        r.slot = slot;
        r.ping = 9;
        r.tic = tic;
        r.state.bytes[0] = mark;
        return r;
    };
    // The records are: two for the remote rider, one for our own slot (not taken), one for slot 7
    // (no rider there), 980 (older than 990, already applied), and 994 (newest).
    server.send(encode_server_states(kRace, 1001, 0,
                                     {record(kRemote, 990, 1), record(kSlot, 991, 2),
                                      record(7, 992, 3), record(kRemote, 980, 4),
                                      record(kRemote, 994, 5)}));
    step();
    const StateHistory& h = race->slots[kRemote].history;
    EXPECT_EQ(history_entry(h, h.head).tic, 994);
    EXPECT_EQ(history_entry(h, h.head).snapshot.bytes[0], 5);
    EXPECT_EQ(history_entry(h, h.head - 1).tic, 990);  // 980 was older than the last applied
    EXPECT_EQ(history_entry(h, h.head - 2).tic, -1);
    EXPECT_EQ(client.slots[kRemote].ping, 9u);
    EXPECT_EQ(race->slots[kRemote].last_received, 1002u);
    EXPECT_EQ(history_entry(race->slots[kSlot].history, race->slots[kSlot].history.head).tic, -1);

    // A count that runs past the datagram: the message says so, no tic is taken.
    Datagram d = encode_server_states(kRace, 1500, 0, {record(kRemote, 1100, 6)});
    // Byte 13 follows the type byte and the race, tic and echo words, and holds the record count.
    // Setting it to 2 with one record present makes the count run past the datagram.
    put_u32(d.bytes + 13, 2);
    // Clears earlier messages so that only this packet's message is looked for.
    take_messages();
    server.send(d);
    step();
    // The whole message is rejected: its tic 1500 does not raise the highest tic.
    EXPECT_EQ(client.highest_server_tic, 1001u);
    const std::vector<std::string> shown = take_messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "State packet too small"), shown.end());
}

TEST_F(NetClientTest, ReliableArrivingTwoZeroOneOneIsHandledInOrderOnce) {
    join();
    take_messages();
    server.send_reliable(2, InnerChat, text("two"));
    server.send_reliable(0, InnerChat, text("zero"));
    server.send_reliable(1, InnerChat, text("one"));
    server.send_reliable(1, InnerChat, text("one"));
    // Every arrival, including the duplicate, is acknowledged right away and in arrival order.
    // Each acknowledgment is type 18 with the slot, key and sequence.
    std::vector<Bytes> acks = only_type(exchange(), MsgReliableAck);
    ASSERT_EQ(acks.size(), 4u);
    const uint32_t expected[] = {2, 0, 1, 1};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(acks[i], cat({{18}, le(kSlot), le(kKey), le(expected[i])}));
    // Chats are handed on in sequence order, and the duplicate of 1 is handed on only once.
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"zero", "one", "two"}));
    // A late copy of an already handled sequence is acknowledged again but not shown.
    server.send_reliable(0, InnerChat, text("zero"));
    EXPECT_EQ(only_type(exchange(), MsgReliableAck).size(), 1u);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(NetClientTest, OutgoingReliableIsStopAndWaitWithResends) {
    join();
    ASSERT_TRUE(send_chat(client, "hello"));
    ASSERT_TRUE(send_chat(client, "third"));
    // Two chats are queued, but only the first goes out: type 17, slot, key, sequence 0, inner
    // type 19 and the text.
    std::vector<Bytes> sent = only_type(exchange(), MsgReliable);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], cat({{17}, le(kSlot), le(kKey), le(0), {19}, text("hello")}));
    // 0.3 s after the send, nothing is repeated. Another 0.3 s later, 0.6 s in total, the same
    // bytes go again.
    EXPECT_TRUE(only_type(exchange(0.3), MsgReliable).empty());
    EXPECT_EQ(only_type(exchange(0.3), MsgReliable), sent);  // resent after 0.5 s
    server.send(encode_server_reliable_ack(0));
    EXPECT_TRUE(only_type(exchange(), MsgReliable).empty());  // the next goes a step later
    sent = only_type(exchange(), MsgReliable);
    ASSERT_EQ(sent.size(), 1u);
    // The sequence word sits at offset 9, after the type, slot and key. The text starts at offset
    // 14, after the sequence and the inner type byte.
    EXPECT_EQ(get_u32(sent[0].data() + 9), 1u);
    EXPECT_EQ(Bytes(sent[0].begin() + 14, sent[0].end()), text("third"));
}

TEST_F(NetClientTest, OwnDeformationCountsOnlyWhenEchoedAndIsRecorded) {
    join();
    const std::string demo = dir / "echo.qxdemo";
    // Opens a demo recording so that the test can later check which deformations were written into
    // it.
    race->demo.recording.writer.file.reset(stream_open(demo.c_str(), "wb"));
    ASSERT_TRUE(race->demo.recording.writer.file);

    ErosionPacket packet;
    packet.length = kPacketHeaderBytes + kPacketPointBytes;  // two points
    memset(packet.bytes, 0x80, sizeof packet.bytes);
    packet.bytes[0] = 1;
    post_erosion_packet(race->events, int(kSlot), race->tic, packet);
    // The remote slot's packet is not sent: only the one posted for our own slot goes out.
    post_erosion_packet(race->events, int(kRemote), race->tic, packet);  // not ours to send
    send_race_events(client, *race);
    std::vector<Bytes> sent = only_type(exchange(), MsgReliable);
    ASSERT_EQ(sent.size(), 1u);
    // A deformation payload is the race number followed by the packet bytes, sent with inner type
    // 27.
    const Bytes payload = cat({le(kRace), Bytes(packet.bytes, packet.bytes + packet.length)});
    EXPECT_EQ(sent[0], cat({{17}, le(kSlot), le(kKey), le(0), {27}, payload}));
    EXPECT_EQ(track.erosion.count, 0);  // not applied on our own say-so

    server.send_reliable(0, InnerDeformation, payload);
    step();
    // The server's echo applies the packet. The erosion count goes from 0 to 2.
    EXPECT_EQ(track.erosion.count, 2);
    server.send_reliable(0, InnerDeformation, payload);  // a resend is not applied twice
    step();
    EXPECT_EQ(track.erosion.count, 2);
    // Another race's deformation is recorded but not applied.
    server.send_reliable(1, InnerDeformation, cat({le(kRace + 1), Bytes(payload.begin() + 4, payload.end())}));
    // The client still acknowledges and records this one, even though its race differs.
    step();
    EXPECT_EQ(track.erosion.count, 2);

    // Resetting the file pointer closes the file, so everything written is on disk before it is
    // read back.
    race->demo.recording.writer.file.reset();
    const std::string bytes = read_text_file(demo);
    int blocks = 0;
    // Each block has a 9-byte header with a length word at offset 0 and the value 5 at offset 8.
    // From the second block on, the stored length word is XORed with the packet length. Two
    // blocks, the echoed packet and the other race's, show that the duplicate was not recorded.
    for (size_t at = 0; at + 9 <= bytes.size();) {
        const uint32_t length = get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + at) ^
                                (blocks ? uint32_t(packet.length) : 0u);
        EXPECT_EQ(uint8_t(bytes[at + 8]), 5);
        EXPECT_EQ(bytes.substr(at + 9, length),
                  std::string(reinterpret_cast<const char*>(packet.bytes), size_t(packet.length)));
        at += 9 + length;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2);
}

TEST_F(NetClientTest, UploadGoesInPartsAQuarterSecondApart) {
    join();
    std::string data(600, '\0');
    // 600 bytes in a pattern (i * 31), so that reordered or misplaced parts would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31);
    const std::string path = home_path("@outgoing/lap.bin");
    make_parent_directories(path);
    write_text_file(path, data);

    // The leading space separates the file name from the command word that precedes it on a
    // command line.
    send_file(client, " lap.bin");
    std::vector<Bytes> sent = only_type(exchange(), MsgReliable);
    ASSERT_EQ(sent.size(), 1u);
    // Offset 13 skips the type, slot, key and sequence. What follows is inner type 24 with the
    // "sendfile" command.
    EXPECT_EQ(Bytes(sent[0].begin() + 13, sent[0].end()), cat({{24}, text("sendfile")}));
    server.send(encode_server_reliable_ack(0));
    server.send_reliable(0, InnerCommand, text("  sendready"));  // not exact: ignored
    server.send_reliable(1, InnerCommand, text("sendready"));
    const double ready = now;

    // The server acknowledges everything at once; each part goes out the step after it is queued.
    std::vector<std::pair<double, Bytes>> parts;
    // Every part is acknowledged as soon as it is seen, so only the quarter-second pacing sets
    // when the next part goes.
    while (now < ready + 2.0) {
        for (const Bytes& b : only_type(exchange(), MsgReliable)) {
            parts.emplace_back(now, Bytes(b.begin() + 14, b.end()));
            server.send(encode_server_reliable_ack(get_u32(b.data() + 9)));
        }
    }
    ASSERT_EQ(parts.size(), 4u);
    std::string received;
    // 600 bytes split as 256 + 256 + 88. Each part also carries the 10-byte prefix "sendpart -".
    const size_t sizes[] = {256, 256, 88};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].second.size(), 10 + sizes[i]);
        EXPECT_EQ(std::string(parts[i].second.begin(), parts[i].second.begin() + 10), "sendpart -");
        received.append(parts[i].second.begin() + 10, parts[i].second.end());
        if (i > 0) {
            EXPECT_NEAR(parts[i].first - parts[i - 1].first, 0.25, 1.5 / 128);
        }
    }
    EXPECT_EQ(received, data);
    // After the last data part, "namefile" gives the name without its leading space.
    EXPECT_EQ(parts[3].second, text("namefile lap.bin"));
    EXPECT_NEAR(parts[3].first - parts[2].first, 0.25, 1.5 / 128);
}

TEST_F(NetClientTest, UploadNamesAreCheckedAndOnlyHomeFilesSent) {
    join();
    make_parent_directories(home_path("@outgoing/folder.x/"));
    put_data_file("outgoing/data.bin", "in the data root, not the home");
    struct Case {
        const char* line;
        const char* message;
    };
    // The first five are rejected for their characters. The last three pass that check but fail to
    // open: a folder, a file that exists only in the data root, and a file that does not exist at
    // all.
    const Case cases[] = {
        {"", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {" .", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {" ..", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {" ../config", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {" a-b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {" folder.x", "Can't open file"},
        {" data.bin", "Can't open file"},
        {" missing", "Can't open file"},
    };
    for (const Case& c : cases) {
        take_messages();
        send_file(client, c.line);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message}) << c.line;
        // No case leaves an upload file open.
        EXPECT_FALSE(client.upload.file);
    }
    EXPECT_TRUE(only_type(exchange(), MsgReliable).empty());
}

TEST_F(NetClientTest, LeavingADeadServerClosesAfterAFewTries) {
    join();
    request_leave(client);
    int disconnects = 0;
    // Ten seconds of steps at most, stopping as soon as the client reports it is disconnected.
    for (int i = 0; i < 10 * 128 && net_connected(client); ++i)
        disconnects += int(only_type(exchange(), MsgDisconnect).size());
    EXPECT_FALSE(net_connected(client));
    EXPECT_EQ(disconnects, kLeaveTries);
    // Leaving also clears the address, so the client does not contact the server again.
    EXPECT_FALSE(client.connect_address);
    EXPECT_FALSE(race->online.connected);
}

TEST_F(NetClientTest, DatagramsFromElsewhereAreDropped) {
    exchange();
    FakeServer stranger;
    // The stranger uses its own port but sends to the client's address. The client must ignore it,
    // because it does not come from the server it contacted.
    stranger.client = server.client;
    stranger.client_known = true;
    stranger.send(encode_connect_accept(kSlot, kKey, 6));
    step();
    EXPECT_EQ(client.state, ConnectionState::Contacting);
    server.send(encode_connect_accept(kSlot, kKey, 6));
    step();
    EXPECT_EQ(client.state, ConnectionState::SendingInfo);
}

// Messages that are damaged, absurd or out of place: nothing breaks, nothing is opened outside
// the data roots and the home, and the race goes on afterwards.
TEST_F(NetClientTest, MalformedMessagesLeavePlayGoingOn) {
    join();
    // Out-of-range values for slots, races, tics, counts and sequences, including the sign bit and
    // all ones.
    const uint32_t absurd[] = {160, 500, 0x80000000u, 0xFFFFFFFFu};
    std::vector<Bytes> table;
    auto add = [&](const Datagram& d) { table.emplace_back(d.bytes, d.bytes + d.length); };
    Digest160 other{};
    for (uint32_t n : absurd) {
        add(encode_connect_accept(n, n, 6));
        add(encode_race_info(n, n, n, n, other, "rabbithill"));
        // Texture fields with parent steps, an absolute path and a backslash, sent with each
        // absurd slot number.
        add(encode_bike_info(kRace, n, "x|@../../x|/etc/passwd|a\\b|c\n1\nn"));
        add(encode_race_join(n, n, "x"));
        add(encode_race_clock(kRace, n, n));
        // A restart for a race below the current one.
        add(encode_race_restart(kRace - 1));
        add(encode_redirect(n, "10.0.0.1"));
        StateRecord r;
        // Slot numbers are limited to 16 bits to fit the record.
        r.slot = n & 0xFFFF;
        r.tic = n;
        add(encode_server_states(kRace, 1001, n, {r}));
        Datagram lying = encode_server_states(kRace, 1001, 0, {r});
        put_u32(lying.bytes + 13, n);
        add(lying);
        add(encode_server_reliable(n, InnerChat, "x", 1));
    }
    // Reliable inner messages, delivered in order from sequence 0 on.
    std::vector<Bytes> inner = {
        encode_gate_times(kRace, {GateTime{500, 1, 2}, GateTime{kRemote, -1, 5},
                                  GateTime{kRemote, int32_t(0x7FFFFFFF), 5}, GateTime{kSlot, 0, 9}}),
        cat({le(kRace), le(0x7FFFFFFF)}),  // gate_times with an absurd count
        cat({le(kRace)}),                   // deformation without an event
        cat({le(kRace), Bytes(900, 1)}),    // deformation longer than any packet
        text("erode"), text("erode 4 x"), text("knockout 5 -3 999999999 x 7"), text("senddenied now"),
        text("off_course_bias nan"), Bytes(300, 0), Bytes(300, 0xFF),
    };
    // Inner types in step with the list above: gate times (21) twice, deformation (27) twice,
    // commands (24) five times and chat (19) twice. The sequences start at 0 and rise by one, so
    // each message is delivered as soon as it arrives.
    const uint8_t inner_types[] = {21, 21, 27, 27, 24, 24, 24, 24, 24, 19, 19};
    for (size_t i = 0; i < inner.size(); ++i) {
        server.send(encode_server_reliable(uint32_t(i), inner_types[i], inner[i].data(),
                                           int(inner[i].size())));
        step();
    }
    // Every message whole, then cut at every length, and some that are far too long.
    std::vector<Bytes> cut = table;
    for (const Bytes& b : table)
        for (size_t n = 0; n < b.size(); ++n) cut.emplace_back(b.begin(), b.begin() + long(n));
    cut.push_back(Bytes(2000, MsgReliable));
    cut.push_back(Bytes(1024, MsgKick));
    for (const Bytes& b : cut) {
        server.send_bytes(b);
        step();
    }
    // The connection and its identity are unchanged, no second race started, the gate times for
    // the remote rider counted nothing, and no deformation was applied.
    EXPECT_TRUE(net_connected(client));
    EXPECT_EQ(client.client_slot, kSlot);
    EXPECT_EQ(client.race, kRace);
    EXPECT_EQ(client.last_bike_slot, kRemote);
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_EQ(remote.gates_passed, 0);
    EXPECT_EQ(track.erosion.count, 0);
    // Numbers are clamped; from a word that is not a number on, the last one repeats.
    EXPECT_EQ(client.knockout[0], 5);
    EXPECT_EQ(client.knockout[1], 0);
    EXPECT_EQ(client.knockout[2], kMaxKnockoutTics);
    EXPECT_EQ(client.knockout[3], kMaxKnockoutTics);
    EXPECT_EQ(client.knockout[15], kMaxKnockoutTics);
    // After "nan", the bias holds 10 rather than a NaN.
    EXPECT_EQ(client.off_course_bias, 10.0f);

    // A texture name that would leave the data roots is not used: the bike's own is.
    server.send(encode_race_info(kRace, 0, 1, 2, digest, "rabbithill"));  // not in state 3: dropped
    // The reset is rebuilt from what the client kept. Every texture of the remote rider is empty.
    const RaceReset request = network_race_reset(client);
    EXPECT_EQ(request.network->riders[kRemote].body_texture, "");
    EXPECT_EQ(request.network->riders[kRemote].bike_texture, "");
    EXPECT_EQ(request.network->riders[kRemote].wheel_texture, "");

    // A kick whose text has no terminator is shown without its control characters, and the
    // client leaves.
    take_messages();
    // The kick text ends without a terminator and contains an escape character.
    server.send(encode_kick(std::string("go away \x1b[2J")));
    step();
    EXPECT_EQ(client.state, ConnectionState::Disconnecting);
    // The escape character is removed from the shown text, and the rest of the text is kept.
    EXPECT_EQ(take_messages().at(0), "go away [2J");
    server.send(encode_type_only(MsgDisconnect));
    step();
    // A disconnect from the server closes the connection at once while the client is leaving.
    EXPECT_FALSE(net_connected(client));
}

TEST_F(NetClientTest, OutOfPlaceMessagesAreIgnored) {
    join();
    // bike_info at or below the last accepted slot, or while racing; restart not above the race;
    // a redirect outside contacting.
    server.send(encode_race_restart(kRace));
    step();
    EXPECT_EQ(client.state, ConnectionState::Racing);
    // While racing, a redirect leaves the address unchanged, even though it carries the right
    // nonce.
    server.send(encode_redirect(client.nonce, "10.0.0.1"));
    step();
    EXPECT_EQ(client.connect_address, server.name());
    server.send(encode_race_restart(kRace + 1));
    // The answer to the new restart does not come on the next step. It comes after a further
    // second, as type 14 with the new race number.
    EXPECT_TRUE(only_type(exchange(), MsgRaceRestart).empty());
    EXPECT_EQ(only_type(exchange(1.0), MsgRaceRestart),
              std::vector<Bytes>{cat({{14}, le(kSlot), le(kKey), le(kRace + 1)})});
    EXPECT_EQ(client.state, ConnectionState::Restarting);
    server.send(encode_race_info(kRace + 1, 0, 2, 1800, digest, "rabbithill"));
    step();
    // Race info for the restarted race moves the client on to acknowledging the track.
    EXPECT_EQ(client.state, ConnectionState::TrackAck);
    // The first bike info for slot 9 is kept. The repeat for slot 9 and the one for slot 4 are not
    // above the last accepted slot, so both are dropped.
    server.send(encode_bike_info(kRace + 1, 9, "a\n1\nA"));
    server.send(encode_bike_info(kRace + 1, 9, "b\n1\nB"));
    server.send(encode_bike_info(kRace + 1, 4, "c\n1\nC"));
    step();
    EXPECT_EQ(client.slots[9].info.bike, "a");
    EXPECT_EQ(client.slots[4].presence, PresenceEmpty);
}

TEST_F(NetClientTest, UnknownTrackAndModifiedTrackLeave) {
    exchange();
    server.send(encode_connect_accept(kSlot, kKey, 6));
    exchange();
    // The track name is not installed, so the client starts leaving and sends one disconnect
    // within 1.1 s.
    server.send(encode_race_info(kRace, 0, 3, 1800, digest, "@../../etc"));
    step();
    EXPECT_EQ(client.state, ConnectionState::Disconnecting);
    EXPECT_EQ(only_type(exchange(1.1), MsgDisconnect).size(), 1u);

    // A second client with the same services runs the handshake directly through network_step on
    // the shared clock.
    NetClient second;
    second.services = client.services;
    set_connect_address(second, server.name());
    network_step(second, *race, now);
    server.take();
    server.send(encode_connect_accept(kSlot, kKey, 6));
    network_step(second, *race, now += 0.01);
    // The race info carries an all-zero digest, which differs from the fixture track's hash.
    server.send(encode_race_info(kRace, 0, 3, 1800, Digest160{}, "rabbithill"));
    network_step(second, *race, now += 0.01);
    server.send(encode_race_join(kRace, 0, "x"));
    // Earlier messages are cleared, so the mismatch message found below comes from the join step.
    take_messages();
    network_step(second, *race, now += 0.01);
    EXPECT_EQ(second.state, ConnectionState::Disconnecting);
    const std::vector<std::string> shown = take_messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Client track modified - does not match server's track (rabbithill)"),
              shown.end());
    // Closes the second client at once so that it does not outlive the test.
    disconnect_now(second, *race);
}

TEST_F(NetClientTest, FakeLossAndLagHoldBackDatagrams) {
    // With 0.2 s of lag, the accept takes effect only after 0.25 s of steps, not after 1/128 s or
    // 0.1 s.
    client.fake_lag = 0.2;
    exchange();
    server.send(encode_connect_accept(kSlot, kKey, 6));
    step();
    EXPECT_EQ(client.state, ConnectionState::Contacting);
    step(0.1);
    EXPECT_EQ(client.state, ConnectionState::Contacting);
    step(0.15);
    EXPECT_EQ(client.state, ConnectionState::SendingInfo);

    NetClient lossy;
    // With fake_loss at 100, ten steps of 0.1 s never let the accept move the client out of
    // contacting.
    lossy.fake_loss = 100;
    set_connect_address(lossy, server.name());
    network_step(lossy, *race, now);
    server.take();
    server.send(encode_connect_accept(kSlot, kKey, 6));
    for (int i = 0; i < 10; ++i) network_step(lossy, *race, now += 0.1);
    EXPECT_EQ(lossy.state, ConnectionState::Contacting);
    disconnect_now(lossy, *race);
}

}  // namespace
