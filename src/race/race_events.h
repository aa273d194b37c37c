#pragma once
// What happened in the last race tic, for the layers above the race: the HUD, the sound, the
// front end and the network client read the outbox after the tic and never reach into the race
// to find out. The race empties it as each tic (and each reset) begins.
#include <cstdint>
#include <string>
#include <vector>

#include "bike/rider.h"
#include "track/deformation.h"

enum class RaceEventKind : uint8_t {
    Message,        // a race message for the player (text); also printed on screen
    Crash,          // a rider fell
    GateCrossing,   // value: the gate index crossed (0-based, in the rider's gate order)
    Lap,            // value: laps completed
    Finish,         // the rider's race is over
    GateDrop,       // the starting gate began to fall
    ErosionPacket,  // value: index into RaceEvents::packets, a packet this copy sent
};

struct RaceEvent {
    RaceEventKind kind = RaceEventKind::Message;
    int32_t slot = kNoSlot;  // the rider it concerns, if any
    int32_t tic = 0;     // the race tic it happened in
    int32_t value = 0;
    std::string text;
};

struct RaceEvents {
    std::vector<RaceEvent> events;
    std::vector<ErosionPacket> packets;  // the bytes of ErosionPacket events
};

void clear_race_events(RaceEvents& outbox);
void post_race_event(RaceEvents& outbox, RaceEventKind kind, int slot, int32_t tic, int value = 0);
// A message: printed for the player now and posted for the layers above.
void post_race_message(RaceEvents& outbox, int slot, int32_t tic, const char* text);
void post_erosion_packet(RaceEvents& outbox, int slot, int32_t tic, const ErosionPacket& packet);
