#pragma once
// tarvex-server's command line.
#include <string>

#include "server/server.h"

enum class OptionsResult { Run, Help, Error };

// Reads the options into `options`. The password comes from --password-file (its first line)
// or else the environment variable TARVEX_SERVER_PASSWORD, never from the command line itself,
// where every user of the machine could read it. On Error, `error` says what was wrong.
OptionsResult parse_server_options(int argc, const char* const* argv, ServerOptions& options,
                                   std::string* error);

extern const char kServerHelp[];
