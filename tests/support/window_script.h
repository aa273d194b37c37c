#pragma once
// Shell lines for tests that drive the game's window from outside: keys pressed while a track
// loads are dropped, so a script waits for the log to say a race has started (the n-th time)
// however busy the machine is, then a second more for the first frames.
#include <string>

inline std::string wait_for_race_start(const std::string& log, int n = 1) {
    return "for i in $(seq 600); do [ \"$(grep -c 'Slot 0 starts' " + log + " 2>/dev/null)\" -ge " +
           std::to_string(n) + " ] && break; sleep 0.1; done\nsleep 1\n";
}
