/*
 * Parses the program's arguments against one table of option rows. parse_command_line walks argv
 * with an ArgCursor and tries every row in table order through match_option. apply_option turns
 * the matched value into an int, float or text and hands it to the row's lambda. That lambda
 * writes into the StartupOptions, DetailParams or Settings reached through CommandLineTargets.
 * Messages collect in one string, and any step can clear `proceed` to end the parse at once.
 * finish_command_line then checks how the options combine, and usage_text builds the help from the
 * same table.
 */
#include "app/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "bike/rider.h"
#include "core/math.h"
#include "platform/log.h"

namespace {

// None rows take no argument; Int and Float values go through read_int and read_float; Text is
// passed on unparsed. Any kind but None makes match_option look for a value.
enum class ValueKind { None, Int, Float, Text };

// One parsed option value. Integers read like "%d" and floats like "%f": leading white space and
// a sign are allowed, the text after the number is ignored, no number at all is bad.
struct OptionValue {
    // Null when the value was missing, which only reaches an apply lambda for rows with
    // `value_optional`. `i` is filled only for Int rows and `f` only for Float rows, otherwise
    // they stay 0.
    const char* text = nullptr;
    int i = 0;
    double f = 0;
};

// State shared by every apply lambda: the targets, the caller's error string (held by reference)
// and the result that parse_command_line returns.
struct Parse {
    const CommandLineTargets& t;
    std::string& errors;
    CommandLineResult result;
};

// Applies a value; false when the value is bad.
using Apply = bool (*)(Parse& p, const OptionValue& v);

// With `bad_value_message` false, a missing value still reports "Missing value for", and an
// unreadable Int value is silently ignored (see apply_option).
struct OptionRow {
    const char* name;
    ValueKind kind;
    bool bad_value_message;  // a bad or missing value prints "Bad arg for <name>"
    bool value_optional;     // a missing value is no error
    const char* value_help;
    const char* help;
    Apply apply;
};

// Whether only blanks follow a number: "1e9" is not the integer 1, "60fps" is not 60.
bool ends_after_number(const char* end) {
    while (*end == ' ' || *end == '\t') ++end;
    // "12 " passes; "12x" and "1.5" stop at a non-blank and fail.
    return *end == '\0';
}

bool read_int(const char* text, int* out) {
    // strtol only sets errno on overflow, so a stale ERANGE from earlier would otherwise clamp a
    // good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // An empty or non-numeric text leaves `end` at `text`, for example "abc".
    if (end == text || !ends_after_number(end)) return false;
    // Out-of-range values saturate rather than fail: "99999999999" gives INT_MAX and
    // "-99999999999" gives INT_MIN. The explicit bounds cover platforms where long is wider than
    // int.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) v = v < 0 ? INT_MIN : INT_MAX;
    *out = int(v);
    return true;
}

// Non-finite values are refused: every float option feeds arithmetic or integer conversions.
bool read_float(const char* text, double* out) {
    char* end = nullptr;
    // strtod accepts "inf", "nan" and overflowing text such as "1e400"; each of these yields a
    // non-finite value and is refused on the next line.
    double v = strtod(text, &end);
    if (end == text || !ends_after_number(end) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}


StartupOptions& opt(Parse& p) { return *p.t.options; }

// Both bounds are inclusive.
bool in_range(int v, const NumberSetting& setting) { return v >= setting.min && v <= setting.max; }

// One quick start per run: a second kind ends the parse with its own message.
void quick_start(Parse& p, QuickStart kind) {
    QuickStart& chosen = opt(p).quick_start;
    // Repeating the same kind, such as "--race 3 --race 5", is allowed and only the last count
    // stays. Mixing the two kinds sets proceed to false, and parse_command_line stops right after
    // this option.
    if (chosen != QuickStart::None && chosen != kind) {
        p.errors += "--time-trial and --race cannot be combined\n";
        p.result.proceed = false;
        p.result.exit_status = 1;
        return;
    }
    chosen = kind;
}

// A Robot Skill by its name, in any case ("novice", "Amateur", "EXPERT").
bool read_skill(Parse& p, const char* text) {
    const ChoiceSetting& skill = p.t.settings->robot_skill;
    for (int i = 0; i < skill.count(); ++i) {
        // The stored value is the index of the matching name in the setting's options. An unknown
        // name returns false, which apply_option turns into "Bad arg for --skill".
        if (strcasecmp(text, skill.options[size_t(i)]) != 0) continue;
        opt(p).robot_skill = i;
        return true;
    }
    return false;
}

DetailParams& det(Parse& p) { return *p.t.detail; }

// Reads three comma-separated floats, like "%f,%f,%f".
bool read_three_floats(const char* text, float out[3]) {
    double v[3];
    const char* at = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // strtod skips leading blanks, so "1, 2, 3" reads the same as "1,2,3". "1,2" fails because
        // the third strtod finds no number.
        v[i] = strtod(at, &end);
        if (end == at || !std::isfinite(v[i])) return false;
        at = end;
        if (i < 2) {
            if (*at != ',') return false;
            ++at;
        }
    }
    // Nothing is written unless all three numbers parsed, so a bad value leaves the target as it
    // was. Text after the third number is not checked: "1,2,3x" is accepted.
    for (int i = 0; i < 3; ++i) out[i] = float(v[i]);
    return true;
}

// Order matters. parse_command_line applies the first row whose name matches, and usage_text lists
// the rows in this order. A lambda returns false only to report a bad value.
const OptionRow kOptions[] = {
    {"--fugly", ValueKind::None, false, false, "", "flat shading",
     [](Parse& p, const OptionValue&) { det(p).flat_shading = true; return true; }},
    {"--nosound", ValueKind::None, false, false, "", "no audio output",
     [](Parse& p, const OptionValue&) { opt(p).no_sound = true; return true; }},
    {"--novertexarrays", ValueKind::None, false, false, "", "draw without vertex arrays",
     [](Parse& p, const OptionValue&) { det(p).no_vertex_arrays = true; return true; }},
    {"--learn", ValueKind::None, false, false, "", "learn the riders' lines for the computer riders",
     [](Parse& p, const OptionValue&) { opt(p).learn_lines = true; return true; }},
    {"--nolearn", ValueKind::None, false, false, "", "do not learn lines",
     [](Parse& p, const OptionValue&) { opt(p).learn_lines = false; return true; }},
    {"--nommx", ValueKind::None, false, false, "", "do not use MMX",
     [](Parse& p, const OptionValue&) {
         // The message is logged only when the flag was still set, so repeating the option logs
         // once.
         if (opt(p).has_mmx) log_printf("Ignoring MMX\n");
         opt(p).has_mmx = false;
         return true;
     }},
    {"--debug", ValueKind::None, false, false, "", "log more detail",
     [](Parse& p, const OptionValue&) { opt(p).debug_level = 1; return true; }},
    {"--super-debug", ValueKind::None, false, false, "", "log even more detail",
     [](Parse& p, const OptionValue&) { opt(p).debug_level = 2; return true; }},
    {"--practice", ValueKind::None, false, false, "", "practice mode",
     [](Parse& p, const OptionValue&) { opt(p).practice = true; return true; }},
    {"--warp", ValueKind::None, false, false, "", "run 100 tics a frame, resetting the race after each",
     [](Parse& p, const OptionValue&) { opt(p).warp = true; return true; }},
    {"--texture-detail", ValueKind::Int, true, false, "N", "texture reduction for models and ground, 0..4",
     [](Parse& p, const OptionValue& v) {
         // Out-of-range values clamp: 7 gives 4 and -1 gives 0. Options apply left to right, so a
         // later --ground-texture-detail overrides just the ground value.
         det(p).model_texture_reduction = det(p).ground_texture_reduction = clamp(v.i, 0, 4);
         return true;
     }},
    {"--ground-texture-detail", ValueKind::Int, true, false, "N", "ground texture reduction, 0..4",
     [](Parse& p, const OptionValue& v) { det(p).ground_texture_reduction = clamp(v.i, 0, 4); return true; }},
    {"--roostfrequency", ValueKind::Int, true, false, "N", "roost density, 0..1000",
     [](Parse& p, const OptionValue& v) { det(p).roost_frequency = clamp(v.i, 0, 1000); return true; }},
    {"--erode", ValueKind::Float, true, false, "X", "strength of ruts, 0..100 (0: none)",
     [](Parse& p, const OptionValue& v) {
         // The value is clamped to 0..100, scaled by 1024 and floored. For example, 2.5 gives
         // 2560, 0.001 gives 1, and anything below about 0.001 gives 0.
         det(p).erode_scale = int(std::floor(clamp(v.f, 0, 100) * 1024));
         return true;
     }},
    {"--detail", ValueKind::Float, true, false, "X", "terrain geometric detail",
     [](Parse& p, const OptionValue& v) { det(p).detail = float(v.f); return true; }},
    {"--max-detail-distance", ValueKind::Float, true, false, "X", "distance of the detail texture",
     [](Parse& p, const OptionValue& v) {
         det(p).max_detail_distance = float(v.f);
         // The fade always ends 5 past the detail distance: 40 gives 45.
         det(p).max_detail_fade_distance = float(v.f + 5);
         return true;
     }},
    {"--lod-scale", ValueKind::Float, true, false, "X", "model level-of-detail distance scale",
     [](Parse& p, const OptionValue& v) { det(p).lod_scale = float(clamp(v.f, 0.000001, 1000000)); return true; }},
    {"--lod-bias", ValueKind::Float, true, false, "X", "model level-of-detail distance bias",
     [](Parse& p, const OptionValue& v) { det(p).lod_bias = float(v.f); return true; }},
    {"--lock-fps", ValueKind::Float, true, false, "F", "advance exactly 1/F s of game time each frame",
     [](Parse& p, const OptionValue& v) {
         // Beyond 1000 frames a second a run of N tics would take billions of frames.
         opt(p).lock_fps = float(v.f);
         // The value is stored before the check, but a false return ends the parse through
         // bad_value anyway. Zero and negative values pass here; finish_command_line treats a
         // value of 0 or less as unset for headless runs.
         return v.f <= 1000;
     }},
    {"--fake-lag", ValueKind::Float, true, false, "MS", "add network lag, 0..1000 ms",
     [](Parse& p, const OptionValue& v) { opt(p).fake_lag = float(clamp(v.f * 0.001, 0, 1)); return true; }},
    {"--fake-loss", ValueKind::Int, true, false, "PERCENT", "drop network packets, 0..100 %",
     [](Parse& p, const OptionValue& v) { opt(p).fake_loss = clamp(v.i, 0, 100); return true; }},
    {"--record-audio", ValueKind::Text, false, false, "FILE", "record the sound to FILE",
     [](Parse& p, const OptionValue& v) { opt(p).record_audio_path = v.text; return true; }},
    {"--record-video", ValueKind::None, false, false, "", "write frames as PPM to standard output",
     [](Parse& p, const OptionValue&) { opt(p).record_video = true; return true; }},
    {"--rotate-lineup", ValueKind::Int, false, false, "N", "rotate the line-up by N after each race",
     [](Parse& p, const OptionValue& v) { opt(p).rotate_lineup = v.i; return true; }},
    {"--editor", ValueKind::None, false, false, "", "enable the track editor (Tab)",
     [](Parse& p, const OptionValue&) { opt(p).editor_enabled = true; return true; }},
    {"--hidden-pause", ValueKind::None, false, false, "", "do not show \"Paused\"",
     [](Parse& p, const OptionValue&) { opt(p).show_paused = false; return true; }},
    {"--hidden-hud", ValueKind::None, false, false, "", "hide the HUD",
     [](Parse& p, const OptionValue&) { opt(p).show_hud = false; return true; }},
    {"--bikes", ValueKind::Text, false, true, "ANY", "does nothing (kept for old scripts)",
     [](Parse& p, const OptionValue&) { p.errors += "--bikes doesn't do anything anymore\n"; return true; }},
    {"--width", ValueKind::Int, false, false, "N", "window width in windowed mode",
     [](Parse& p, const OptionValue& v) { p.t.settings->xres = v.i; return true; }},
    {"--height", ValueKind::Int, false, false, "N", "window height in windowed mode",
     [](Parse& p, const OptionValue& v) { p.t.settings->yres = v.i; return true; }},
    {"--depth", ValueKind::Text, false, false, "BITS", "colour bits",
     [](Parse& p, const OptionValue& v) { opt(p).color_bits = atoi(v.text); return true; }},
    {"--zdepth", ValueKind::Text, false, false, "BITS", "depth buffer bits",
     [](Parse& p, const OptionValue& v) { opt(p).depth_bits = atoi(v.text); return true; }},
    {"--draw-fps", ValueKind::Int, false, false, "N", "show the frame rate",
     [](Parse& p, const OptionValue& v) { p.t.settings->draw_fps = v.i; return true; }},
    {"--draw-time", ValueKind::Int, false, false, "N", "show the time",
     [](Parse& p, const OptionValue& v) { p.t.settings->draw_time = v.i; return true; }},
    {"--draw-ping", ValueKind::Int, false, false, "N", "show the network ping",
     [](Parse& p, const OptionValue& v) { p.t.settings->draw_ping = v.i; return true; }},
    {"--draw-speed", ValueKind::Int, false, false, "N", "show the speed",
     [](Parse& p, const OptionValue& v) { p.t.settings->draw_speed = v.i; return true; }},
    {"--draw-render-stats", ValueKind::Int, false, false, "N", "show drawing statistics",
     [](Parse& p, const OptionValue& v) { opt(p).draw_render_stats = v.i; return true; }},
    {"--accurate-skip", ValueKind::None, false, false, "", "skip through demos tic by tic",
     [](Parse& p, const OptionValue&) { opt(p).accurate_skip = true; return true; }},
    {"--track", ValueKind::Text, false, false, "NAME", "select the track",
     [](Parse& p, const OptionValue& v) { opt(p).track_name = v.text; return true; }},
    {"--connect", ValueKind::Text, false, false, "HOST[:PORT]", "connect to a race server",
     [](Parse& p, const OptionValue& v) {
         // The returned address keeps everything after the scheme. The Server setting stores it
         // cut to its maximum length, and the history may change (see apply_connect_address).
         opt(p).connect_address = apply_connect_address(v.text, p.t.settings);
         return true;
     }},
    {"--password", ValueKind::Text, false, false, "TEXT", "password for the race server",
     [](Parse& p, const OptionValue& v) { opt(p).password = v.text; return true; }},
    {"--password-file", ValueKind::Text, false, false, "FILE",
     "read the race server's password from the first line of FILE",
     [](Parse& p, const OptionValue& v) { return read_password_file(v.text, &opt(p).password); }},
    {"--autopilot", ValueKind::None, false, false, "", "the computer's auto pilot rides the player's bike",
     [](Parse& p, const OptionValue&) { opt(p).autopilot = true; return true; }},
    {"--chase-center", ValueKind::Text, true, false, "X,Y,Z", "where the orbit camera aims on the rider",
     [](Parse& p, const OptionValue& v) { return read_three_floats(v.text, opt(p).chase_center); }},
    {"--open-home", ValueKind::None, false, false, "", "open the home folder and exit",
     [](Parse& p, const OptionValue&) {
         // No arguments after --open-home are read: the parse loop returns as soon as proceed is
         // false, with status 0.
         p.result.proceed = false;
         p.result.exit_status = 0;
         p.result.open_home = true;
         return true;
     }},
    {"--glfinish", ValueKind::None, false, false, "", "wait for the graphics card every frame",
     [](Parse& p, const OptionValue&) { opt(p).gl_finish = true; return true; }},
    {"--print-orientation", ValueKind::None, false, false, "", "print the first-person camera each frame",
     [](Parse& p, const OptionValue&) { opt(p).print_orientation = true; return true; }},
    {"--headless", ValueKind::None, false, false, "",
     "no window or sound, as fast as possible; 128 frames a second of game time",
     [](Parse& p, const OptionValue&) { opt(p).headless = true; return true; }},
    {"--run-tics", ValueKind::Int, true, false, "N", "end after N tics (1/128 s) of game time",
     [](Parse& p, const OptionValue& v) {
         opt(p).run_tics = v.i;
         // Zero or a negative count is reported as "Bad arg for --run-tics".
         return v.i >= 1;
     }},
    {"--input-script", ValueKind::Text, false, false, "FILE",
     "scripted input: lines of \"<seconds of game time> <control name> down|up\"",
     [](Parse& p, const OptionValue& v) { opt(p).input_script = v.text; return true; }},
    {"--time-trial", ValueKind::None, false, false, "", "start a time trial on the track, no menu",
     [](Parse& p, const OptionValue&) {
         // The lambda returns true even when quick_start refused a conflicting kind; the cleared
         // proceed flag alone ends the parse, with only the conflict message.
         quick_start(p, QuickStart::TimeTrial);
         return true;
     }},
    {"--race", ValueKind::Int, true, false, "N",
     "start a race of the player and N computer riders (0..159), no menu",
     [](Parse& p, const OptionValue& v) {
         quick_start(p, QuickStart::Race);
         opt(p).race_robots = v.i;
         // When quick_start has just refused the combination, the range check is skipped so no
         // second "Bad arg" message follows. Otherwise the count must be from 0 up to, but not
         // including, kRiderSlots.
         return !p.result.proceed || (v.i >= 0 && v.i < kRiderSlots);
     }},
    {"--laps", ValueKind::Int, true, false, "L", "laps of the race, or after the time (this run)",
     [](Parse& p, const OptionValue& v) {
         opt(p).laps = v.i;
         // The bounds come from the Laps setting's own min and max. An out-of-range value is
         // stored, but the parse then ends with "Bad arg for --laps".
         return in_range(v.i, p.t.settings->laps);
     }},
    {"--minutes", ValueKind::Int, true, false, "M", "minutes of the race, 0 for laps only (this run)",
     [](Parse& p, const OptionValue& v) {
         opt(p).minutes = v.i;
         return in_range(v.i, p.t.settings->minutes);
     }},
    {"--skill", ValueKind::Text, true, false, "novice|amateur|expert",
     "the computer riders' skill (this run)",
     [](Parse& p, const OptionValue& v) { return read_skill(p, v.text); }},
    {"--spectate", ValueKind::None, false, false, "", "with --race: watch the leader instead of riding",
     [](Parse& p, const OptionValue&) { opt(p).spectate = true; return true; }},
    {"--record-demo", ValueKind::None, false, false, "",
     "record the race started from the command line to demos/default.qxdemo",
     [](Parse& p, const OptionValue&) { opt(p).record_demo = true; return true; }},
    {"--help", ValueKind::None, false, false, "", "show this list and exit",
     [](Parse& p, const OptionValue&) {
         // Like --open-home, this ends the parse at once with status 0. The caller prints
         // usage_text because show_help is set.
         p.result.proceed = false;
         p.result.exit_status = 0;
         p.result.show_help = true;
         return true;
     }},
};

// Always returns false, so callers can return it directly or chain it after `||`.
bool bad_value(Parse& p, const OptionRow& row) {
    if (row.bad_value_message)
        p.errors += std::string("Bad arg for ") + row.name + "\n";
    else
        p.errors += std::string("Missing value for ") + row.name + "\n";
    p.result.proceed = false;
    p.result.exit_status = 1;
    return false;
}

// Applies one matched option; false when its value was bad.
bool apply_option(Parse& p, const OptionRow& row, const char* text) {
    OptionValue v;
    v.text = text;
    // An option given as the last argument has no value. Rows with `value_optional` (only --bikes)
    // still run their apply lambda with a null `text`; every other row fails, for example
    // "--track" at the end prints "Missing value for --track".
    if (row.kind != ValueKind::None && !text)
        return row.value_optional ? row.apply(p, v) : bad_value(p, row);
    // For Int rows without a message, such as --width, a value like "abc" is consumed but ignored,
    // and the width stays as it was.
    if (row.kind == ValueKind::Int && !read_int(text, &v.i)) {
        // Options without a message leave their target as it was, like a failed "%d".
        return row.bad_value_message ? bad_value(p, row) : true;
    }
    if (row.kind == ValueKind::Float && !read_float(text, &v.f)) return bad_value(p, row);
    // An apply lambda that returns false, such as --run-tics 0, turns into the row's bad-value
    // message.
    return row.apply(p, v) || bad_value(p, row);
}

}  // namespace

bool match_option(ArgCursor& cursor, const char* name, bool wants_value, const char** value) {
    // Nothing matches once the arguments are used up or after "--".
    if (cursor.remaining <= 0 || cursor.end_of_options) return false;
    const char* arg = cursor.position[0];
    auto consume = [&cursor] {
        ++cursor.position;
        --cursor.remaining;
    };
    // Flags must match exactly, so "--nosound=1" is not --nosound.
    if (!wants_value) {
        if (strcmp(arg, name) != 0) return false;
        consume();
        return true;
    }
    // Flags never test for "--". The first row that wants a value consumes it, and every later row
    // then sees end_of_options.
    if (strcmp(arg, "--") == 0) {
        cursor.end_of_options = true;
        consume();
        return false;
    }
    // The next argument is taken as the value whatever it looks like: "--track --race" sets the
    // track to "--race".
    if (strcmp(arg, name) == 0) {
        consume();
        *value = nullptr;
        if (cursor.remaining > 0) {
            *value = cursor.position[0];
            consume();
        }
        return true;
    }
    size_t length = strlen(name);
    // The '=' test keeps a longer name from matching a shorter row's prefix. "--track=" gives the
    // empty text as its value.
    if (strncmp(arg, name, length) == 0 && arg[length] == '=') {
        *value = arg + length + 1;
        consume();
        return true;
    }
    return false;
}

CommandLineResult parse_command_line(int argc, char** argv, const CommandLineTargets& targets,
                                     std::string* errors) {
    Parse p{targets, *errors, CommandLineResult{}};
    // Skips argv[0], the program name.
    ArgCursor cursor{argc - 1, argv + 1, false};
    bool have_file = false;
    while (cursor.remaining > 0) {
        bool matched = false;
        for (const OptionRow& row : kOptions) {
            const char* value = nullptr;
            if (!match_option(cursor, row.name, row.kind != ValueKind::None, &value)) continue;
            matched = true;
            // Returns what was parsed so far at the first bad value or at any option that ends the
            // run (--help, --open-home, conflicting quick starts). Later arguments are left
            // unread.
            if (!apply_option(p, row, value) || !p.result.proceed) return p.result;
            break;
        }
        // The cursor can reach the end without a match when "--" was the last argument and got
        // consumed.
        if (matched || cursor.remaining == 0) continue;

        const char* arg = cursor.position[0];
        // Before "--", any unknown argument starting with '-' is an error, a lone "-" included.
        // After "--", such an argument becomes the file.
        if (arg[0] == '-' && !cursor.end_of_options) {
            p.errors += std::string("bad option '") + arg + "'\n";
            // A fresh result is returned here, so flags set by earlier options are dropped.
            return CommandLineResult{false, 1};
        }
        if (have_file) {
            p.errors += "Too many files!\n";
            return CommandLineResult{false, 1};
        }
        have_file = true;
        // The stored value points into argv; it is not a copy.
        targets.options->file_argument = arg;
        ++cursor.position;
        --cursor.remaining;
    }
    return p.result;
}

bool finish_command_line(StartupOptions* options, std::string* errors) {
    // A server connection takes precedence over any --track given.
    if (options->connect_address) options->track_name.reset();
    if (options->spectate && options->quick_start != QuickStart::Race) {
        *errors += "--spectate needs --race\n";
        return false;
    }
    if (options->file_argument && options->quick_start != QuickStart::None) {
        *errors += "A demo to play cannot be combined with --time-trial or --race\n";
        return false;
    }
    if (options->record_demo && options->file_argument) {
        *errors += "--record-demo records a race, not a demo being played\n";
        return false;
    }
    if (options->record_demo && options->quick_start == QuickStart::TimeTrial) {
        *errors += "--record-demo does not apply to a time trial: its laps are recorded anyway\n";
        return false;
    }
    // Laps and minutes both zero is refused.
    if (options->laps == 0 && options->minutes == 0) {
        *errors += "--laps 0 with --minutes 0 is no race at all\n";
        return false;
    }
    // Headless frames advance a fixed game time, as with --lock-fps.
    if (options->headless && options->lock_fps <= 0) options->lock_fps = 128;
    return true;
}

std::string usage_text() {
    std::string text = "Usage: tarvex [options] [demo file]\n";
    for (const OptionRow& row : kOptions) {
        char line[256];
        std::string name = row.name;
        // A row with a value shows it after the name, as "--race N". The name then pads to 30
        // columns, and snprintf cuts any line longer than the 256-byte buffer.
        if (*row.value_help) name += std::string(" ") + row.value_help;
        snprintf(line, sizeof line, "  %-30s %s\n", name.c_str(), row.help);
        text += line;
    }
    // "--" is handled by match_option, not by the table, so its help line is added by hand.
    text += "  --                             end of options; what follows is the demo file\n";
    return text;
}

bool read_password_file(const char* path, std::optional<std::string>* password) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "Can't read password file %s (%s)\n", path, strerror(errno));
        return false;
    }
    char line[1024];
    // Only the first line is read, up to 1023 bytes. An empty file gives an empty password, which
    // is still stored and is not an error.
    std::string text = fgets(line, sizeof line, file) ? line : "";
    fclose(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    *password = text;
    return true;
}

std::string apply_connect_address(const char* value, Settings* settings) {
    const char kScheme[] = "tarvex:";
    // sizeof counts the terminator, hence the minus one: "tarvex:host:7000" becomes "host:7000".
    if (strncmp(value, kScheme, sizeof kScheme - 1) == 0) value += sizeof kScheme - 1;
    std::string address = value;
    // Only the Server setting is cut to its maximum length; the full address is returned.
    settings->server_name.text = address.substr(0, size_t(settings->server_name.max_length));

    ServerHistory& history = settings->server_history;
    const std::string& entry = settings->server_name.text;
    // Only an entry that differs from the newest is pushed. The others shift down one place and
    // the last one drops off. The same address deeper in the list is not removed, so it can appear
    // twice.
    if (!entry.empty() && entry != history.entries[0]) {
        for (int i = kServerHistoryEntries - 1; i > 0; --i)
            history.entries[size_t(i)] = history.entries[size_t(i - 1)];
        history.entries[0] = entry;
        // Resets history browsing to no entry selected.
        history.browse_position = -1;
    }
    return address;
}
