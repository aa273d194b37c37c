#pragma once
// Scripted input for the headless back end. One event per line:
//     <time in seconds of game time> <control name> down|up
// for example "1.5 right ctrl down". "#" starts a comment; blank lines are skipped. Control
// names are resolved exactly as key bindings are.
#include <string>
#include <vector>

#include "platform/platform.h"

struct InputScriptError {
    int line = 0;  // 1-based; 0 when the file itself could not be read
    std::string message;
};

bool parse_input_script(Platform& platform, const std::string& text,
                        std::vector<InputEvent>* events, InputScriptError* error);

// Reads the whole file (at most kMaxInputScriptBytes).
inline constexpr size_t kMaxInputScriptBytes = 16u << 20;
bool read_input_script(const char* path, std::string* text, InputScriptError* error);
