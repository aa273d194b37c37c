// The program itself as a client: a headless run with --connect and --autopilot joins a scripted
// server on 127.0.0.1, follows its clock in real time, streams its rider's states while the auto
// pilot rides, and says goodbye when its tics are done.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/bytes.h"
#include "net/protocol.h"
#include "net/udp.h"
#include "support/rabbithill_race.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the real time, in fractional seconds on the steady clock, since t; the fake server
// measures its race clock and the arrival of each state with it.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// This test process plays the server on a loopback UDP socket while a forked child runs the
// program. The test then checks the child's exit status and the states it streamed, once the child
// says goodbye or 60 seconds have passed.
TEST(OnlineProgram, HeadlessClientRacesOnTheServersClockAndLeaves) {
    // The digest of Rabbit Hill as the program will load it.
    Digest160 digest;
    {
        // Loading the race here gives the same track digest the program computes for itself, so
        // the race_info sent later names a track the client accepts; the object is gone before the
        // fork.
        RabbithillRace rabbithill("tarvex-online-test");
        ASSERT_TRUE(rabbithill.found_tracks);
        ASSERT_TRUE(rabbithill.reset_robots(1, 1));
        digest = rabbithill.track.hash;
    }

    int fd = net_open();
    ASSERT_NE(fd, kNoSocket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    TempDir home;
    const pid_t child = fork();
    // In the child, the data home points at the temporary directory and the process is replaced by
    // the program; 127 is the exit status the parent sees if execl fails.
    if (child == 0) {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        execl(TARVEX_PROGRAM, TARVEX_PROGRAM, "--headless", "--connect", server.c_str(),
              "--autopilot", "--run-tics", "1280", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);

    // At 128 tics a second, a gate drop at tic 256 falls 2 s into the race, which is the moment
    // the final distance check relies on.
    constexpr uint32_t kSlot = 3, kKey = 0xBEEF, kRace = 1, kGateDrop = 256;
    NetAddress client;
    bool joined = false, left = false;
    Clock::time_point race_began;
    double last_clock = 0;
    uint32_t echo = 0;
    struct Seen {
        double when;
        uint32_t tic;
        RiderSnapshot state;
    };
    std::vector<Seen> states;
    // The server clock reads tic 1 at the moment the first join ack arrives and then runs at 128
    // tics a second, so 0.5 s later it reads 65.
    auto server_tic = [&] { return uint32_t(1 + seconds_since(race_began) * 128); };
    auto send = [&](const Datagram& d) { net_send(fd, d.bytes, d.length, client); };

    const Clock::time_point start = Clock::now();
    while (!left && seconds_since(start) < 60) {
        uint8_t buffer[2048];
        NetAddress from;
        // A negative count means nothing is waiting, so the loop naps 1 ms rather than spinning.
        const int n = net_receive(fd, buffer, sizeof buffer, &from);
        if (n < 0) {
            usleep(1000);
        } else {
            // Replies always go to the address of the latest sender.
            client = from;
            ClientMessage m;
            if (!decode_client_message(buffer, n, m)) continue;
            switch (m.type) {
                // Each reply triggers the client's next step: connect request to accept, client
                // info to race info, track ack to race join, then a join ack that starts the
                // clock.
                case MsgConnectRequest: send(encode_connect_accept(kSlot, kKey, 6)); break;
                case MsgClientInfo:
                    send(encode_race_info(kRace, 0, 1, kGateDrop, digest, "rabbithill"));
                    break;
                case MsgTrackAck: send(encode_race_join(kRace, 0, "yz250f(2017)\n1\nBot")); break;
                case MsgJoinAck:
                    // Only the first join ack starts the clock, so a repeated ack does not move it
                    // back to tic 1.
                    if (!joined) race_began = Clock::now();
                    joined = true;
                    break;
                case MsgRiderStates:
                    EXPECT_EQ(m.slot, kSlot);
                    EXPECT_EQ(m.key, kKey);
                    // The latest client tic is echoed back in every race clock that follows.
                    echo = m.client_tic;
                    states.push_back(Seen{seconds_since(race_began), m.client_tic, m.state});
                    break;
                case MsgDisconnect: left = true; break;
                default: break;
            }
        }
        // Once joined, a clock message goes out whenever more than 1/32 s has passed since the
        // last one, so about 32 go out each second.
        if (joined && seconds_since(start) - last_clock > 1.0 / 32) {
            last_clock = seconds_since(start);
            send(encode_race_clock(kRace, server_tic(), echo));
        }
    }
    int status = -1;
    // The child is killed only if it never said goodbye; waitpid reaps it in both cases, so no
    // zombie is left behind.
    if (!left) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    net_close(fd);

    ASSERT_TRUE(left) << "the client never said goodbye";
    // A client that said goodbye must have exited normally with status 0 after its 1280 run tics,
    // which is 10 s at 128 tics a second.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 32 states a second, each on a tic that is a multiple of 4, on the server's clock.
    ASSERT_GT(states.size(), 40u);
    for (const Seen& s : states) EXPECT_EQ(s.tic % 4, 0u);
    const Seen& last = states.back();
    // The allowed drift is 128 tics, one second: the last state's tic against the real seconds
    // since joining times 128.
    EXPECT_NEAR(double(last.tic), last.when * 128, 128) << "the client strays from the server's clock";
    // The auto pilot rode away from the gate once it dropped (2 s in).
    auto where = [](const RiderSnapshot& s) {
        // Each position is read as an unsigned 24-bit value, at byte 0 and at byte 6, and scaled
        // to 0..1 by dividing by 2^24 - 1.
        return std::pair<double, double>(get_u24(s.bytes) / 16777215.0, get_u24(s.bytes + 6) / 16777215.0);
    };
    const auto [x0, z0] = where(states.front().state);
    const auto [x1, z1] = where(last.state);
    // Scaled by 512, the move must exceed 10. A change of 0.02 in x alone passes, since 0.02 * 512
    // = 10.24.
    EXPECT_GT(std::hypot(x1 - x0, z1 - z0) * 512, 10.0) << "the rider never left the gate";
}

}  // namespace
