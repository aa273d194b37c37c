#pragma once
// The three kinds of value a player sets in the menus: a choice among named options, a number in
// a range and a text. The configuration's settings and the bike setup are made of them.
#include <string>
#include <vector>

struct ChoiceSetting {
    const char* label = "";
    const char* key = "";
    std::vector<const char*> options;  // option names, compared exactly
    int index = 0;

    int count() const { return int(options.size()); }
    const char* name() const { return index >= 0 && index < count() ? options[size_t(index)] : ""; }
};

struct NumberSetting {
    const char* label = "";
    const char* key = "";
    double value = 0;
    double step = 1;  // the menu's increment; values read from a file are not rounded to it
    double min = 0;
    double max = 0;
};

struct TextSetting {
    const char* label = "";
    const char* key = "";
    int max_length = 127;
    std::string text;
};
