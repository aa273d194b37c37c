#pragma once
// On-screen messages: the one way to tell the player something during play. Every message is
// logged in full; the screen keeps the newest lines, each cut to 255 characters.
#include <array>

inline constexpr int kMessageRingLines = 1000;
inline constexpr int kMessageLineChars = 255;
inline constexpr int kMaxMessageLines = 1000;

struct MessageRing {
    std::array<std::array<char, kMessageLineChars + 1>, kMessageRingLines> lines{};
    int next = 0;           // the line written next
    int shown = 0;          // lines on screen, the newest `shown` before `next`
    int message_lines = 5;  // the player's setting, clamped to 0..kMaxMessageLines
    double expiry = 0.0;    // game_clock at which the oldest shown line goes
};

extern MessageRing message_ring;

void print_message(const char* text);
// print_message of a printf-style text, cut at 1023 bytes.
void print_messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clear_messages();
void set_message_lines(int count);

// Once per frame: past the expiry time one shown line goes, and the next goes 5 s later.
void expire_messages();

// The i-th shown line, 0 being the oldest on screen.
const char* shown_message(int i);
