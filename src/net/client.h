#pragma once
// The race server client: it joins a server over UDP, passes the handshake that fixes its slot,
// the race, the track and every other rider's bike and looks, then streams the local rider's
// state 32 times a second and feeds the other riders' states into the race. A small reliable
// channel (stop-and-wait, resent every 0.5 s, delivered in order) carries chat, gate crossings,
// terrain deformation, client info, text commands and file uploads.
//
// Everything runs in network_step, once per tic before the race tic, on the main thread.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/stream.h"
#include "net/protocol.h"
#include "net/udp.h"
#include "race/race_reset.h"

struct RaceState;

// The handshake and race states; the numbers are the protocol's.
enum class ConnectionState : int {
    Contacting = 0,
    SendingInfo = 3,
    TrackAck = 5,
    BikeAck = 7,
    Joining = 9,
    Racing = 11,
    Restarting = 14,
    Disconnecting = 15,
};

// What the client knows of one slot. Presence: 0 empty, 1 the local client, 5 a rider of
// another client whose bike_info arrived.
enum SlotPresence : uint8_t { PresenceEmpty = 0, PresenceLocal = 1, PresenceRemote = 5 };
struct NetSlot {
    uint8_t presence = PresenceEmpty;
    ClientInfo info;            // bike, textures, number (<= 3 characters), rider name
    uint32_t last_applied = 0;  // tic of the last state applied
    uint32_t ping = 0;          // tics
};

// One queued reliable datagram of ours: only the head is in flight.
struct ReliableNode {
    double next_send = 0;  // seconds; 0 = at once
    uint32_t sequence = 0;
    Datagram datagram;
};

// A datagram held by the fake-lag pool.
struct HeldDatagram {
    double arrival = 0;
    NetAddress from;
    std::vector<uint8_t> bytes;
};

// Sending a file of "@outgoing/" to the server.
struct FileUpload {
    UniqueStream file;
    std::string closing;   // "namefile <name>", empty when there is none
    bool allowed = false;  // the server answered "sendready"
    double next_part = 0;  // seconds of game time
};

inline constexpr double kPeriodicSendSeconds = 1.0;
inline constexpr double kReliableResendSeconds = 0.5;
inline constexpr double kUploadPartSeconds = 0.25;
inline constexpr int kUploadPartBytes = 256;
inline constexpr int kHeldReliableLimit = 64;  // early arrivals kept; more are left for resends
inline constexpr int kFakeLagPool = 1024;
inline constexpr int kLeaveTries = 5;          // disconnects sent to a server that never answers
inline constexpr int32_t kMaxKnockoutTics = 460800;
inline constexpr int kMaxServerAddress = 127;

// What the client needs from the program around it.
struct NetServices {
    // Whether a track of exactly this directory name is installed.
    std::function<bool(const std::string& track)> track_installed;
    // Resets and starts the race the server announced; false when the track failed to load.
    std::function<bool(const RaceReset& request)> start_race;
    // Whether client info may go out now (the front end is not on one of its editing screens).
    std::function<bool()> info_may_be_sent;
    // The server switched arcade physics off for the local rider.
    std::function<void()> arcade_disabled;
};

struct NetClient {
    std::optional<std::string> connect_address;  // none: no connection wanted
    int socket = kNoSocket;
    NetAddress server;
    ConnectionState state = ConnectionState::Contacting;
    uint32_t client_slot = kNoNetSlot;
    uint32_t key = 0;
    uint32_t race = 0;  // 0 = none yet
    uint32_t nonce = 0;
    uint32_t login_number = 0;
    std::array<uint8_t, kLoginKeyBytes> login_key{};
    std::optional<std::string> password;  // never logged
    double last_periodic_send = 0;        // 0 forces a send on the next step
    int leave_sends = 0;                  // disconnects sent in state Disconnecting

    std::deque<ReliableNode> out_queue;
    uint32_t next_out_sequence = 0;
    std::map<uint32_t, std::vector<uint8_t>> held;  // early arrivals by sequence
    uint32_t next_in_sequence = 0;

    // The race the server announced.
    uint32_t duration = 0, laps = 0, gate_drop = 0;
    Digest160 track_digest{};
    std::string track_name;
    uint32_t last_bike_slot = kNoNetSlot;
    uint32_t gate_position = kNoNetSlot;  // kNoNetSlot: not racing

    uint32_t highest_server_tic = 0;  // 0 = none
    uint32_t server_tic_estimate = 0;
    int last_crossing_count = 0;

    bool info_changed = false;
    bool arcade_disabled = false;
    float off_course_bias = 10.0f;
    float off_course_scale = 1.5f;
    std::array<int32_t, kKnockoutEntries> knockout{};
    ClientInfo player;  // the player's current choices, sent as client info

    double fake_lag = 0;  // seconds, 0..1
    int fake_loss = 0;    // percent, 0..100
    std::deque<HeldDatagram> lag_pool;
    std::minstd_rand loss_random{1};

    bool fixed_files_ok = true;
    std::array<NetSlot, kNetSlots> slots;
    FileUpload upload;
    NetServices services;
};

// The per-tic entry point. `now` is the main loop's clock in seconds.
void network_step(NetClient& client, RaceState& race, double now);

// After each race tic: the local rider's finished deformation packets go to the server.
void send_race_events(NetClient& client, const RaceState& race);

// Starts a connection on the next step when the socket is closed.
void set_connect_address(NetClient& client, const std::string& address);

bool net_connected(const NetClient& client);

// Sends one disconnect when a socket is open, closes it and resets the record; the connect
// address is cleared. For leaving at once (the program ends, a new offline race).
void disconnect_now(NetClient& client, RaceState& race);

// Asks to leave: the client goes to Disconnecting and says so once a second until the server
// answers, or closes by itself after a few tries.
void request_leave(NetClient& client);

// The Multiplayer page's "Request Restart" while racing.
void request_restart(NetClient& client);

// A console line that is not a command (the console keeps chat to one line in 2 s); false when
// there is no connection to send it on.
bool send_chat(NetClient& client, const std::string& text);

// Queues a reliable message (the caller checks that a socket is open).
void queue_reliable(NetClient& client, uint8_t inner, const void* payload, int length);

// The local client's ping in tics, as the server last echoed its tic (the HUD shows it).
uint32_t client_ping_tics(const NetClient& client);

// The race reset the server's race asks for: the presence table as a line-up, the announced
// riders, the start tic and the local gate position.
RaceReset network_race_reset(const NetClient& client);

// The client's view that the race reads (connected, slot, gate position, server tic, the
// off-course rule).
void publish_online_view(const NetClient& client, RaceState& race);

// File uploads: the console's "sendfile" with its argument (a file of the home's "outgoing"
// folder), the step that sends parts, the server's answers.
void send_file(NetClient& client, const std::string& argument);
void file_send_step(NetClient& client, double now);
void on_send_ready(NetClient& client);
void on_send_denied(NetClient& client);

// A texture name from the server that may be used as a file name, else "" (the default).
std::string safe_texture_name(const std::string& name);

// A rider's bike, look and name as its client announced them, every texture name checked as
// above.
NetworkRider network_rider_of(const ClientInfo& info);

// A gate crossing another copy of the race reported: the slot's rider gets crossing `index` at
// `tic`, and its later crossings go. False for a slot without a rider or an index out of range.
bool apply_relayed_crossing(RaceState& race, uint32_t slot, int32_t index, int32_t tic);

// The race length text: "%d laps", "%d minutes" or "%d minutes + %d laps".
std::string race_length_text(uint32_t duration, uint32_t laps);
