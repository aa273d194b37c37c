#pragma once
// A race server and headless game clients in one process on 127.0.0.1, on Rabbit Hill as the
// build writes it. The test owns the clock: every step advances it by one tic and runs the
// server and every client once, so a whole online race is fast and repeatable.
#include <algorithm>
#include <cstdint>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bike/physics_world.h"
#include "files/file_index.h"
#include "net/client.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "server/server.h"
#include "track/collision_shape.h"
#include "track/track.h"

// The data root and a fresh home, for the server and the clients alike.
struct GameDataEnvironment {
    explicit GameDataEnvironment(const std::string& name)
        : home(std::filesystem::temp_directory_path() / name) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        std::filesystem::create_directories(home / "work");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QX_HOME", TARVEX_GAME_DIR, 1);
        free_file_index();
    }
    ~GameDataEnvironment() {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::filesystem::path home;
};

// A game client: the network client and its own race, track and physics, as the program wires
// them; the auto pilot rides the player's bike.
struct TestClient {
    explicit TestClient(const std::string& player_name) {
        track_services.shapes = &shapes;
        find_tracks(tracks, track_services);
        physics = create_physics_world();
        race->physics = &physics;
        race->track = &track;
        race->shapes = &shapes;
        net.player = ClientInfo{"yz250f(2017)", "", "", "", "", "7", player_name};
        net.services.track_installed = [this](const std::string& t) {
            return std::find(tracks.dirs.begin(), tracks.dirs.end(), t) != tracks.dirs.end();
        };
        net.services.start_race = [this](const RaceReset& request) {
            track.dir = net.track_name;
            RaceReset with_options = request;
            with_options.options.player_autopilot = true;
            with_options.options.learn_lines = false;
            int viewed = 0;
            ++resets;
            return reset_race(*race, with_options, tracks, RaceServices{.track = track_services}, &viewed);
        };
    }
    ~TestClient() {
        disconnect_now(net, *race);
        free_all_riders(*race);
        unload_track(track);
        destroy_physics_world(physics);
        free_shapes(shapes);
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // One pass of the main loop's tic: the network step, then the race tic once the server's
    // clock is known, keeping a tic behind the server's estimate as the main loop does.
    void step(double now) {
        network_step(net, *race, now);
        if (!net_connected(net) || net.server_tic_estimate < 1) return;
        if (net.state != ConnectionState::Joining && net.state != ConnectionState::Racing) return;
        const int64_t behind = int64_t(net.server_tic_estimate) - 1 - race->tic;
        const int tics = behind > 4 ? 2 : behind >= 1 ? 1 : 0;
        for (int i = 0; i < tics; ++i) {
            race_tic(*race);
            send_race_events(net, *race);
        }
    }

    ShapeCache shapes;
    TrackServices track_services;
    TrackList tracks;
    Track track;
    PhysicsWorld physics;
    std::unique_ptr<RaceState> race = std::make_unique<RaceState>();
    NetClient net;
    int resets = 0;
};

// A UDP socket on 127.0.0.1 that speaks to the server by hand.
struct RawClient {
    int fd = net_open();
    NetAddress server;
    explicit RawClient(int port) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        server.length = 16;
        server.address.sin_family = AF_INET;
        server.address.sin_port = htons(uint16_t(port));
        server.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~RawClient() { net_close(fd); }
    void send(const Datagram& d) { net_send(fd, d.bytes, d.length, server); }
    void send(const std::vector<uint8_t>& b) { net_send(fd, b.data(), int(b.size()), server); }
    std::vector<std::vector<uint8_t>> take() {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[2048];
        NetAddress from;
        for (int n; (n = net_receive(fd, buffer, sizeof buffer, &from)) >= 0;) got.emplace_back(buffer, buffer + n);
        return got;
    }
};

inline ServerOptions test_server_options(const std::filesystem::path& home) {
    ServerOptions o;
    o.port = 0;
    o.loopback_only = true;
    o.results_path = (home / "work" / "results.txt").string();
    o.warmup_seconds = 6;
    o.pause_seconds = 3;
    o.seed = 7;
    return o;
}

inline std::string server_address(const Server& server) {
    return "127.0.0.1:" + std::to_string(server.port);
}
