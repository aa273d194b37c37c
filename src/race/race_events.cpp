/*
 * Fills and empties the outbox of a tic. Events are appended in the order they are posted. An
 * erosion packet event carries its packet's index in packets, which stays valid until the next
 * clear.
 */
#include "race/race_events.h"

#include "core/messages.h"

void clear_race_events(RaceEvents& outbox) {
    outbox.events.clear();
    outbox.packets.clear();
}

void post_race_event(RaceEvents& outbox, RaceEventKind kind, int slot, int32_t tic, int value) {
    outbox.events.push_back(RaceEvent{kind, slot, tic, value, {}});
}

void post_race_message(RaceEvents& outbox, int slot, int32_t tic, const char* text) {
    print_message(text);
    outbox.events.push_back(RaceEvent{RaceEventKind::Message, slot, tic, 0, text});
}

void post_erosion_packet(RaceEvents& outbox, int slot, int32_t tic, const ErosionPacket& packet) {
    outbox.packets.push_back(packet);
    // The index is the position of the packet just pushed, for example 0 for the first packet
    // after a clear.
    post_race_event(outbox, RaceEventKind::ErosionPacket, slot, tic, int(outbox.packets.size()) - 1);
}
