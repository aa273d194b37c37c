#pragma once
// Our race server: the other end of the client protocol. It admits clients (protocol version,
// free slots, the optional password), hands out the race, the track and every rider's looks,
// relays rider states every 4 tics and carries the reliable channel (chat, gate times, ruts,
// uploads, commands). It runs the race itself with the game's own race code: its computer riders
// ride there and are relayed like any client's rider, and the results come from that race.
//
// One race at a time: warm-up until the gate drops (a new rider in the warm-up restarts the race
// so everyone knows everyone), the race, the results written, a pause, the next race.
//
// Everything runs in server_step, called as often as the caller likes with its clock; the race
// advances one tic per 1/128 s of that clock.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bike/physics_world.h"
#include "net/protocol.h"
#include "net/udp.h"
#include "race/race_state.h"
#include "track/collision_shape.h"
#include "track/track.h"

struct ServerOptions {
    int port = kDefaultServerPort;  // 0: any free port (tests)
    bool loopback_only = false;     // listen on 127.0.0.1 only
    std::string track = "rabbithill";
    int laps = 3;
    int minutes = 0;  // a time limit; 0 for a race run by laps alone
    int max_riders = 20;  // computer riders and clients together
    std::optional<std::string> password;  // never logged
    std::string sandbox;                  // uploads land here; empty: uploads refused
    int64_t upload_limit = 4 << 20;       // bytes per file
    int bots = 0;
    std::string results_path = "results.txt";
    double warmup_seconds = 10;   // from the race's start to the earliest gate drop
    double pause_seconds = 15;    // after the results, before the next race
    double timeout_seconds = 20;  // a client heard from no longer is dropped
    double rate_limit = 400;      // datagrams per second and address, sustained
    uint32_t seed = 0;            // 0: from the system's random source
};

// Where a client stands in the handshake, as the server sees it.
enum class ClientStage : uint8_t {
    Free,
    Admitted,  // connect_accept sent, waiting for client info
    Informed,  // race_info sent, bike_info and race_join follow the client's acknowledgments
    Joined,    // race_join sent: clock and states go to it
};

// An upload in progress into the sandbox.
struct ServerUpload {
    int fd = -1;
    std::string temp_path;
    int64_t bytes = 0;
};

struct ServerClient {
    ClientStage stage = ClientStage::Free;
    NetAddress address;
    uint32_t key = 0;
    uint32_t nonce = 0;
    uint32_t login_number = 0;
    ClientInfo info;
    std::string info_text;  // as the other clients are told it
    bool has_info = false;
    uint32_t race = 0;           // the race number this client was told
    uint32_t gate_position = kNoNetSlot;
    bool erosion_sent = false;   // the "erode" command of this race went out
    int32_t states_from_tic = 0;  // other riders' states go to it from this race tic on
    double last_heard = 0;
    uint32_t client_tic = 0;     // the last tic the client sent a state for (echoed back)
    uint32_t highest_tic = 0;    // the server tic the client last said it had
    bool has_state = false;
    uint32_t state_tic = 0;
    RiderSnapshot state;

    // The reliable channel: a window of datagrams in flight, each resent every 0.5 s.
    struct Outgoing {
        uint32_t sequence = 0;
        double next_send = 0;
        Datagram datagram;
    };
    std::deque<Outgoing> out;
    uint32_t next_out_sequence = 0;
    uint32_t next_in_sequence = 0;
    std::map<uint32_t, std::vector<uint8_t>> held;  // early arrivals by sequence
    // What the client may have relayed to everyone: chat, ruts and gate times per second.
    double relay_tokens = 0;
    double relay_refilled = 0;
    double last_chat = -1e9;
    ServerUpload upload;
};

enum class ServerPhase : uint8_t { Idle, Warmup, Racing, Finished };

// Per-address rate limit: a bucket of datagrams that refills over time.
struct RateBucket {
    double tokens = 0;
    double last = 0;
};

struct ServerStats {
    uint64_t datagrams_in = 0, datagrams_out = 0, bytes_out = 0;
    uint64_t dropped = 0;  // malformed, wrong key or slot, rate limited
    uint64_t relay_refused = 0;  // chat, ruts and gate times over a client's allowance
    uint64_t results_written = 0;
};

struct Server {
    ServerOptions options;
    int socket = kNoSocket;
    int port = 0;  // the port bound
    std::function<void(const std::string&)> log;  // status lines; never passwords

    // The race, run with the game's race code.
    ShapeCache shapes;
    TrackServices track_services;
    TrackList tracks;
    Track track;
    PhysicsWorld physics;
    std::unique_ptr<RaceState> race;
    bool physics_made = false;

    ServerPhase phase = ServerPhase::Idle;
    uint32_t race_number = 0;
    int32_t gate_drop = 0;    // tic
    int32_t tic_limit = 0;    // the race ends here at the latest
    double race_clock_start = 0;  // the clock at tic 0 of the race
    double pause_until = 0;
    double now = 0;
    int roster_restarts = 0;  // warm-ups restarted for newcomers since the last full race
    bool roster_changed = false;  // newcomers in this step: one restart takes them all in

    std::array<ServerClient, kNetSlots> clients;
    std::unordered_map<uint64_t, RateBucket> buckets;
    uint64_t random_state = 0;
    ServerStats stats;
};

// Opens the socket, finds and loads the track. False with `error` set when it cannot run.
bool server_start(Server& server, const ServerOptions& options, std::string* error);
// Handles every waiting datagram, advances the race to `now` and sends what is due.
void server_step(Server& server, double now);
// Writes what it has of the race, tells every client goodbye and closes.
void server_stop(Server& server);

// The race's current tic (the server tic the clients follow).
int32_t server_tic(const Server& server);
int server_client_count(const Server& server);

// Whether a file name from a client may be created in the sandbox: not empty, at most 128
// bytes, no "/", "\\" or "..", no control character, and not starting with "." or "-".
bool upload_name_allowed(const std::string& name);

// The results file's text: the race's own results once they are final, else the running order
// so far, marked provisional.
std::string server_results_text(const RaceState& race, bool final, long date);
