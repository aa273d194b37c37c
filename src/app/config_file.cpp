#include "app/config_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "config/config_values.h"
#include "core/messages.h"
#include "files/file_index.h"
#include "files/stream.h"
#include "track/track_files.h"

namespace {

constexpr int kLineBytes = 1024;  // the read buffer: 1023 bytes and the terminator
constexpr float kMinMapScale = 0.125f, kMaxMapScale = 8.0f;
constexpr int kServerHistoryTextChars = 126;

enum class LineRead { End, Line, Bad };

// One line without its line feed. A line longer than the buffer, or one with a zero byte, is
// read to its end and reported bad, so no part of it is ever taken for a line of its own.
LineRead read_config_line(Stream* stream, std::string* line) {
    line->clear();
    int c = read_char(stream);
    if (c < 0) return LineRead::End;
    bool bad = false;
    for (; c >= 0 && c != '\n'; c = read_char(stream)) {
        if (c == '\0') bad = true;
        if (line->size() < size_t(kLineBytes - 1))
            line->push_back(char(c));
        else
            bad = true;
    }
    return bad ? LineRead::Bad : LineRead::Line;
}

// Texts are written one per line: a line break inside one would start a line of its own.
std::string one_line(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

enum class Applied { Yes, Unknown, Bad };

Applied apply_special_key(Settings& s, const char* key, const char* value) {
    if (strcmp(key, "use_fbo") == 0) {
        // Frame buffer objects let the ground be drawn straight into its texture.
        set_choice_by_name(s.render_texture, strcmp(value, "Yes") == 0 ? "Hardware/Direct" : "Hardware/Copy");
        return Applied::Yes;
    }
    if (strcmp(key, "ground_texture_distance") == 0) return Applied::Yes;  // no longer used
    if (strcmp(key, "map_scale") == 0) {
        float v;
        if (!parse_float(value, &v)) return Applied::Bad;
        s.map_scale = std::fmin(std::fmax(v, kMinMapScale), kMaxMapScale);
        return Applied::Yes;
    }
    int index;
    char end;
    if (sscanf(key, "server_name_hist%2d%c", &index, &end) == 1 && strlen(key) == 18 &&
        index >= 0 && index < kServerHistoryEntries) {
        if (strlen(value) > size_t(kServerHistoryTextChars)) return Applied::Bad;
        s.server_history.entries[size_t(index)] = value;
        return Applied::Yes;
    }
    return Applied::Unknown;
}

Applied apply_setting(Settings& s, const std::vector<SettingRef>& table, const char* key,
                      const char* value) {
    Applied special = apply_special_key(s, key, value);
    if (special != Applied::Unknown) return special;
    const SettingRef* ref = find_setting(table, key);
    if (!ref) return Applied::Unknown;
    bool ok = true;
    if (ref->int_value) {
        int v;
        ok = parse_int(value, &v);
        if (ok) *ref->int_value = v;
    } else if (ref->text_value) {
        *ref->text_value = value;
    } else if (ref->text) {
        ref->text->text.assign(value, strnlen(value, size_t(ref->text->max_length)));
    } else if (ref->choice) {
        ok = set_choice_by_name(*ref->choice, value);
    } else if (ref->number) {
        ok = set_number_from_text(*ref->number, value);
    } else if (ref->binding) {
        ok = parse_binding(*ref->binding, value);
    } else {
        ok = false;  // every float setting is a special key
    }
    return ok ? Applied::Yes : Applied::Bad;
}

// Values the program cannot use as they were read.
void settle_settings(Settings& s) {
    // A window size of zero or less stands for the desktop's size.
    if (s.xres < 0) s.xres = 0;
    if (s.yres < 0) s.yres = 0;
    if (s.message_lines < 0) s.message_lines = 0;
    if (s.message_lines > kMaxMessageLines) s.message_lines = kMaxMessageLines;
}

}  // namespace

ConfigReadResult read_config_stream(Settings& s, BikeSetup& setup, Stream* stream) {
    ConfigReadResult result;
    std::vector<SettingRef> table = settings_table(s);
    std::string line;
    int number = 0;
    for (LineRead read; (read = read_config_line(stream, &line)) != LineRead::End;) {
        ++number;
        Applied applied = Applied::Bad;
        if (read == LineRead::Line) {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            size_t equals = line.find('=');
            if (line.empty()) continue;
            if (equals != std::string::npos) {
                std::string key = line.substr(0, equals);
                const char* value = line.c_str() + equals + 1;
                switch (set_setup_key(setup, key.c_str(), value)) {
                    case SetupKeyResult::Applied: applied = Applied::Yes; break;
                    case SetupKeyResult::BadValue: applied = Applied::Bad; break;
                    case SetupKeyResult::Unknown: applied = apply_setting(s, table, key.c_str(), value); break;
                }
            }
        }
        if (applied == Applied::Yes) {
            ++result.applied;
        } else if (applied == Applied::Bad && result.bad++ == 0) {
            result.first_bad_line = number;
        }
    }
    settle_settings(s);
    return result;
}

bool read_config(Settings& s, BikeSetup& setup) {
    UniqueStream stream(stream_open(kConfigFileName, "rb"));
    if (!stream) return false;
    ConfigReadResult read = read_config_stream(s, setup, stream.get());
    if (read.bad > 0) {
        char message[160];
        snprintf(message, sizeof message,
                 "config: %d line%s skipped (bad value, too long or not text), the first at line %d",
                 read.bad, read.bad == 1 ? "" : "s", read.first_bad_line);
        print_message(message);
    }
    return true;
}

std::string config_text(Settings& s, BikeSetup& setup) {
    std::string out;
    for (const SettingRef& ref : settings_table(s)) {
        if (ref.int_value) {
            append_format(out, "%s=%d\n", ref.key, *ref.int_value);
        } else if (ref.float_value) {
            append_format(out, "%s=%f\n", ref.key, double(*ref.float_value));
        } else if (ref.text_value) {
            append_format(out, "%s=%s\n", ref.key, one_line(*ref.text_value).c_str());
        } else if (ref.text) {
            append_format(out, "%s=%s\n", ref.key, one_line(ref.text->text).c_str());
            for (int i = 0; i < kServerHistoryEntries; ++i)
                append_format(out, "server_name_hist%02d=%.126s\n", i,
                              one_line(s.server_history.entries[size_t(i)]).c_str());
        } else if (ref.choice) {
            append_format(out, "%s=%s\n", ref.key, ref.choice->name());
            // The bike setup goes after the last race setting.
            if (ref.choice == &s.time_trial_abort) out += setup_text(setup);
        } else if (ref.number) {
            append_format(out, "%s=%f\n", ref.key, ref.number->value);
        } else if (ref.binding) {
            // An unbound control is written with nothing after the "=": left out, its
            // default would come back at the next start.
            append_format(out, "%s=%s\n", ref.key, one_line(binding_text(*ref.binding)).c_str());
        }
    }
    return out;
}

bool write_config(Settings& s, BikeSetup& setup) {
    if (save_data_file(kConfigFileName, config_text(s, setup))) return true;
    fprintf(stderr, "Can't save the settings to %s\n", home_path(kConfigFileName).c_str());
    return false;
}
