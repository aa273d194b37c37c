/*
 * Converts settings between their text in the configuration file and their values in memory, and
 * applies or recognises the graphics presets. Each parser returns false and leaves its target
 * unchanged when the text does not fit. The preset functions look every setting up by key in
 * settings_table and set or compare it through its text form, so preset values take the same path
 * as values read from the file.
 */
#include "config/config_values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"

namespace {

// These six characters are the ones isspace accepts in the C locale, so blanks before a number or
// a binding are ignored.
const char* skip_space(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
           *text == '\f')
        ++text;
    return text;
}

// One row of the graphics presets: the setting's key and its value in each column, as the
// configuration file writes it.
struct PresetRow {
    const char* key;
    // Indexed by GraphicsPreset; each entry is either an option name of a choice setting or a
    // number, written as the file writes it.
    const char* at[kGraphicsPresetCount];
};
// Every key here must be in settings_table, because apply_graphics_preset uses the lookup's result
// without a null check.
const PresetRow kPresetRows[] = {
    {"ground_detail", {"70", "50", "70", "90"}},
    {"ground_texture_detail", {"9", "7", "9", "10"}},
    {"ground_texture_dim", {"64x64", "64x64", "128x128", "256x256"}},
    {"ground_mipmaps", {"Yes", "Yes", "Yes", "Yes"}},
    {"texture_compress", {"No", "Yes", "Yes", "No"}},
    {"render_texture", {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {"use_shader", {"Yes", "No", "Yes", "Yes"}},
    {"model_detail", {"50", "25", "50", "75"}},
    {"model_texture_detail", {"9", "7", "9", "10"}},
    {"lens_flare", {"Yes", "No", "Yes", "Yes"}},
    {"reflections", {"Yes", "No", "Yes", "Yes"}},
    {"roost_density", {"1000", "0", "1000", "1000"}},
    {"reshade_delay", {"8", "10", "8", "0"}},
};

}  // namespace

// Linear search with exact strcmp; the first matching option wins.
bool set_choice_by_name(ChoiceSetting& choice, const char* text) {
    for (int i = 0; i < choice.count(); ++i)
        if (strcmp(choice.options[size_t(i)], text) == 0) {
            choice.index = i;
            return true;
        }
    return false;
}

bool parse_float(const char* text, float* value) {
    float v;
    // sscanf skips leading blanks and reads only a prefix, so "1.5abc" gives 1.5, while "inf" and
    // "nan" are refused by the isfinite check.
    if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parse_int(const char* text, int* value) {
    text = skip_space(text);
    char* end = nullptr;
    // strtol sets errno only on failure, so errno is cleared first to make ERANGE mean this call
    // overflowed long.
    errno = 0;
    long v = strtol(text, &end, 10);
    // The int range check still matters where long is wider than int.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = int(v);
    return true;
}

bool set_number_from_text(NumberSetting& number, const char* text) {
    float v;
    if (!parse_float(text, &v)) return false;
    // Clamps in double to the setting's bounds; with a range of 0..60, "75" stores 60 and "-3"
    // stores 0.
    number.value = std::fmin(std::fmax(double(v), number.min), number.max);
    return true;
}

bool parse_binding(Binding& binding, const char* text) {
    text = skip_space(text);
    // The axis form needs a '(' at the start and a ')' later; "(k)" is excluded so that key names
    // written with that prefix take the key branch.
    const char* close = text[0] == '(' ? strchr(text, ')') : nullptr;
    if (close && strncmp(text, "(k)", 3) != 0) {
        float min, max;
        // tail is the character right after the second number; requiring ')' rejects extra text
        // inside the brackets such as "(0,1,2)x", and close[1] must be a nonempty axis name.
        char tail;
        // Exactly two numbers between the brackets, then the axis name.
        if (sscanf(text, "(%f,%f%c", &min, &max, &tail) != 3 || tail != ')' ||
            !std::isfinite(min) || !std::isfinite(max) || close[1] == '\0')
            return false;
        binding.key_name = nullptr;
        // Everything after the first ')' is the axis name, spaces included; the key name is
        // cleared so that only one kind is bound.
        binding.axis_name = intern_string(close + 1);
        binding.min = min;
        binding.max = max;
        return true;
    }
    // A text that starts with '(' but has no ')' falls through and becomes a key name as it
    // stands.
    if (strncmp(text, "(k)", 3) == 0) text += 3;
    // An empty remainder, as from "" or "(k)", unbinds the control; in both key cases the
    // calibration resets to 0..1.
    binding.key_name = text[0] ? intern_string(text) : nullptr;
    binding.axis_name = nullptr;
    binding.min = 0;
    binding.max = 1;
    return true;
}

std::string binding_text(const Binding& binding) {
    char numbers[96];
    if (binding.axis_name) {
        // %f writes six decimals, so min 0 and max 1 give "(0.000000,1.000000)", which
        // parse_binding reads back with %f.
        snprintf(numbers, sizeof numbers, "(%f,%f)", double(binding.min), double(binding.max));
        return numbers + std::string(binding.axis_name);
    }
    // The prefix lets a key name that itself starts with '(' round-trip: "(k)(0,1)x" is read back
    // as the key "(0,1)x".
    if (binding.key_name && binding.key_name[0]) return "(k)" + std::string(binding.key_name);
    return {};
}

void apply_graphics_preset(Settings& s, GraphicsPreset column) {
    std::vector<SettingRef> table = settings_table(s);
    for (const PresetRow& row : kPresetRows) {
        const SettingRef* ref = find_setting(table, row.key);
        // A column text that names no option leaves that choice unchanged.
        if (ref->choice)
            set_choice_by_name(*ref->choice, row.at[column]);
        else
            set_number_from_text(*ref->number, row.at[column]);
    }
}

int matching_graphics_preset(Settings& s) {
    std::vector<SettingRef> table = settings_table(s);
    // Columns are tried in order, so the first full match wins; numbers compare exactly with atof
    // of the column text, so any value off the listed numbers matches no column.
    for (int column = 0; column < kGraphicsPresetCount; ++column) {
        bool all = true;
        for (const PresetRow& row : kPresetRows) {
            const SettingRef* ref = find_setting(table, row.key);
            all = all && (ref->choice ? strcmp(ref->choice->name(), row.at[column]) == 0
                                      : ref->number->value == atof(row.at[column]));
        }
        if (all) return column;
    }
    return -1;
}
