/*
 * Maps built-in key names to scan codes (codes from 0x100 up carry the extended flag) and back. It
 * also compares names loosely, so user-typed names can match without exact case or spacing. The
 * reverse lookup scans the table linearly and takes the first match. The comparison walks both
 * strings character by character through a normalising map.
 */
#include "platform/key_names.h"

#include <cctype>

// Two names may share a code, as "Space" and " " both map to 0x39; the reverse lookup then returns
// the one listed first, "Space".
const KeyName kBuiltinKeyNames[kBuiltinKeyNameCount] = {
    {"Esc", 0x01},          {"1", 0x02},           {"2", 0x03},          {"3", 0x04},
    {"4", 0x05},            {"5", 0x06},           {"6", 0x07},          {"7", 0x08},
    {"8", 0x09},            {"9", 0x0A},           {"0", 0x0B},          {"-", 0x0C},
    {"=", 0x0D},            {"Backspace", 0x0E},   {"Tab", 0x0F},        {"Q", 0x10},
    {"W", 0x11},            {"E", 0x12},           {"R", 0x13},          {"T", 0x14},
    {"Y", 0x15},            {"U", 0x16},           {"I", 0x17},          {"O", 0x18},
    {"P", 0x19},            {"[", 0x1A},           {"]", 0x1B},          {"Enter", 0x1C},
    {"Left Ctrl", 0x1D},    {"A", 0x1E},           {"S", 0x1F},          {"D", 0x20},
    {"F", 0x21},            {"G", 0x22},           {"H", 0x23},          {"J", 0x24},
    {"K", 0x25},            {"L", 0x26},           {";", 0x27},          {"'", 0x28},
    {"`", 0x29},            {"Left Shift", 0x2A},  {"\\", 0x2B},         {"Z", 0x2C},
    {"X", 0x2D},            {"C", 0x2E},           {"V", 0x2F},          {"B", 0x30},
    {"N", 0x31},            {"M", 0x32},           {",", 0x33},          {".", 0x34},
    {"/", 0x35},            {"Right Shift", 0x36}, {"Keypad *", 0x37},   {"Space", 0x39},
    {" ", 0x39},            {"Caps Lock", 0x3A},   {"F1", 0x3B},         {"F2", 0x3C},
    {"F3", 0x3D},           {"F4", 0x3E},          {"F5", 0x3F},         {"F6", 0x40},
    {"F7", 0x41},           {"F8", 0x42},          {"F9", 0x43},         {"F10", 0x44},
    {"Pause", 0x45},        {"Keypad 7", 0x47},    {"Keypad 8", 0x48},   {"Keypad 9", 0x49},
    {"Keypad -", 0x4A},     {"Keypad 4", 0x4B},    {"Keypad 5", 0x4C},   {"Keypad 6", 0x4D},
    {"Keypad +", 0x4E},     {"Keypad 1", 0x4F},    {"Keypad 2", 0x50},   {"Keypad 3", 0x51},
    {"Keypad 0", 0x52},     {"Keypad .", 0x53},    {"F11", 0x57},        {"F12", 0x58},
    {"Keypad Enter", 0x11C}, {"Right Ctrl", 0x11D}, {"Keypad /", 0x135}, {"Num Lock", 0x145},
    {"Home", 0x147},        {"Up", 0x148},         {"Page Up", 0x149},   {"Left", 0x14B},
    {"Right", 0x14D},       {"End", 0x14F},        {"Down", 0x150},      {"Page Down", 0x151},
    {"Insert", 0x152},      {"Delete", 0x153},
};

const char* builtin_key_name(int scan_code) {
    // Linear scan; a code with no entry, such as 0x38, gives null.
    for (const KeyName& key : kBuiltinKeyNames)
        if (key.scan_code == scan_code) return key.name;
    return nullptr;
}

namespace {

int loose_char(unsigned char c) {
    // A whitespace character or "_" becomes a single space, so "Right_Ctrl" matches "right ctrl"
    // but not "Right  Ctrl", since lengths must agree.
    if (isspace(c) || c == '_') return ' ';
    return tolower(c);
}

}  // namespace

bool key_names_match_loosely(const char* a, const char* b) {
    // Both characters are compared before the terminator test, and NUL maps only to itself. True
    // therefore needs both strings to end at the same point.
    for (;; ++a, ++b) {
        if (loose_char(static_cast<unsigned char>(*a)) != loose_char(static_cast<unsigned char>(*b)))
            return false;
        if (*a == '\0') return true;
    }
}
