#pragma once
// What start-up finds in the game data, for the front end and the network client: the demos
// to play back and whether the standard collision shapes are the accepted ones.
#include <string>
#include <vector>

struct DemoEntry {
    std::string name;        // as indexed: "demos/<name>.qxdemo", opened as "@" + name
    std::string shown_name;  // the base name without its directory and extension
};

struct GameContent {
    std::vector<DemoEntry> demos;  // in index order; the front end shows them 20 to a page
    bool fixed_files_ok = false;   // online play needs the accepted standard shapes
};

extern GameContent game_content;

// The demos among the indexed names (a list ended by a null).
std::vector<DemoEntry> find_demos(const char* const* names);
