#pragma once
// What the server's own files share: sending, the reliable channel, clients and the race.
#include "server/server.h"

void send_to(Server& s, const NetAddress& to, const Datagram& d);
void send_client(Server& s, ServerClient& c, const Datagram& d);
// Queues a reliable message; the payload is cut to what every client takes.
void queue_server_reliable(Server& s, ServerClient& c, uint8_t inner, const void* payload,
                           int length);
void queue_command(Server& s, ServerClient& c, const std::string& text);
// The slot goes free; `tell` sends the client a disconnect first.
void free_client(Server& s, int slot, bool tell);
// A new race: the next race number, the field rebuilt from the bots and every client that gave
// its info, a fresh gate drop; clients already in a race are told to restart.
void start_race(Server& s);
// A rider as the clients are told it: a client's own info, or the computer rider's bike and gear.
ClientInfo rider_info(const Server& s, int slot);
// Closes an upload's file; unless `keep`, its unfinished temporary file goes.
void close_upload(ServerUpload& u, bool keep);
// Newcomers who gave their info in this step: one restart of the warm-up takes them all in.
void take_newcomers(Server& s);
void handle_datagram(Server& s, const NetAddress& from, const uint8_t* bytes, int length);

// Everyone who has joined a race (chat goes to them).
template <typename F>
void for_joined(Server& s, F f) {
    for (ServerClient& c : s.clients)
        if (c.stage == ClientStage::Joined) f(c);
}

// Everyone in the current race: ruts and gate times belong to it.
template <typename F>
void for_current(Server& s, F f) {
    for (ServerClient& c : s.clients)
        if (c.stage == ClientStage::Joined && c.race == s.race_number) f(c);
}
