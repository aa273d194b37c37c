#pragma once
// Scripted input for the headless back end. One event per line:
//     <time in seconds of game time> <control name> down|up
// for example "1.5 right ctrl down". "#" starts a comment; blank lines are skipped. Control
// names are resolved exactly as key bindings are.
#include <string>
#include <vector>

#include "platform/platform.h"

struct InputScriptError {
    int line = 0;  // 1-based
    std::string message;
};

bool parse_input_script(Platform& platform, const std::string& text,
                        std::vector<InputEvent>* events, InputScriptError* error);
