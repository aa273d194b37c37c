/*
 * Runs the text console: a finished line goes out as chat, or, when it starts with '/' or '\', is
 * matched against kCommands, and the first matching command's handler gets the rest of the line as
 * its argument. console_key feeds lines in on Enter and keeps a history, newest first, that Up and
 * Down browse, with the line being typed kept apart as slot 0. console_view shows the last lines
 * of the shared message ring, offset by the console's scroll. Commands that need a service hook
 * the Console lacks only say they are not available.
 */
#include "ui/console.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_setup.h"
#include "config/settings.h"
#include "core/math.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "track/track.h"
#include "track/track_files.h"
#include "ui/hud.h"

namespace {

// Exact needs the text after the slash to equal the name, leaving an empty argument; Prefix needs
// it only to start with the name ("/fov75" gives "75"); Word skips leading blanks and needs a
// blank or the end right after the name.
enum class Match { Exact, Prefix, Word };

using CommandHandler = void (*)(Console& console, const char* argument);

struct Command {
    const char* name;
    Match match;
    CommandHandler run;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// %.60s limits how much of the label is printed.
void say_switch(const char* label, bool on) { print_messagef(on ? "%.60s ON" : "%.60s OFF", label); }

// A command whose part of the game is not built yet.
void not_available(const char* command) { print_messagef("%s is not available in this version yet", command); }

// Strips spaces and tabs at the start and spaces, tabs, CR and LF at the end; all-blank text gives
// an empty string.
std::string trimmed(const char* text) {
    std::string s = text;
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Any nonzero value becomes 0 and 0 becomes 1, so after a toggle the setting holds only 0 or 1.
void toggle_int(int& value, const char* label) {
    value = !value;
    say_switch(label, value);
}

void cmd_savetrackinfo(Console& c, const char*) {
    if (c.track) save_track_info(*c.track);
}
void cmd_renderstats(Console&, const char*) {
    hud_state.switches.draw_render_stats = true;
    clear_render_stats();
}
void cmd_togglespy(Console& c, const char*) { toggle_int(c.settings->spy, "Spy mode"); }
void cmd_togglegraph(Console&, const char*) {
    bool& on = hud_state.switches.suspension_graph;
    on = !on;
    say_switch("Suspension graph", on);
}
void cmd_bbopt(Console& c, const char* arg) {
    int n = 0;
    // Without a number the setting stays as it was and nothing is said.
    if (sscanf(arg, "%d", &n) != 1) return;
    c.settings->billboard_optimize_lookahead = n;
    print_messagef("Billboard optimization window is now %d", n);
}
// The pipe of the viewed rider's engine sound; values left out take the engine type's defaults.
void cmd_pipe(Console& c, const char* arg) {
    if (!c.services.viewed_engine_class || !c.services.set_viewed_pipe) return not_available("pipe");
    const char* engine = c.services.viewed_engine_class();
    if (!engine) {
        print_message("No rider is viewed");
        return;
    }
    // Only the "250f" and "450f" engine classes get the four-stroke defaults; every other class
    // gets the two-stroke ones.
    const bool four_stroke = strcmp(engine, "250f") == 0 || strcmp(engine, "450f") == 0;
    float length = four_stroke ? 5.0f : 1.75f, spread = four_stroke ? 0.918207f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    // sscanf stops at the first missing or bad value, so later fields keep their defaults: "/pipe
    // 4 0.5" sets only length and spread.
    sscanf(arg, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
    c.services.set_viewed_pipe(length, spread, gain, first, last);
    print_message("Pipe updated");
}
void cmd_namedemo(Console& c, const char* arg) {
    if (!c.services.name_demo) return not_available("namedemo");
    print_message(c.services.name_demo(arg));
}
void cmd_camangle(Console& c, const char* arg) {
    if (!c.services.aim_free_camera) return not_available("camangle");
    float yaw = 0, pitch = 0;
    if (sscanf(arg, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        print_message("Usage: camangle <yaw> <pitch>");
        return;
    }
    const double radians = kPi / 180;
    // Yaw wrapped into -180..180 degrees, pitch no steeper than straight up or down.
    const double wrapped = std::remainder(double(yaw), 360.0);
    const double steepest = kPi / 2;
    // A false result means there was no viewed rider to aim.
    if (!c.services.aim_free_camera(float(wrapped * radians),
                                    float(std::clamp(double(pitch) * radians, -steepest, steepest)))) {
        print_message("No rider is viewed");
        return;
    }
    print_message("Camera aimed");
}
void cmd_fov(Console& c, const char* arg) {
    float degrees = 0;
    if (sscanf(arg, "%f", &degrees) != 1 || !std::isfinite(degrees)) {
        print_message("Usage: fov <degrees>");
        return;
    }
    // Clamped to 10..170 degrees: "/fov 200" stores 170.
    c.settings->fov.value = std::clamp(double(degrees), 10.0, 170.0);
    print_message("fov set");
}
void cmd_fpshist(Console& c, const char*) {
    if (!c.services.take_frame_histogram) return not_available("fpshist");
    const std::array<int, 8> h = c.services.take_frame_histogram();
    std::string text;
    for (int k = 0; k < 8; ++k) {
        char pair[32];
        // Bucket k is labelled 128 >> k, so the labels run 128, 64, 32 down to 1.
        snprintf(pair, sizeof pair, "%d=%d ", 128 >> k, h[size_t(k)]);
        text += pair;
    }
    print_message(text.c_str());
}
void cmd_forcereload(Console& c, const char*) {
    if (!c.services.force_reload) return not_available("forcereload");
    c.services.force_reload();
    print_message("Track will be reloaded on next restart");
}
void cmd_readsetup(Console& c, const char* arg) {
    // On failure setup_changed is not called, so nothing downstream hears of a change.
    if (!read_setup_file(*c.setup, trimmed(arg))) {
        print_message("Error reading setup");
        return;
    }
    if (c.services.setup_changed) c.services.setup_changed();
    print_message("Setup updated");
}
void cmd_writesetup(Console& c, const char* arg) {
    print_message(write_setup_file(*c.setup, trimmed(arg)) ? "Setup written" : "Error writing setup");
}
void cmd_addkey(Console& c, const char*) {
    if (!c.services.free_camera_key) return not_available("addkey");
    const CameraKeyFrame key = c.services.free_camera_key();
    // After every key of an equal or earlier tic.
    auto at = std::upper_bound(c.keys.begin(), c.keys.end(), key.tic,
                               [](int tic, const CameraKeyFrame& other) { return tic < other.tic; });
    c.keys.insert(at, key);
    print_message("Keyframe added");
}
void cmd_deletekey(Console& c, const char*) {
    std::vector<CameraKeyFrame>& keys = c.keys;
    // With no key or one key there is nothing to choose, so the list is cleared.
    if (keys.size() < 2) {
        keys.clear();
    } else {
        // Without a clock hook the current tic counts as 0.
        const int now = c.services.current_tic ? c.services.current_tic() : 0;
        auto after = std::find_if(keys.begin(), keys.end(), [now](const CameraKeyFrame& k) { return k.tic > now; });
        // Deletes the first key later than now, or the last key when none is later. Example: with
        // tics 0, 128, 256, now 130 removes 256, now 300 also removes 256, now 100 removes 128.
        keys.erase(after != keys.end() ? after : keys.end() - 1);
    }
    print_message("Keyframe deleted");
}
void cmd_clearkeys(Console& c, const char*) {
    c.keys.clear();
    print_message("Keyframes cleared");
}
void cmd_listkeys(Console& c, const char*) {
    // The time shown is the key's tic divided by 128.
    for (const CameraKeyFrame& k : c.keys)
        print_messagef("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
            k.position[1], k.position[2], k.quaternion[0], k.quaternion[1], k.quaternion[2], k.quaternion[3],
            k.tic / 128.0);
}
void cmd_readkeys(Console& c, const char* arg) {
    print_message(read_camera_keys(c.keys, trimmed(arg)) ? "Camera keys updated" : "Error reading camera keys");
}
void cmd_writekeys(Console& c, const char* arg) {
    print_message(write_camera_keys(c.keys, trimmed(arg)) ? "Camera keys saved" : "Error saving camera keys");
}
void cmd_togglekeycam(Console& c, const char*) {
    c.keycam = !c.keycam;
    say_switch("Keycam mode", c.keycam);
}
void cmd_togglefps(Console& c, const char*) {
    toggle_int(c.settings->draw_fps, "FPS display");
    // The HUD's copy is kept in step with the saved setting; the other display toggles below do
    // the same.
    hud_state.switches.draw_fps = c.settings->draw_fps;
}
void cmd_toggletime(Console& c, const char*) {
    toggle_int(c.settings->draw_time, "Time display");
    hud_state.switches.draw_time = c.settings->draw_time;
}
void cmd_toggleping(Console& c, const char*) {
    toggle_int(c.settings->draw_ping, "Ping display");
    hud_state.switches.draw_ping = c.settings->draw_ping;
}
void cmd_togglespeed(Console& c, const char*) {
    toggle_int(c.settings->draw_speed, "Speed display");
    hud_state.switches.draw_speed = c.settings->draw_speed;
}
void cmd_sendfile(Console& c, const char* arg) {
    if (!c.services.send_file) return not_available("sendfile");
    c.services.send_file(arg);
}
void cmd_listfiles(Console&, const char* arg) {
    const std::string wanted = trimmed(arg);
    file_index();
    for (const FileIndexEntry& e : files_state.index.entries) {
        char line[kMessageLineChars + 1];
        // Each entry is formatted as "name -> container path", cut to the message width, and
        // matched case-insensitively; an empty filter matches every entry, since finding an empty
        // string always succeeds.
        snprintf(line, sizeof line, "%s -> %s", e.name.c_str(), e.container_path.c_str());
        std::string lower = line, needle = wanted;
        for (char& ch : lower) ch = char(tolower((unsigned char)ch));
        for (char& ch : needle) ch = char(tolower((unsigned char)ch));
        if (lower.find(needle) != std::string::npos) print_message(line);
    }
}
void cmd_messagelines(Console& c, const char* arg) {
    int n = 0;
    if (sscanf(arg, "%d", &n) != 1) return;
    // Clamped to 0..kMaxMessageLines and applied at once through set_message_lines.
    c.settings->message_lines = std::clamp(n, 0, kMaxMessageLines);
    set_message_lines(c.settings->message_lines);
    print_messagef("Maximum showing messages is now %d", c.settings->message_lines);
}
void cmd_demobackups(Console& c, const char* arg) {
    int n = 0;
    if (sscanf(arg, "%d", &n) != 1) return;
    // A negative count keeps 0 backups.
    c.settings->demo_backups = std::max(0, n);
    print_messagef("Now keeping %d demo backups", c.settings->demo_backups);
}
void cmd_mapscale(Console& c, const char* arg) {
    float scale = 0;
    if (sscanf(arg, "%f", &scale) != 1 || !std::isfinite(scale)) return;
    // Clamped to 0.125..8, and the HUD's copy is updated to match.
    c.settings->map_scale = std::clamp(scale, 0.125f, 8.0f);
    hud_state.switches.map_scale = c.settings->map_scale;
    print_messagef("Map scale set to %f", double(c.settings->map_scale));
}
void cmd_hfvol(Console& c, const char*) {
    if (!c.track || !c.track->loaded) return;
    double sum = 0;
    // Summed in double, which loses less precision than a float sum over every height.
    for (float h : c.track->hf.heights) sum += h;
    print_messagef("%f\n", sum);
}
void cmd_toggledecals(Console& c, const char*) {
    if (!c.services.toggle_decals) return not_available("toggledecals");
    say_switch("Hide decals", c.services.toggle_decals());
}
void cmd_clearlog(Console& c, const char*) {
    if (c.log_labels) clear_log_labels(*c.log_labels);
}
// "log <letters> <spacing>": "e" among the letters logs the wheels; the spacing defaults to 10 ft.
void cmd_log(Console& c, const char* arg) {
    while (is_blank(*arg)) ++arg;
    const char* word_end = arg;
    while (*word_end && !is_blank(*word_end)) ++word_end;
    unsigned flags = 0;
    // Only 'e' is recognised among the letters, so a letters word without it turns wheel logging
    // off.
    if (std::find(arg, word_end, 'e') != word_end) flags |= kLogWheels;
    float spacing = kDefaultLogSpacing;
    // The spacing is read after the letters word; missing or non-finite gives the default, and a
    // negative one becomes 0 below. Example: "/log 5" takes "5" as the letters word, so logging
    // goes off with the default spacing.
    if (sscanf(word_end, "%f", &spacing) != 1 || !std::isfinite(spacing)) spacing = kDefaultLogSpacing;
    c.contact_log.flags = flags;
    c.contact_log.spacing = std::max(spacing, 0.0f);
    print_messagef("Logging 0x%x, spacing %f", c.contact_log.flags, double(c.contact_log.spacing));
}

// Matched in this order; the first that matches runs.
constexpr Command kCommands[] = {
    {"savetrackinfo", Match::Exact, cmd_savetrackinfo},
    {"renderstats", Match::Exact, cmd_renderstats},
    {"togglespy", Match::Exact, cmd_togglespy},
    {"togglegraph", Match::Exact, cmd_togglegraph},
    {"bbopt", Match::Prefix, cmd_bbopt},
    {"pipe", Match::Prefix, cmd_pipe},
    {"namedemo", Match::Prefix, cmd_namedemo},
    {"camangle", Match::Prefix, cmd_camangle},
    {"fov", Match::Prefix, cmd_fov},
    {"fpshist", Match::Prefix, cmd_fpshist},
    {"forcereload", Match::Exact, cmd_forcereload},
    {"readsetup", Match::Prefix, cmd_readsetup},
    {"writesetup", Match::Prefix, cmd_writesetup},
    {"addkey", Match::Exact, cmd_addkey},
    {"deletekey", Match::Exact, cmd_deletekey},
    {"rmkey", Match::Exact, cmd_deletekey},
    {"clearkeys", Match::Exact, cmd_clearkeys},
    {"listkeys", Match::Exact, cmd_listkeys},
    {"readkeys", Match::Prefix, cmd_readkeys},
    {"writekeys", Match::Prefix, cmd_writekeys},
    {"togglekeycam", Match::Exact, cmd_togglekeycam},
    {"togglefps", Match::Exact, cmd_togglefps},
    {"toggletime", Match::Exact, cmd_toggletime},
    {"toggleping", Match::Exact, cmd_toggleping},
    {"togglespeed", Match::Exact, cmd_togglespeed},
    {"sendfile", Match::Word, cmd_sendfile},
    {"listfiles", Match::Word, cmd_listfiles},
    {"messagelines", Match::Word, cmd_messagelines},
    {"demobackups", Match::Word, cmd_demobackups},
    {"mapscale", Match::Word, cmd_mapscale},
    {"hfvol", Match::Exact, cmd_hfvol},
    {"toggledecals", Match::Exact, cmd_toggledecals},
    {"clearlog", Match::Word, cmd_clearlog},
    {"log", Match::Word, cmd_log},
};

// The argument text when `rest` matches the command; null when it does not.
const char* match_command(const Command& command, const char* rest) {
    const size_t n = strlen(command.name);
    switch (command.match) {
        // The whole text must match: "/hfvol " with a trailing blank does not run hfvol.
        case Match::Exact: return strcmp(rest, command.name) == 0 ? rest + n : nullptr;
        case Match::Prefix: return strncmp(rest, command.name, n) == 0 ? rest + n : nullptr;
        case Match::Word: {
            while (is_blank(*rest)) ++rest;
            if (strncmp(rest, command.name, n) != 0) return nullptr;
            const char after = rest[n];
            // Example: "/logs" does not match log, while "/log e" gives the argument " e".
            return after == '\0' || is_blank(after) ? rest + n : nullptr;
        }
    }
    return nullptr;
}

bool send_chat(Console& c, const std::string& line, double game_clock) {
    // A line within kChatInterval of the last accepted one is refused with false, so console_key
    // keeps it in the edit line for resending.
    if (game_clock - c.last_chat <= kChatInterval) {
        print_message("No one likes a spammer");
        return false;
    }
    // The clock is stamped before sending, so a line that fails with "Not connected" still starts
    // a new interval and is cleared from the edit line.
    c.last_chat = game_clock;
    // At most 466 characters go out.
    if (!c.services.send_chat || !c.services.send_chat(line.substr(0, 466))) print_message("Not connected to server");
    return true;
}

void load_history_entry(Console& c) {
    // browse 0 is the line being typed, browse k is history[k-1], newest first.
    c.line.text = c.browse == 0 ? c.unsent : c.history[size_t(c.browse - 1)];
    c.cursor.text = &c.line;
    c.cursor.position = int(c.line.text.size());
}

}  // namespace

bool run_console_line(Console& c, const std::string& line, double game_clock) {
    // An empty line is handed to send_chat too, with the same rate limit as any chat.
    if (line.empty() || (line[0] != '/' && line[0] != '\\')) return send_chat(c, line, game_clock);
    const char* rest = line.c_str() + 1;
    for (const Command& command : kCommands) {
        const char* argument = match_command(command, rest);
        if (!argument) continue;
        // True whenever a command matched, even if the command then reported an error; false only
        // when none matched.
        command.run(c, argument);
        return true;
    }
    return false;
}

void console_key(Console& c, const MenuKeys& keys, ControlId control, double game_clock) {
    if (control == keys.enter || control == keys.keypad_enter) {
        const std::string line = c.line.text;
        // A line that did not run (unknown command or chat too soon) stays in the edit line and
        // stays out of the history.
        if (!run_console_line(c, line, game_clock)) return;
        // Stored shortened to kConsoleHistoryChars at the front; beyond kConsoleHistoryEntries the
        // oldest entries are dropped.
        c.history.insert(c.history.begin(), line.substr(0, kConsoleHistoryChars));
        if (int(c.history.size()) > kConsoleHistoryEntries) c.history.resize(kConsoleHistoryEntries);
        c.line.text.clear();
        c.unsent.clear();
        c.browse = 0;
        c.cursor.position = 0;
    } else if (control == keys.up || control == keys.down) {
        // The line as it stands goes into the slot it came from.
        if (c.browse == 0) c.unsent = c.line.text;
        else c.history[size_t(c.browse - 1)] = c.line.text.substr(0, kConsoleHistoryChars);
        // Up moves toward older entries. Example: with two entries and browse 0, Up loads
        // history[0], Up again history[1], and a third Up stays there.
        c.browse = std::clamp(c.browse + (control == keys.up ? 1 : -1), 0, int(c.history.size()));
        load_history_entry(c);
    } else if (control == keys.page_up) {
        // A larger scroll shows older lines.
        c.scroll = std::min(c.scroll + 1, kConsoleMaxScroll);
    } else if (control == keys.page_down) {
        c.scroll = std::max(c.scroll - 1, 0);
    } else {
        edit_text(c.line, c.cursor, keys, control);
    }
}

std::vector<std::string> console_view(const Console& c) {
    std::vector<std::string> lines;
    // Lines come out oldest first, so the newest shown line (k = 0) is last.
    for (int k = kConsoleViewLines - 1; k >= 0; --k) {
        // The second modulo keeps the index in range when the subtraction goes negative, since %
        // in C++ can give a negative result: with next 0, scroll 0 and k 0 the index is
        // kMessageRingLines - 1.
        const int index = ((message_ring.next - 1 - c.scroll - k) % kMessageRingLines + kMessageRingLines) %
                          kMessageRingLines;
        lines.push_back(message_ring.lines[size_t(index)].data());
    }
    // While scrolled back, the bottom line is replaced by carets.
    if (c.scroll > 0) lines.back() = "^    ^    ^    ^    ^";
    return lines;
}

// Both hooks hold console by reference, so it must outlive them; viewed_slot is called again on
// every check, so a change of viewed rider applies at once.
WheelLogHooks contact_log_hooks(Console& console, std::function<int()> viewed_slot) {
    WheelLogHooks hooks;
    // A wheel contact is wanted only for the viewed rider, with wheel logging on and a label list
    // present, and only farther than the spacing from the last label.
    hooks.wanted = [&console, viewed_slot](const Rider& rider, const Vec3& frame) {
        return (console.contact_log.flags & kLogWheels) && console.log_labels && rider.slot == viewed_slot() &&
               distance_to_last_log_label(*console.log_labels, float(frame.x), float(frame.y), float(frame.z)) >
                   console.contact_log.spacing;
    };
    hooks.add = [&console](const Vec3& frame, const std::string& text) {
        if (console.log_labels)
            add_log_label(*console.log_labels, float(frame.x), float(frame.y), float(frame.z), text.c_str());
    };
    return hooks;
}

bool write_camera_keys(const std::vector<CameraKeyFrame>& keys, const std::string& name) {
    const std::string path = key_file_name(name);
    // An empty path from key_file_name fails without writing anything.
    return !path.empty() && save_data_file(path, key_frames_text(keys));
}

bool read_camera_keys(std::vector<CameraKeyFrame>& keys, const std::string& name) {
    const std::string path = key_file_name(name);
    if (path.empty()) return false;
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    // False when the file does not open or read_key_frames fails.
    return stream && read_key_frames(stream.get(), keys);
}
