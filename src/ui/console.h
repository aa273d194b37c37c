#pragma once
// The console: a one-line editor opened by the chat key. A line that starts with "/" or a
// backslash is a command, matched against the command table exactly, by prefix or as a word;
// any other line is chat for the server. Earlier lines are kept in a history, and the page shows
// the message ring, scrollable far back.
//
// Commands that reach into the race, the track or the server go through ConsoleServices; one the
// program does not provide (yet) answers with one clear line.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/setting_values.h"
#include "race/race_options.h"
#include "render/scene.h"
#include "ui/menu.h"

struct Settings;
struct BikeSetup;
struct Track;

inline constexpr int kConsoleHistoryEntries = 100;
inline constexpr int kConsoleHistoryChars = 119;
inline constexpr int kConsoleViewLines = 50;
inline constexpr int kConsoleMaxScroll = 950;
inline constexpr int kConsoleLineChars = 511;  // chat sends at most 466 bytes of it
inline constexpr double kChatInterval = 2.0;   // seconds between chat lines

struct ConsoleServices {
    std::function<bool(const std::string& text)> send_chat;  // false when not connected
    std::function<void(const std::string& line)> send_file;  // "sendfile"'s argument line
    std::function<const char*(const char* argument)> name_demo;
    std::function<void()> force_reload;
    std::function<void()> setup_changed;  // after "readsetup"
    std::function<std::array<int, 8>()> take_frame_histogram;  // read and cleared
    std::function<int()> current_tic;
    std::function<CameraKeyFrame()> free_camera_key;  // the free camera as a key at the current tic
    std::function<bool()> toggle_decals;  // hides or shows the ground's decals; true: now hidden
    // The viewed rider's bike's engine class ("250f", ...); null when no rider is viewed.
    std::function<const char*()> viewed_engine_class;
    // The viewed rider's engine sound gets this exhaust pipe.
    std::function<void(float length, float spread, float gain, int first, int last)> set_viewed_pipe;
    // Aims the free camera (radians) and stops its turning; false when no rider is viewed.
    std::function<bool(float yaw, float pitch)> aim_free_camera;
};

// The rider contact log that "log" sets: which of the viewed rider's parts leave labels, and
// how far apart.
inline constexpr unsigned kLogWheels = 1;  // the letter "e": wheel contacts
inline constexpr float kDefaultLogSpacing = 10;  // ft
struct ContactLog {
    unsigned flags = 0;
    float spacing = kDefaultLogSpacing;
};

struct Console {
    TextSetting line{"", "", kConsoleLineChars, ""};
    TextCursor cursor;
    std::vector<std::string> history;  // newest first, at most kConsoleHistoryEntries
    int browse = 0;                    // the history slot the line stands in; 0 = the new line
    std::string unsent;                // the line as typed, kept while browsing
    int scroll = 0;                    // lines the message view is scrolled back
    double last_chat = -1e9;           // game clock of the last chat line sent
    std::vector<CameraKeyFrame> keys;  // the key-frame camera's keys, sorted by tic
    bool keycam = false;               // the key-frame camera replaces the track cameras
    ContactLog contact_log;
    LogLabels* log_labels = nullptr;   // where the contact log's labels go ("clearlog" empties)

    Settings* settings = nullptr;
    BikeSetup* setup = nullptr;
    const Track* track = nullptr;
    ConsoleServices services;
};

// A pressed control while the console is open: enter runs the line, up and down browse the
// history, page up and page down scroll the messages, anything else edits the line.
void console_key(Console& console, const MenuKeys& keys, ControlId control, double game_clock);

// Runs one line; false when it was not handled (an unknown command, or chat too soon), and then
// it stays in the line.
bool run_console_line(Console& console, const std::string& line, double game_clock);

// The 50 message lines the view shows, oldest first; while scrolled back the last one is the
// marker line.
std::vector<std::string> console_view(const Console& console);

// The race's contact log hooks: while "log" has the wheels on, the viewed rider's wheels leave a
// label each time its frame is more than the spacing from the newest label. One rider only, so
// a full field does not bury the view in labels.
WheelLogHooks contact_log_hooks(Console& console, std::function<int()> viewed_slot);

// Camera key files: "@keycam/" + name, written through a temporary file and a rename.
bool write_camera_keys(const std::vector<CameraKeyFrame>& keys, const std::string& name);
bool read_camera_keys(std::vector<CameraKeyFrame>& keys, const std::string& name);
