#pragma once
// The command line: every option, tested left to right in table order, with the bad-value
// messages and exit statuses players and scripts rely on.
#include <string>

#include "config/settings.h"
#include "config/startup_options.h"

// The arguments still to read. "--" sets `end_of_options`: after it nothing is an option.
struct ArgCursor {
    int remaining = 0;
    char** position = nullptr;
    bool end_of_options = false;
};

// Matches the current argument against an option and consumes it when it matches. With
// `wants_value`, "--name value" and "--name=value" both match; `*value` is null when "--name"
// is the last argument. An argument "--" is consumed, ends the options and does not match.
bool match_option(ArgCursor& cursor, const char* name, bool wants_value, const char** value);

// Where the options land.
struct CommandLineTargets {
    StartupOptions* options;
    DetailParams* detail;
    Settings* settings;
};

struct CommandLineResult {
    bool proceed = true;     // false: the program ends now with `exit_status`
    int exit_status = 0;
    bool open_home = false;  // "--open-home": open the home folder and end
    bool show_help = false;  // "--help": print usage_text() and end
};

// Parses argv[1..argc-1]. Messages for standard error are appended to `errors`; they may be
// there even when parsing succeeds ("--bikes doesn't do anything anymore").
CommandLineResult parse_command_line(int argc, char** argv, const CommandLineTargets& targets,
                                     std::string* errors);

// After the options: a connect address drops the track, and headless runs pace themselves at
// a fixed game time a frame. Problems are appended to `errors`; false means exit with status 1.
bool finish_command_line(StartupOptions* options, std::string* errors);

// One line per option.
std::string usage_text();

// The connect address rules: "tarvex:" dropped, the Server setting set, the history updated.
// Returns the address to connect to.
std::string apply_connect_address(const char* value, Settings* settings);

// --password-file: the first line of the file (without its line end), so the password need not
// show in the process list. False, with a message on standard error, when it cannot be read.
bool read_password_file(const char* path, std::optional<std::string>* password);
