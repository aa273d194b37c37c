#pragma once
// The program's log file. The first call decides where the log goes: VELK_LOGFILE when it is set,
// otherwise a first message of the form "VELK_LOGFILE=name" names it (and is not itself logged).
// Every line carries a "[h:mm:ss.hh] " prefix from the platform clock.
#include <string>

#include "platform/clock.h"

// Formatted logging. A null format closes the log file.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "Error: %s\n" and remembers the text for last_error().
void log_error(const char* text);
const char* last_error();

// Closes the log and forgets that the first call happened, so the next call configures it anew.
void log_reset();

// The prefix written before every line, e.g. "[1:02:05.50] " for 3725.5 s.
std::string log_prefix(ClockTime t);
