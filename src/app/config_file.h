#pragma once
// The configuration file "@config": the settings, the key bindings and the player's bike setup,
// read once at start-up and written once at shutdown.
#include <string>

#include "bike/bike_setup.h"
#include "config/settings.h"

struct Stream;

inline constexpr char kConfigFileName[] = "@config";

// What reading found. Lines with unknown keys are not counted as bad: they may come from
// another version of the game.
struct ConfigReadResult {
    int applied = 0;
    int bad = 0;              // malformed values, lines too long, lines that are not text
    int first_bad_line = 0;   // 1-based; 0 when there were none
};

// Applies every "key=value" line of `stream`: the bike setup's keys first, then the settings;
// later lines win. Lines longer than 1023 bytes are dropped whole.
ConfigReadResult read_config_stream(Settings& s, BikeSetup& setup, Stream* stream);

// Reads "@config" when there is one, and reports its bad lines once, in one message. False when
// there was no file to read.
bool read_config(Settings& s, BikeSetup& setup);

// The file's text: every key, one per line, in the order it is written.
std::string config_text(Settings& s, BikeSetup& setup);

// Writes "@config" through a temporary file renamed over the old one, so a crash or a full disk
// keeps the old file whole. A failure is said on standard error; false then.
bool write_config(Settings& s, BikeSetup& setup);
