// The server on 127.0.0.1 against a scripted client (the handshake byte for byte, repeated
// questions, wrong keys and passwords, the rate limit, a silent client), against the real game
// client (uploads into the sandbox), and against a flood of random and mutated datagrams while a
// real client races. Also the program's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/bytes.h"
#include "core/messages.h"
#include "server_options.h"
#include "server_test_support.h"
#include "track/deformation.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Copies the first `length` bytes of a datagram into a vector, so that answers and seeds can be
// compared, stored and mutated as plain byte strings.
Bytes bytes_of(const Datagram& d) { return Bytes(d.bytes, d.bytes + d.length); }

// Keeps, in their order of arrival, the datagrams whose first byte (the message type) equals
// `type`. Empty datagrams are skipped, so `b[0]` is never read out of range.
std::vector<Bytes> of_type(const std::vector<Bytes>& got, uint8_t type) {
    std::vector<Bytes> out;
    for (const Bytes& b : got)
        if (!b.empty() && b[0] == type) out.push_back(b);
    return out;
}

// Each test starts the server with its own options and drives it on the fixture's clock `now` in
// tics of 1/128 second. TearDown stops the server even when an assertion has ended the test early.
class ServerTest : public ::testing::Test {
protected:
    // Keeps a copy of the options the server was started with. A failed ASSERT here returns only
    // from this helper, so the test must not rely on the server having started.
    void start(ServerOptions o) {
        options = o;
        std::string error;
        ASSERT_TRUE(server_start(server, options, &error)) << error;
    }
    // Stops the server after every test, so a test that fails part-way does not leave its server
    // running for the next one.
    void TearDown() override { server_stop(server); }
    // Runs the server for `seconds` of its clock, a tic at a time.
    void run(double seconds = 1.0 / 128) {
        // `end` is lowered by 1e-9 so that rounding in `now` cannot add a tic. With the default,
        // now 1.0 and end just under 1.0078125 give exactly one step; seconds = 1.0 gives 128
        // steps.
        for (double end = now + seconds - 1e-9; now < end;) {
            now += 1.0 / 128;
            server_step(server, now);
        }
    }
    // Runs exactly one tic between sending and collecting. Any answer the tests compare must
    // therefore come back within that tic.
    std::vector<Bytes> ask(RawClient& c, const Datagram& d) {
        c.send(d);
        run();
        return c.take();
    }

    // Declared before `options` because members are initialised in declaration order, and
    // `options` reads `environment.home`.
    GameDataEnvironment environment{"tarvex-server-test"};
    ServerOptions options = test_server_options(environment.home);
    Server server;
    double now = 1.0;
};

// Later requests use kNonce + 1 and kNonce + 9 so that they differ from the first one.
constexpr uint32_t kNonce = 0x2468ACE0;

TEST_F(ServerTest, HandshakeAnswersEveryRepeatAlikeAndChecksKeysAndPassword) {
    ServerOptions o = options;
    o.bots = 1;
    o.laps = 2;
    o.password = "open sesame";
    o.warmup_seconds = 2;
    o.timeout_seconds = 6;
    start(o);
    RawClient raw(server.port);

    // A client of another protocol version is told so.
    Datagram old = encode_connect_request(false, 0, kNonce);
    // The version word at byte 9 of the encoded request is overwritten with 34. The answer must be
    // a single datagram, a kick, and no accept.
    put_u32(old.bytes + 9, 34);
    std::vector<Bytes> got = ask(raw, old);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], MsgKick);

    // The computer rider has slot 0; the client gets slot 1, and the same answer when it asks again.
    got = ask(raw, encode_connect_request(true, 0, kNonce));
    ASSERT_EQ(got.size(), 1u);
    ServerMessage accept;
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), accept));
    ASSERT_EQ(accept.type, MsgConnectAccept);
    EXPECT_EQ(accept.slot, 1u);
    EXPECT_EQ(accept.version, kServerProtocolVersion);
    // A repeated request must get a byte-identical accept, with the same slot and key. A client
    // whose accept was lost can ask again without taking a second slot.
    EXPECT_EQ(ask(raw, encode_connect_request(true, 0, kNonce)), got);
    const uint32_t key = accept.key;

    // A wrong password: kicked, and the slot is free again.
    const std::string info = "yz250f(2017)||||\n12\nRaw";
    const Digest160 no_login{};
    // XOR with 1 flips only the lowest bit, so even a one-bit mismatch must be refused. The client
    // count then drops to 0 even though the computer rider still has slot 0, so computer riders
    // are not counted.
    got = ask(raw, encode_client_info(1, key, password_word(&*o.password, key) ^ 1, 0, kNonce, no_login, info));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], MsgKick);
    EXPECT_EQ(server_client_count(server), 0);

    // A second attempt with a new nonce gets a fresh slot and key. The decoded type is not checked
    // here; only its slot and key are used.
    got = ask(raw, encode_connect_request(true, 0, kNonce + 1));
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), accept));
    const uint32_t slot = accept.slot, k = accept.key;
    const Datagram client_info = encode_client_info(slot, k, password_word(&*o.password, k), 0, kNonce + 1, no_login, info);
    got = ask(raw, client_info);
    ASSERT_EQ(got.size(), 1u);
    ServerMessage race_info;
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), race_info));
    ASSERT_EQ(race_info.type, MsgRaceInfo);
    EXPECT_EQ(race_info.laps, 2u);
    EXPECT_EQ(race_info.duration, 0u);
    EXPECT_EQ(race_info.digest, server.track.hash);
    EXPECT_EQ(datagram_text(race_info.body, race_info.body_length), "rabbithill");
    // At 128 tics a second, 256 tics is the two-second warm-up set above. 512 allows up to four
    // seconds.
    EXPECT_GE(race_info.gate_drop, 256u);
    EXPECT_LE(race_info.gate_drop, 512u);
    // Race info is idempotent too: the repeated client info gets the identical datagram.
    EXPECT_EQ(ask(raw, client_info), got);
    const uint32_t race = race_info.race;

    // Someone else's key, or a slot nobody holds: no answer at all.
    EXPECT_TRUE(ask(raw, encode_slot_word(MsgTrackAck, slot, k + 1, race)).empty());
    EXPECT_TRUE(ask(raw, encode_slot_word(MsgTrackAck, 7, k, race)).empty());

    // The other rider, then the join; repeats get the same.
    got = ask(raw, encode_slot_word(MsgTrackAck, slot, k, race));
    ASSERT_EQ(got.size(), 1u);
    ServerMessage bike;
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), bike));
    ASSERT_EQ(bike.type, MsgBikeInfo);
    EXPECT_EQ(bike.described_slot, 0u);
    const ClientInfo bot = parse_client_info(datagram_text(bike.body, bike.body_length));
    EXPECT_FALSE(bot.bike.empty());
    EXPECT_FALSE(bot.number.empty());
    EXPECT_EQ(ask(raw, encode_slot_word(MsgTrackAck, slot, k, race)), got);
    // Acknowledges the description of slot 0. This brings the join, which echoes the client's own
    // info and puts it at the gate position equal to its slot.
    got = ask(raw, encode_bike_ack(slot, k, race, 0));
    ASSERT_EQ(got.size(), 1u);
    ServerMessage join;
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), join));
    ASSERT_EQ(join.type, MsgRaceJoin);
    EXPECT_EQ(join.gate_position, slot);
    EXPECT_EQ(datagram_text(join.body, join.body_length), "yz250f(2017)||||\n12\nRaw");

    // The join acknowledged: the clock, and the ruts' strength once however often it is said.
    got = ask(raw, encode_slot_word(MsgJoinAck, slot, k, race));
    // Only the answer to the repeated acknowledgement is kept. The clock must come again on a
    // repeat, while the erode message below must not be sent twice.
    got = ask(raw, encode_slot_word(MsgJoinAck, slot, k, race));
    EXPECT_FALSE(of_type(got, MsgRaceClock).empty());
    // Over one second the unanswered reliable message goes out once at once and once more after
    // half a second, giving exactly two identical copies.
    run(1.0);
    const std::vector<Bytes> erode = of_type(raw.take(), MsgReliable);
    ASSERT_EQ(erode.size(), 2u);  // sent, and again after half a second without an answer
    EXPECT_EQ(erode[0], erode[1]);
    // The payload text starts at byte 6; it carries the race number and 1024.
    EXPECT_EQ(std::string(erode[0].begin() + 6, erode[0].end()), "erode " + std::to_string(race) + " 1024");
    // Acknowledging sequence 0 stops the resends, so the next second brings no reliable message.
    raw.send(encode_client_reliable_ack(slot, k, 0));
    run(1.0);
    EXPECT_TRUE(of_type(raw.take(), MsgReliable).empty());

    // A burst far beyond the rate limit is mostly dropped unread.
    const uint64_t dropped = server.stats.dropped;
    for (int i = 0; i < 2000; ++i) raw.send(encode_slot_word(MsgTrackAck, slot, k, race));
    run();
    EXPECT_GT(server.stats.dropped - dropped, 1000u);
    // Throws away the answers to the burst, so that the later check sees only the goodbye.
    raw.take();

    // Silent past the time-out: the slot goes free with a goodbye; the race that had begun is
    // written as it stood.
    run(o.timeout_seconds + 1);
    EXPECT_EQ(server_client_count(server), 0);
    EXPECT_EQ(of_type(raw.take(), MsgDisconnect).size(), 1u);
    std::ifstream results(o.results_path);
    std::string first_line;
    std::getline(results, first_line);
    EXPECT_EQ(first_line.rfind("Provisional|Track=rabbithill|Date=", 0), 0u) << first_line;
    EXPECT_FALSE(fs::exists(o.results_path + ".tmp"));

    // A goodbye repeated after the slot went is answered again.
    EXPECT_EQ(of_type(ask(raw, encode_client_disconnect(slot, k)), MsgDisconnect).size(), 1u);
}

// A game client with no race of its own to ride: enough for the reliable channel.
struct LightClient {
    // Only the network side is real. `race` and `track` exist so that network_step and
    // disconnect_now have a race and a track to work on.
    NetClient net;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    Track track;
    // The track gets only the server's track hash, and the services report the track as installed
    // and the race as started. The handshake can then reach Racing without any track being loaded.
    explicit LightClient(const Server& server) {
        track.hash = server.track.hash;
        race->track = &track;
        net.player = ClientInfo{"yz250f(2017)", "", "", "", "", "3", "Uploader"};
        net.services.track_installed = [](const std::string&) { return true; };
        net.services.start_race = [](const RaceReset&) { return true; };
        set_connect_address(net, server_address(server));
    }
    // The destructor body runs before the members are destroyed, so `race` is still alive when the
    // goodbye is sent.
    ~LightClient() { disconnect_now(net, *race); }
};

TEST_F(ServerTest, UploadsArriveWholeInTheSandboxAndBadNamesAreRefused) {
    const fs::path sandbox = environment.home / "work" / "sandbox";
    fs::create_directories(sandbox);
    ServerOptions o = options;
    o.sandbox = sandbox.string();
    // With a limit of 1000 bytes, the 700-byte file fits and the 1500-byte one does not.
    o.upload_limit = 1000;
    start(o);
    LightClient client(server);
    auto run_both = [&](double seconds) {
        for (double end = now + seconds; now < end;) {
            now += 1.0 / 128;
            server_step(server, now);
            network_step(client.net, *client.race, now);
        }
    };
    run_both(2);
    ASSERT_EQ(client.net.state, ConnectionState::Racing);

    std::string data(700, '\0');
    // Byte i is i*37+11 wrapped to a char (11, 48, 85, …), so a truncated, shifted or reordered
    // upload fails the exact comparison below.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 37 + 11);
    // The file is made under the client's @outgoing folder, and send_file names it without that
    // folder.
    const std::string outgoing = home_path("@outgoing/lap_7.bin");
    make_parent_directories(outgoing);
    std::ofstream(outgoing, std::ios::binary) << data;
    std::ofstream(home_path("@outgoing/big.bin"), std::ios::binary) << std::string(1500, 'x');

    send_file(client.net, " lap_7.bin");
    run_both(3);
    std::ifstream in(sandbox / "lap_7.bin", std::ios::binary);
    std::stringstream arrived;
    arrived << in.rdbuf();
    EXPECT_EQ(arrived.str(), data);

    // Over the size limit: refused, and nothing is left behind.
    clear_messages();
    send_file(client.net, " big.bin");
    run_both(3);
    EXPECT_FALSE(fs::exists(sandbox / "big.bin"));

    // Names the game itself never sends, said by hand.
    for (const char* name : {"a/b", "../up", "..", "x..y", ".hidden", "-rf", "", "c\\d", "tab\tname"}) {
        // For each name, the three commands go out over the reliable channel in order; only
        // namefile carries the bad name.
        for (const std::string& command : {std::string("sendfile"), std::string("sendpart -abc"), "namefile " + std::string(name)})
            queue_reliable(client.net, InnerCommand, command.data(), int(command.size()));
        // Each name gets 1.5 seconds, so its commands are delivered and answered before the next
        // batch.
        run_both(1.5);
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(sandbox)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{"lap_7.bin"});
    // "../up" must not have produced a file one level above the sandbox.
    EXPECT_FALSE(fs::exists(environment.home / "work" / "up"));
    EXPECT_FALSE(client.net.upload.allowed) << "the last answer was a refusal";

    struct NameCase {
        const char* name;
        bool allowed;
    };
    // The name check called directly. A space is allowed ("Track Map.png"), while "a..b" is
    // refused like "x..y".
    for (const NameCase& c : {NameCase{"lap_7.bin", true}, NameCase{"Track Map.png", true},
                              NameCase{"a/b", false}, NameCase{"..", false}, NameCase{"a..b", false},
                              NameCase{".x", false}, NameCase{"-x", false}, NameCase{"", false},
                              NameCase{"a\\b", false}, NameCase{"\x7f", false}})
        EXPECT_EQ(upload_name_allowed(c.name), c.allowed) << c.name;
    // A name of 129 characters is refused.
    EXPECT_FALSE(upload_name_allowed(std::string(129, 'a')));
}

// Datagrams a hostile sender makes from good ones: cut short, bytes changed, words made absurd,
// other keys and slots, far too long, or random from the first byte.
Bytes mutate(std::mt19937& random, const std::vector<Bytes>& seeds) {
    // Each hostile datagram starts as a copy of one randomly chosen seed. One of six changes is
    // then applied to it.
    const Bytes& seed = seeds[random() % seeds.size()];
    Bytes b = seed;
    switch (random() % 6) {
        // Cut to anywhere from 0 bytes up to the full length; the empty result is included.
        case 0: b.resize(random() % (b.size() + 1)); break;
        case 1:
            // Overwrites one to four random bytes, at random positions, with random values.
            for (int i = 0, n = 1 + int(random() % 4); i < n && !b.empty(); ++i) b[random() % b.size()] = uint8_t(random());
            break;
        case 2:
            if (b.size() >= 5) {
                // `at` is 1 + 4k, a word boundary after the type byte. For size 9 it is 1 or 5.
                // The min keeps all four written bytes inside the datagram; for size 5, at is 1
                // and 5 - 4 is 1.
                const size_t at = 1 + 4 * (random() % ((b.size() - 1) / 4));
                const uint32_t absurd[] = {0xFFFFFFFFu, 0x80000000u, 160, 159, 1u << 20};
                put_u32(b.data() + std::min(at, b.size() - 4), absurd[random() % 5]);
            }
            break;
        // Grows the datagram by up to 1399 bytes, all set to one random value.
        case 3: b.resize(b.size() + random() % 1400, uint8_t(random())); break;
        case 4:
            // Entirely random, 1 to 600 bytes long. The type byte is kept below 30, so it falls
            // among small message types.
            b.resize(1 + random() % 600);
            for (uint8_t& x : b) x = uint8_t(random());
            b[0] = uint8_t(random() % 30);
            break;
        default:
            // Case 5 reaches the default. It replaces bytes 5 to 8, the key word, when the
            // datagram is long enough.
            if (b.size() >= 9) put_u32(b.data() + 5, random());  // another key
            break;
    }
    return b;
}

TEST_F(ServerTest, FloodOfHostileDatagramsLeavesARealRaceRunning) {
    const fs::path sandbox = environment.home / "work" / "sandbox";
    fs::create_directories(sandbox);
    ServerOptions o = options;
    o.bots = 1;
    o.laps = 5;
    o.warmup_seconds = 2;
    // Set so high that nothing is dropped by the rate limit, and every mutated datagram reaches a
    // handler.
    o.rate_limit = 1e9;  // every datagram is read
    o.sandbox = sandbox.string();
    start(o);
    TestClient racer("Racer");
    set_connect_address(racer.net, server_address(server));
    RawClient hostile(server.port);
    auto step = [&]() {
        now += 1.0 / 128;
        server_step(server, now);
        racer.step(now);
    };
    while (now < 8) step();
    ASSERT_EQ(racer.net.state, ConnectionState::Racing);
    ASSERT_EQ(server.phase, ServerPhase::Racing);
    const uint32_t racer_slot = racer.net.client_slot, racer_key = racer.net.key;

    // The hostile sender also holds a slot of its own, so its messages reach every handler.
    std::vector<Bytes> got = [&] {
        hostile.send(encode_connect_request(false, 0, kNonce));
        step();
        return hostile.take();
    }();
    ASSERT_FALSE(got.empty());
    ServerMessage accept;
    ASSERT_TRUE(decode_server_message(got[0].data(), int(got[0].size()), accept));
    const uint32_t own = accept.slot, key = accept.key, race = server.race_number;
    hostile.send(encode_client_info(own, key, 0, 0, kNonce, Digest160{}, "cr125||||\n1\nHostile"));
    step();

    const RiderSnapshot state{};
    auto reliable = [&](uint32_t slot, uint32_t k, uint32_t seq, uint8_t inner, const std::string& payload) {
        return bytes_of(encode_client_reliable(slot, k, seq, inner, payload.data(), int(payload.size())));
    };
    std::string race_word(4, '\0');
    put_u32(reinterpret_cast<uint8_t*>(race_word.data()), race);
    std::vector<Bytes> seeds;
    // Seeds are made for the hostile slot with its own key, and for the racer's slot and slot 0
    // with the racer's key.
    for (uint32_t slot : {own, racer_slot, 0u}) {
        const uint32_t k = slot == own ? key : racer_key;
        seeds.push_back(bytes_of(encode_connect_request(true, 5, kNonce)));
        seeds.push_back(bytes_of(encode_client_info(slot, k, 0, 0, kNonce, Digest160{}, "a|b|c|d|e\n123\nname")));
        seeds.push_back(bytes_of(encode_slot_word(MsgTrackAck, slot, k, race)));
        seeds.push_back(bytes_of(encode_bike_ack(slot, k, race, 0)));
        seeds.push_back(bytes_of(encode_slot_word(MsgJoinAck, slot, k, race)));
        seeds.push_back(bytes_of(encode_client_states(slot, k, race, 100, 2000, state)));
        seeds.push_back(bytes_of(encode_slot_word(MsgRaceRestart, slot, k, race)));
        seeds.push_back(bytes_of(encode_client_reliable_ack(slot, k, 3)));
        // Sequence numbers 0, 1 and 2 are in order; 40 is far ahead.
        for (uint32_t seq : {0u, 1u, 2u, 40u}) {
            seeds.push_back(reliable(slot, k, seq, InnerChat, "hello"));
            seeds.push_back(reliable(slot, k, seq, InnerGateTimes, race_word + std::string(8, '\x01')));
            // The payloads of gate times and deformation begin with the 4-byte race number, so
            // they reach the race they name.
            seeds.push_back(reliable(slot, k, seq, InnerDeformation, race_word + std::string(40, '\x01')));
            seeds.push_back(reliable(slot, k, seq, InnerCommand, "sendfile"));
            seeds.push_back(reliable(slot, k, seq, InnerCommand, "sendpart -" + std::string(200, 'z')));
            seeds.push_back(reliable(slot, k, seq, InnerCommand, "namefile ../../escaped"));
            seeds.push_back(reliable(slot, k, seq, InnerClientInfo, "x|y\n9\nz"));
        }
    }

    // Baselines from before the flood. The checks below show that the race and the server's view
    // of the racer both moved on.
    const int32_t racer_tic = racer.race->tic;
    const uint32_t racer_state_tic = server.clients[racer_slot].state_tic;
    std::mt19937 random(31);
    // TARVEX_FLOOD overrides the count of 20000 hostile datagrams.
    const int flood = std::getenv("TARVEX_FLOOD") ? std::atoi(std::getenv("TARVEX_FLOOD")) : 20000;
    for (int sent = 0; sent < flood;) {
        // 50 hostile datagrams per tic, alongside the racer's normal traffic.
        for (int i = 0; i < 50 && sent < flood; ++i, ++sent) hostile.send(mutate(random, seeds));
        step();
        hostile.take();
    }
    // 256 quiet tics, two seconds, before the checks. The racer's tic and the state tic the server
    // holds for it must each have moved on by more than that since the baselines.
    for (int i = 0; i < 256; ++i) step();

    // The real client raced on throughout, and the server still hears it.
    EXPECT_EQ(racer.net.state, ConnectionState::Racing);
    EXPECT_EQ(racer.net.client_slot, racer_slot);
    EXPECT_GT(racer.race->tic, racer_tic + 256);
    EXPECT_GT(server.clients[racer_slot].state_tic, racer_state_tic + 256);
    // Nothing outside the sandbox: the work folder holds only it (and no results yet).
    std::set<std::string> work;
    for (const auto& entry : fs::directory_iterator(environment.home / "work")) work.insert(entry.path().filename().string());
    // No results file yet, because five laps cannot have finished. Anything else in the work
    // folder was written outside the sandbox.
    EXPECT_EQ(work, std::set<std::string>{"sandbox"});
    // Inside the sandbox, every file must have a name upload_name_allowed accepts or begin with
    // ".upload-".
    for (const auto& entry : fs::recursive_directory_iterator(sandbox))
        EXPECT_TRUE(upload_name_allowed(entry.path().filename().string()) ||
                    entry.path().filename().string().rfind(".upload-", 0) == 0)
            << entry.path();
    // And a newcomer is still welcome.
    RawClient late(server.port);
    late.send(encode_connect_request(false, 0, kNonce + 9));
    step();
    const std::vector<Bytes> answer = late.take();
    ASSERT_FALSE(answer.empty());
    // Either an accept or a full server counts as a working answer to a newcomer.
    EXPECT_TRUE(answer[0][0] == MsgConnectAccept || answer[0][0] == MsgServerFull);
}

TEST(ServerOptionsTest, ReadsEveryOptionAndRefusesNonsense) {
    struct Case {
        std::vector<const char*> args;
        OptionsResult result;
    };
    const Case cases[] = {
        {{"--port", "20000", "--track", "dunes", "--laps", "5", "--minutes", "10", "--max-riders", "40",
          "--sandbox", "up", "--bots", "3", "--results", "r.txt"},
         OptionsResult::Run},
        {{"--help"}, OptionsResult::Help},
        {{"--port", "70000"}, OptionsResult::Error},
        {{"--port", "12x"}, OptionsResult::Error},
        {{"--laps"}, OptionsResult::Error},
        {{"--laps", "0"}, OptionsResult::Error},  // neither laps nor minutes
        {{"--bots", "20", "--max-riders", "20"}, OptionsResult::Error},
        {{"--password", "secret"}, OptionsResult::Error},  // never on the command line
        {{"--password-file", "/nonexistent/file"}, OptionsResult::Error},
        {{"--frobnicate", "1"}, OptionsResult::Error},
    };
    // Cleared so that a password from the environment cannot reach the Run case, where
    // `o.password` must stay empty.
    unsetenv("TARVEX_SERVER_PASSWORD");
    for (const Case& c : cases) {
        std::vector<const char*> argv{"tarvex-server"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ServerOptions o;
        std::string error;
        // `c.args[0]` labels a failing case; every case has at least one argument.
        EXPECT_EQ(parse_server_options(int(argv.size()), argv.data(), o, &error), c.result) << c.args[0];
        if (c.result == OptionsResult::Error) {
            EXPECT_FALSE(error.empty());
        }
        if (c.result == OptionsResult::Run) {
            EXPECT_EQ(o.port, 20000);
            EXPECT_EQ(o.track, "dunes");
            EXPECT_EQ(o.laps, 5);
            EXPECT_EQ(o.minutes, 10);
            EXPECT_EQ(o.max_riders, 40);
            EXPECT_EQ(o.sandbox, "up");
            EXPECT_EQ(o.bots, 3);
            EXPECT_EQ(o.results_path, "r.txt");
            EXPECT_FALSE(o.password);
        }
    }

    // The password from a file's first line, else from the environment.
    const fs::path file = fs::temp_directory_path() / "tarvex-server-password";
    // Only the first line counts, and its "\r" must not end up in the password.
    std::ofstream(file) << "hunter2\r\nsecond line\n";
    const std::string path = file.string();
    const char* with_file[] = {"tarvex-server", "--password-file", path.c_str()};
    ServerOptions o;
    std::string error;
    // Both sources are set, and the file must win over the environment.
    setenv("TARVEX_SERVER_PASSWORD", "from environment", 1);
    ASSERT_EQ(parse_server_options(3, with_file, o, &error), OptionsResult::Run);
    EXPECT_EQ(o.password, "hunter2");
    const char* without[] = {"tarvex-server"};
    ServerOptions e;
    ASSERT_EQ(parse_server_options(1, without, e, &error), OptionsResult::Run);
    EXPECT_EQ(e.password, "from environment");
    // Cleans up the variable and the file, so that they cannot affect other tests in the same
    // process.
    unsetenv("TARVEX_SERVER_PASSWORD");
    fs::remove(file);
}

}  // namespace
