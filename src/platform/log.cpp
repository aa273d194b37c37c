/*
 * Keeps one mutex-guarded log record: the open file, whether configuration has happened, and the
 * last error text. The first log_printf after start or log_reset configures the file. It uses the
 * environment or a configuring first message, then writes two header lines. Every written line
 * gets a clock prefix. A null format closes the file, and log_error also stores its text for
 * last_error.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct LogState {
    FILE* file = nullptr;
    // Set even when no file opens; every later line is then dropped until log_reset.
    bool configured = false;  // the first call has happened
    std::string last_error = "Unknown";
    std::mutex lock;  // keeps each line's prefix and text together across threads
};

LogState g_log;

constexpr const char kConfigPrefix[] = "VELK_LOGFILE=";

// Opens the log according to the environment and, when the first message is a configuration call,
// the name it carries. Returns true when `message` was that configuration call.
bool configure(const char* message, std::string& opened_name) {
    const char* env_name = getenv("VELK_LOGFILE");
    // Checked even when the environment names the file, so a configuring message is always
    // swallowed; its name is only used without the variable.
    bool is_config = strncmp(message, kConfigPrefix, sizeof kConfigPrefix - 1) == 0;
    std::string name;
    if (env_name) {
        name = env_name;
    } else if (is_config) {
        // Trailing line ends are stripped: a message of the prefix plus "run.log\n" names
        // "run.log".
        name = message + sizeof kConfigPrefix - 1;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    }
    g_log.configured = true;
    if (name.empty()) return is_config;

    const char* mode = "w";
    // A leading ">>" appends and ">" truncates, e.g. ">>run.log" opens run.log in mode "a".
    if (name.compare(0, 2, ">>") == 0) {
        name.erase(0, 2);
        mode = "a";
    } else if (name.compare(0, 1, ">") == 0) {
        name.erase(0, 1);
    }
    // This replaces the mode entirely, including an append chosen by ">>".
    if (const char* flags = getenv("VELK_LOGFILE_FLAGS")) mode = flags;
    // A failed open leaves the file null, so lines are silently dropped.
    g_log.file = fopen(name.c_str(), mode);
    opened_name = name;
    return is_config;
}

void write_line_locked(const char* text) {
    // Lines are dropped while no file is open. A text whose first byte is 0x13 is not written
    // either.
    if (!g_log.file || static_cast<unsigned char>(text[0]) == 0x13) return;
    // The prefix is stamped when the line is written, not when the message was formatted.
    std::string prefix = log_prefix(clock_now());
    fputs(prefix.c_str(), g_log.file);
    fputs(text, g_log.file);
    fflush(g_log.file);
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The measuring pass uses a copy because formatting consumes a va_list.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    vsnprintf(out.data(), size_t(n) + 1, format, args);
    return out;
}

}  // namespace

std::string log_prefix(ClockTime t) {
    // Truncates rather than rounds: 59.999 s gives 5999 hundredths, "[0:00:59.99] ".
    int64_t hundredths = t.sec * 100 + t.usec / 10000;
    char buf[48];
    snprintf(buf, sizeof buf, "[%d:%02d:%02d.%02d] ", int(hundredths / 360000),
             int(hundredths / 6000 % 60), int(hundredths / 100 % 60), int(hundredths % 100));
    return buf;
}

void log_printf(const char* format, ...) {
    std::lock_guard<std::mutex> hold(g_log.lock);
    // `configured` stays true, so later messages are dropped until log_reset.
    if (!format) {
        if (g_log.file) fclose(g_log.file);
        g_log.file = nullptr;
        return;
    }
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);

    if (!g_log.configured) {
        std::string name;
        bool was_config = configure(message.c_str(), name);
        std::string opened = "Logfile \"" + name + "\" opened\n";
        write_line_locked(opened.c_str());
        write_line_locked("VELK 0.31\n");
        // A configuring message is consumed; any other first message follows the two header lines.
        if (was_config) return;
    }
    write_line_locked(message.c_str());
}

void log_error(const char* text) {
    log_printf("Error: %s\n", text);
    // A separate lock, since log_printf takes the non-recursive mutex itself and has released it
    // by now.
    std::lock_guard<std::mutex> hold(g_log.lock);
    g_log.last_error = text ? text : "Unknown";
}

// Points into the stored string, which the next log_error replaces.
const char* last_error() { return g_log.last_error.c_str(); }

void log_reset() {
    std::lock_guard<std::mutex> hold(g_log.lock);
    if (g_log.file) fclose(g_log.file);
    g_log.file = nullptr;
    // The next log_printf reads the environment again and may open a different file.
    g_log.configured = false;
}
