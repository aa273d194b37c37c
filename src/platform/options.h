#pragma once
// Platform options from the environment variable VELK_OPTIONS, a text such as
// "[threaded:yes][sound-rate:44100]". Unreadable values are logged and give the default.

// The settings the program reads, with their defaults.
struct PlatformOptionDefault {
    const char* name;
    bool is_bool;
    int default_value;
};
inline constexpr PlatformOptionDefault kPlatformOptions[] = {
    {"threaded", true, 0},      {"dinput", true, 1},         {"dinputsticksonly", true, 1},
    {"dsnd", true, 1},          {"waveout", true, 1},        {"sound-rate", false, 22050},
    {"sound-channels", false, 16}, {"sound-mixahead", false, 125},
};

// Looks the setting up in VELK_OPTIONS (read once, on first use).
int option_bool(const char* name, int default_value);
int option_int(const char* name, int default_value);

// The same lookups over a given options text.
int option_bool_in(const char* options_text, const char* name, int default_value);
int option_int_in(const char* options_text, const char* name, int default_value);

// The default of a setting in kPlatformOptions (0 for an unknown name).
int platform_option_default(const char* name);

// Forgets the cached VELK_OPTIONS so the next lookup reads the environment again.
void options_reset();
