// tarvex-server: runs one race after another for online play, headless, until SIGTERM or
// SIGINT; then it writes what it has of the race and tells every client goodbye.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include <poll.h>
#include <sys/stat.h>

#include "files/file_index.h"
#include "server/server.h"
#include "server_options.h"

namespace {

// Only the signal handler sets this flag, and the main loop polls it; volatile sig_atomic_t makes
// that write from a handler well defined.
volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

// Times come from the monotonic clock, so changes to the wall clock do not make the race time
// passed to server_step jump.
double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Serves as the server's log callback: each line goes to standard error, prefixed with the local
// time as HH:MM:SS.
void print_line(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    fprintf(stderr, "[%s] %s\n", stamp, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    switch (parse_server_options(argc, argv, options, &error)) {
        case OptionsResult::Help: fputs(kServerHelp, stdout); return 0;
        case OptionsResult::Error:
            fprintf(stderr, "tarvex-server: %s\nTry 'tarvex-server --help'.\n", error.c_str());
            return 1;
        case OptionsResult::Run: break;
    }
    // A bad sandbox path stops the program with status 1 before any socket is opened.
    if (!options.sandbox.empty()) {
        struct stat info;
        if (stat(options.sandbox.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            fprintf(stderr, "tarvex-server: the sandbox %s is not a directory\n", options.sandbox.c_str());
            return 1;
        }
    }
    if (!locate_game_data()) {
        fprintf(stderr, "tarvex-server: Can't find game data\n");
        return 1;
    }
    Server server;
    server.log = print_line;
    if (!server_start(server, options, &error)) {
        fprintf(stderr, "tarvex-server: %s\n", error.c_str());
        server_stop(server);
        return 1;
    }
    // The handlers go in only after the server has started, so an earlier SIGINT still ends the
    // process the default way.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const double start = monotonic_seconds();
    while (!stop_requested) {
        // The time given is seconds since the loop began; for example, 1.5 after one and a half
        // seconds.
        server_step(server, monotonic_seconds() - start);
        // Wake for the next datagram or the next tic, whichever comes first.
        pollfd p{server.socket, POLLIN, 0};
        // The 2 ms timeout bounds the wait, and the return value is ignored: whether a datagram
        // arrived, the time ran out or a signal interrupted the wait, the loop checks the flag and
        // steps again.
        poll(&p, 1, 2);
    }
    print_line("Stopping");
    server_stop(server);
    return 0;
}
