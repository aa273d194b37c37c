/*
 * print_message logs each text in full, copies it, cut short, into the ring slot at next and
 * raises the shown count up to the player's line setting. expire_messages then retires shown lines
 * by game time, and shown_message reads them back oldest first from the slots just before next.
 */
#include "core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "platform/log.h"

MessageRing message_ring;

void print_message(const char* text) {
    size_t length = strlen(text);
    // A text holding an escape byte is followed in the log by a colour reset, so a colour it sets
    // does not carry over into later lines.
    const char* reset_colour = strchr(text, '\033') ? "\033[0m" : "";
    if (length > 0 && text[length - 1] == '\n')
        log_printf("%s%s", text, reset_colour);
    else
        log_printf("%s%s\n", text, reset_colour);

    MessageRing& ring = message_ring;
    auto& line = ring.lines[size_t(ring.next)];
    // A 300-character text keeps its first 255 characters; the slot has one more byte, for the
    // terminator.
    size_t kept = length < size_t(kMessageLineChars) ? length : size_t(kMessageLineChars);
    memcpy(line.data(), text, kept);
    line[kept] = '\0';
    ring.next = (ring.next + 1) % kMessageRingLines;
    if (ring.shown < ring.message_lines) ++ring.shown;
    // Every new message restarts the 2 s wait before the oldest shown line goes.
    ring.expiry = game_clock() + 2.0;
}

void print_messagef(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    print_message(text);
}

void clear_messages() {
    int lines = message_ring.message_lines;
    // Keeps the player's line count across the reset.
    message_ring = MessageRing{};
    message_ring.message_lines = lines;
}

void set_message_lines(int count) {
    if (count < 0) count = 0;
    if (count > kMaxMessageLines) count = kMaxMessageLines;
    message_ring.message_lines = count;
    if (message_ring.shown > count) message_ring.shown = count;
}

void expire_messages() {
    MessageRing& ring = message_ring;
    if (game_clock() > ring.expiry && ring.shown > 0) {
        --ring.shown;
        ring.expiry = game_clock() + 5.0;
    }
}

const char* shown_message(int i) {
    const MessageRing& ring = message_ring;
    if (i < 0 || i >= ring.shown) return "";
    // With next 3 and shown 5, i = 0 gives (3 − 5 + 0 + 1000) % 1000 = 998, the oldest shown line.
    // Adding the ring size keeps the index non-negative.
    int index = (ring.next - ring.shown + i + kMessageRingLines) % kMessageRingLines;
    return ring.lines[size_t(index)].data();
}
