/*
 * Turns tarvex-server's arguments into a ServerOptions, failing with a message in `error` at the
 * first bad one. Every option except --help takes exactly one following value. The numeric options
 * are checked against inclusive ranges held in a table, and the others are plain strings. After
 * the loop, the rules that involve more than one option are checked, and the password is loaded
 * from the file or the environment.
 */
#include "server_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

const char kServerHelp[] =
    "Usage: tarvex-server [options]\n"
    "Runs one race after another for the game's online play.\n"
    "\n"
    "  --port N            UDP port to listen on (default 19800)\n"
    "  --track NAME        track directory to race on (default rabbithill)\n"
    "  --laps N            laps of each race, or laps after the time limit (default 3)\n"
    "  --minutes N         time limit of each race in minutes (default 0: laps only)\n"
    "  --max-riders N      riders in a race, computer riders included (default 20, at most 160)\n"
    "  --password-file F   clients must give the password on the first line of F;\n"
    "                      else the TARVEX_SERVER_PASSWORD environment variable, if set\n"
    "  --sandbox DIR       accept uploaded files into DIR (refused without it)\n"
    "  --bots N            computer riders in every race (default 0)\n"
    "  --results FILE      where the results of each race are written (default results.txt)\n"
    "  --help              this text\n";

namespace {

// The whole text must be a base-10 number within [low, high]: "20x", an empty string and an
// out-of-range value that sets errno all fail, and `out` is left untouched then.
bool read_int(const char* text, int low, int high, int* out) {
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    *out = int(v);
    return true;
}

// Only the first line is kept, with a trailing carriage return dropped so that a file saved with
// CRLF gives the same password; an empty file yields an empty password.
bool read_password_file(const std::string& path, std::string* password) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::getline(in, *password);
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
}

}  // namespace

OptionsResult parse_server_options(int argc, const char* const* argv, ServerOptions& options,
                                   std::string* error) {
    std::string password_file;
    struct IntOption {
        const char* name;
        int* value;
        int low, high;
    };
    // Each entry holds an option name, the field it fills and its inclusive range; --bots stops at
    // 159 so that one place under the largest --max-riders can still go to a client.
    const IntOption ints[] = {
        {"--port", &options.port, 0, 65535},         {"--laps", &options.laps, 0, 1000},
        {"--minutes", &options.minutes, 0, 600},     {"--max-riders", &options.max_riders, 1, 160},
        {"--bots", &options.bots, 0, 159},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help returns as soon as it is seen, and options after it are not checked.
        if (arg == "--help" || arg == "-h") return OptionsResult::Help;
        // An option in last place has no value to take, so it is rejected, whatever its name.
        if (i + 1 >= argc) {
            *error = "unknown option or missing value: " + arg;
            return OptionsResult::Error;
        }
        // Advancing i here consumes the value, so the loop never treats the value as an option.
        const char* value = argv[++i];
        bool known = false;
        // When an option is repeated, its later value overwrites the earlier one.
        for (const IntOption& o : ints) {
            if (arg != o.name) continue;
            known = true;
            if (!read_int(value, o.low, o.high, o.value)) {
                *error = arg + " needs a number from " + std::to_string(o.low) + " to " +
                         std::to_string(o.high);
                return OptionsResult::Error;
            }
        }
        if (known) continue;
        if (arg == "--track") options.track = value;
        else if (arg == "--sandbox") options.sandbox = value;
        else if (arg == "--results") options.results_path = value;
        else if (arg == "--password-file") password_file = value;
        else {
            *error = "unknown option: " + arg;
            return OptionsResult::Error;
        }
    }
    if (options.laps == 0 && options.minutes == 0) {
        *error = "a race needs laps or minutes";
        return OptionsResult::Error;
    }
    // With --max-riders 20, --bots 19 passes and --bots 20 fails.
    if (options.bots >= options.max_riders) {
        *error = "--bots must leave room for a client under --max-riders";
        return OptionsResult::Error;
    }
    // The password file takes priority; the environment variable is read only when no file was
    // given.
    if (!password_file.empty()) {
        std::string password;
        if (!read_password_file(password_file, &password)) {
            *error = "can't read the password file " + password_file;
            return OptionsResult::Error;
        }
        options.password = password;
    } else if (const char* from_environment = getenv("TARVEX_SERVER_PASSWORD")) {
        options.password = std::string(from_environment);
    }
    // An empty password from either source counts as no password.
    if (options.password && options.password->empty()) options.password.reset();
    return OptionsResult::Run;
}
