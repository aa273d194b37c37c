// The race server relaying 40 riders, each sending its state 32 times a second, on 127.0.0.1:
// one iteration is one second of race. The time measured is the server's CPU time alone (its
// race with the 40 riders posed from their states, and every datagram in and out); beside it the
// bytes and datagrams each client receives per second, and the largest datagram sent.
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/bytes.h"
#include "server/server_test_support.h"

namespace {

// This sets the server's rider limit, the number of scripted clients and the divisor of the
// per-client counters.
constexpr int kRiders = 40;

// Only the calling thread's CPU time counts, so sleeps and other processes stay out; the clients
// run on this thread but outside the bracket around server_step.
double thread_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A client scripted from the protocol: it answers each step of the handshake and then sends a
// state every fourth tic.
struct ScriptedClient {
    // The socket is opened by the member initializer, before the constructor body binds it.
    int fd = net_open();
    NetAddress server;
    uint32_t slot = kNoNetSlot, key = 0, race = 0, highest = 0;
    bool racing = false;
    RiderSnapshot state;
    uint64_t bytes_in = 0, datagrams_in = 0;
    int largest = 0;

    explicit ScriptedClient(int port) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port stays zero, so the system picks a free loopback port for each client.
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        // A 1 MiB receive buffer holds the datagrams that arrive between two calls to step.
        const int buffer = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // Sixteen bytes is the size of a sockaddr_in.
        server.length = 16;
        server.address.sin_family = AF_INET;
        server.address.sin_port = htons(uint16_t(port));
        server.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~ScriptedClient() { net_close(fd); }
    // Copying is deleted so that two objects never close the same descriptor.
    ScriptedClient(const ScriptedClient&) = delete;

    void send(const Datagram& d) { net_send(fd, d.bytes, d.length, server); }

    // This drains every waiting datagram until the receive call returns a negative length.
    // Undecodable datagrams still count towards the traffic figures. After draining, it sends at
    // most one state.
    void step(const Server& s, int n) {
        uint8_t buffer[2048];
        NetAddress from;
        for (int length; (length = net_receive(fd, buffer, sizeof buffer, &from)) >= 0;) {
            ++datagrams_in;
            bytes_in += uint64_t(length);
            largest = std::max(largest, length);
            ServerMessage m;
            if (!decode_server_message(buffer, length, m)) continue;
            switch (m.type) {
                case MsgConnectAccept:
                    // The slot and key from the accept go into every message this client sends
                    // afterwards.
                    slot = m.slot;
                    key = m.key;
                    send(encode_client_info(slot, key, 0, 0, 1, Digest160{},
                                            "yz250f(2017)||||\n" + std::to_string(n) + "\nRider " + std::to_string(n)));
                    break;
                case MsgRaceInfo:
                    race = m.race;
                    // A new race stops the states until a clock or state message names this race.
                    racing = false;
                    send(encode_slot_word(MsgTrackAck, slot, key, race));
                    break;
                case MsgBikeInfo: send(encode_bike_ack(slot, key, race, m.described_slot)); break;
                case MsgRaceJoin:
                    send(encode_slot_word(MsgJoinAck, slot, key, race));
                    // Where the server placed this rider: the state it keeps sending.
                    if (const Rider* rider = s.race->slots[slot].rider)
                        snapshot_pack(*rider, snapshot_space(s.track.hf), state);
                    break;
                case MsgRaceClock:
                case MsgRiderStates:
                    racing = m.race == race;
                    // The highest server tic seen goes back to the server in each state this
                    // client sends.
                    highest = std::max(highest, m.server_tic);
                    break;
                case MsgRaceRestart:
                    race = m.race;
                    send(encode_slot_word(MsgRaceRestart, slot, key, race));
                    break;
                case MsgReliable: send(encode_client_reliable_ack(slot, key, m.sequence)); break;
                default: break;
            }
        }
        // At 128 tics a second, sending every fourth tic gives 32 states a second.
        if (racing && s.race->tic % 4 == 0)
            send(encode_client_states(slot, key, race, highest, uint32_t(s.race->tic), state));
    }
};

void BM_RelayFortyRiders(benchmark::State& state) {
    GameDataEnvironment environment("tarvex-server-bench");
    ServerOptions options = test_server_options(environment.home);
    options.max_riders = kRiders;
    options.laps = 100;  // nobody finishes while it is measured
    options.warmup_seconds = 2;
    Server server;
    std::string error;
    if (!server_start(server, options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    for (int i = 0; i < kRiders; ++i) clients.push_back(std::make_unique<ScriptedClient>(server.port));
    // The clock starts at 1 and each tic advances it by 1/128 s.
    double now = 1;
    double server_cpu = 0;
    // Only server_step lies inside the CPU bracket. The clients then read what the server sent and
    // answer it, and their work is not counted.
    auto tic = [&]() {
        now += 1.0 / 128;
        const double before = thread_cpu_seconds();
        server_step(server, now);
        server_cpu += thread_cpu_seconds() - before;
        for (size_t i = 0; i < clients.size(); ++i) clients[i]->step(server, int(i));
    };
    for (auto& c : clients) c->send(encode_connect_request(false, 0, 1));
    // Everyone joins; then the gate drops and the field gets going.
    while (now < 1 + options.warmup_seconds + 6) tic();
    int racing = 0;
    for (auto& c : clients) racing += c->racing;
    // The run is skipped unless all 40 clients are racing and the server is in its racing phase.
    if (racing != kRiders || server.phase != ServerPhase::Racing) {
        state.SkipWithError("the field did not get into the race");
        return;
    }

    const ServerStats start_stats = server.stats;
    // The totals start at minus the traffic so far. Adding the final counts later leaves only the
    // measured period, because the unsigned wraparound cancels.
    uint64_t bytes_in = 0, datagrams_in = 0;
    for (auto& c : clients) {
        bytes_in -= c->bytes_in;
        datagrams_in -= c->datagrams_in;
    }
    int seconds = 0;
    double total_cpu = 0;
    for (auto _ : state) {
        server_cpu = 0;
        for (int i = 0; i < 128; ++i) tic();
        // With manual time, each iteration reports the server's CPU time over its 128 tics rather
        // than the wall time.
        state.SetIterationTime(server_cpu);
        total_cpu += server_cpu;
        ++seconds;
    }
    int largest = 0;
    for (auto& c : clients) {
        bytes_in += c->bytes_in;
        datagrams_in += c->datagrams_in;
        largest = std::max(largest, c->largest);
    }
    // The count is client-seconds: with 10 iterations, 10 × 40 = 400.
    const double per_client = double(seconds) * kRiders;
    // This is server CPU per simulated second: 0.05 s of CPU each second gives 5%.
    state.counters["cpu_percent_of_a_core"] = 100.0 * total_cpu / double(seconds);
    state.counters["bytes_per_s_per_client"] = double(bytes_in) / per_client;
    state.counters["datagrams_per_s_per_client"] = double(datagrams_in) / per_client;
    state.counters["largest_datagram"] = largest;
    state.counters["dropped"] = double(server.stats.dropped - start_stats.dropped);
    server_stop(server);
}
// Ten iterations make exactly ten simulated seconds of race.
BENCHMARK(BM_RelayFortyRiders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
