// A whole online race: the server with four computer riders and two game clients on 127.0.0.1.
// Both clients join, see each other and the computer riders, dig the same ruts into the same
// ground and agree on the results the server writes; the same again over a lossy, slow line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "race/results.h"
#include "server_test_support.h"
#include "track/deformation.h"

namespace {

namespace fs = std::filesystem;

struct Line {
    const char* name;
    double lag;  // seconds
    int loss;    // percent
};

class OnlineRace : public ::testing::TestWithParam<Line> {};

// The slots of the finished riders in finishing order, as one copy of the race has them.
std::vector<int> finishing_slots(RaceState& race) {
    recompute_results(race);
    const RunningOrder& order = race.results_final ? race.final_order : race.running_order;
    std::vector<int> slots;
    for (int i = 0; i < order.count; ++i) {
        Rider* rider = race.slots[size_t(order.entries[size_t(i)].slot)].rider;
        if (rider && has_finished(race, *rider)) slots.push_back(order.entries[size_t(i)].slot);
    }
    return slots;
}

// Applies every rut still waiting, as the race tic would, without holding any back.
void drain_ruts(Track& track) {
    for (int i = 0; i < 100000 && track.erosion.count > 0; ++i)
        apply_erosion(track.erosion, track.hf, 1.0f, nullptr, 0);
}

TEST_P(OnlineRace, TwoClientsAndFourComputerRidersShareOneRace) {
    const Line line = GetParam();
    GameDataEnvironment environment(std::string("tarvex-server-online-") + line.name);
    Server server;
    ServerOptions options = test_server_options(environment.home);
    options.bots = 4;
    options.laps = 1;
    options.pause_seconds = 60;  // no next race while the test looks at this one
    std::string error;
    ASSERT_TRUE(server_start(server, options, &error)) << error;

    TestClient ann("Ann"), bob("Bob");
    TestClient* clients[] = {&ann, &bob};
    for (TestClient* c : clients) {
        c->net.fake_lag = line.lag;
        c->net.fake_loss = line.loss;
        set_connect_address(c->net, server_address(server));
    }

    double now = 1.0;
    auto step = [&]() {
        now += 1.0 / 128;
        server_step(server, now);
        for (TestClient* c : clients) c->step(now);
    };

    // Both in the race before the gate drops, each seeing five other riders' states arrive.
    bool everyone_seen = false;
    for (int i = 0; i < 128 * 300 && server.stats.results_written == 0; ++i) {
        step();
        if (everyone_seen || server.phase != ServerPhase::Racing || server.race->tic < server.gate_drop + 512)
            continue;
        everyone_seen = true;
        for (TestClient* c : clients) {
            ASSERT_EQ(c->net.state, ConnectionState::Racing);
            ASSERT_NE(c->net.gate_position, uint32_t(kNoNetSlot)) << "joined as a spectator";
            int others = 0;
            for (int slot = 0; slot < kRiderSlots; ++slot) {
                if (!server.race->slots[size_t(slot)].rider || uint32_t(slot) == c->net.client_slot) continue;
                const StateHistory& h = c->race->slots[size_t(slot)].history;
                const int32_t newest = history_entry(h, h.head).tic;
                EXPECT_GT(newest, c->race->tic - 64) << "no recent state of slot " << slot;
                ++others;
            }
            EXPECT_EQ(others, 5);
        }
    }
    ASSERT_TRUE(everyone_seen);
    ASSERT_EQ(server.stats.results_written, 1u) << "the race never finished";

    // No new ruts from here; what is on its way arrives and everyone applies all of it.
    server.race->erosion = 0;
    for (TestClient* c : clients) c->race->erosion = 0;
    for (int i = 0; i < 128 * 5; ++i) step();
    drain_ruts(server.track);
    for (TestClient* c : clients) drain_ruts(c->track);
    EXPECT_NE(server.track.hf.heights, server.track.hf.base_heights) << "nobody dug a rut";
    EXPECT_EQ(server.stats.relay_refused, 0u) << "a rider's own ruts went over its allowance";
    EXPECT_TRUE(ann.track.hf.heights == server.track.hf.heights);
    EXPECT_TRUE(bob.track.hf.heights == server.track.hf.heights);

    // The results file lists the six riders, and every copy of the race has them in that order.
    std::ifstream in(options.results_path);
    std::stringstream text;
    text << in.rdbuf();
    std::string row;
    int rows = 0;
    while (std::getline(text, row))
        rows += row.find(" | ") != std::string::npos && row.find("No.") == std::string::npos;
    EXPECT_EQ(rows, 6) << text.str();
    const std::vector<int> order = finishing_slots(*server.race);
    EXPECT_EQ(order.size(), 6u);
    EXPECT_TRUE(server.race->results_final);
    for (TestClient* c : clients) EXPECT_EQ(finishing_slots(*c->race), order);

    server_stop(server);
}

INSTANTIATE_TEST_SUITE_P(Lines, OnlineRace,
                         ::testing::Values(Line{"clean", 0.0, 0}, Line{"lossy", 0.1, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program itself: --help, a refused option, then serving on a port until SIGTERM, when it
// says goodbye to its client and exits cleanly; the password never reaches its output.
TEST(ServerProgram, ServesUntilSigtermAndNeverPrintsThePassword) {
    GameDataEnvironment environment("tarvex-server-program");
    const fs::path work = environment.home / "work";
    const std::string program = TARVEX_SERVER_PROGRAM;
    auto run_status = [&](const std::string& arguments) {
        return std::system((program + " " + arguments + " > " + (work / "out.txt").string() + " 2>&1").c_str());
    };
    EXPECT_EQ(run_status("--help"), 0);
    std::ifstream help(work / "out.txt");
    const std::string help_text((std::istreambuf_iterator<char>(help)), std::istreambuf_iterator<char>());
    for (const char* option : {"--port", "--track", "--laps", "--minutes", "--max-riders", "--password-file", "--sandbox", "--bots"})
        EXPECT_NE(help_text.find(option), std::string::npos) << option;
    EXPECT_NE(run_status("--laps many"), 0);

    // A free port, found by binding one and letting it go.
    int port = 0;
    {
        RawClient probe(0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(probe.fd, reinterpret_cast<sockaddr*>(&bound), &length);
        port = ntohs(bound.sin_port);
    }
    const std::string password = "correct horse";
    std::ofstream(work / "password") << password << "\n";
    const std::string log = (work / "server.log").string();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        freopen(log.c_str(), "w", stderr);
        execl(program.c_str(), program.c_str(), "--port", std::to_string(port).c_str(), "--bots", "1",
              "--password-file", "password", static_cast<char*>(nullptr));
        _exit(127);
    }
    RawClient client(port);
    constexpr uint32_t nonce = 99;
    ServerMessage accept;
    for (int tries = 0; tries < 300 && accept.type != MsgConnectAccept; ++tries) {
        client.send(encode_connect_request(true, 0, nonce));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& got : client.take()) decode_server_message(got.data(), int(got.size()), accept);
    }
    ASSERT_EQ(accept.type, MsgConnectAccept) << "the program never answered";
    client.send(encode_client_info(accept.slot, accept.key, password_word(&password, accept.key), 0, nonce,
                                   Digest160{}, "yz250f(2017)||||\n5\nProgram"));
    ServerMessage info;
    for (int tries = 0; tries < 100 && info.type != MsgRaceInfo; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& got : client.take()) decode_server_message(got.data(), int(got.size()), info);
    }
    EXPECT_EQ(info.type, MsgRaceInfo);

    kill(child, SIGTERM);
    int status = -1;
    for (int tries = 0; tries < 100 && waitpid(child, &status, WNOHANG) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(WIFEXITED(status)) << "still running after SIGTERM";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    bool goodbye = false;
    for (const auto& got : client.take()) goodbye |= !got.empty() && got[0] == MsgDisconnect;
    EXPECT_TRUE(goodbye);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(output.find("Program joins"), std::string::npos) << output;
    EXPECT_EQ(output.find(password), std::string::npos);
}

}  // namespace
