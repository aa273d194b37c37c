#pragma once
// The built-in key names and their scan codes (0x100 marks an extended key), and the loose
// comparison used when a name does not match exactly.

struct KeyName {
    const char* name;
    int scan_code;
};

inline constexpr int kBuiltinKeyNameCount = 98;
extern const KeyName kBuiltinKeyNames[kBuiltinKeyNameCount];

// The first built-in name of a scan code, or null.
const char* builtin_key_name(int scan_code);

// Letters compare without case; white space and "_" count as a space.
bool key_names_match_loosely(const char* a, const char* b);
