#pragma once
// Settings from and to their text form in the configuration file, and the graphics presets.
#include <string>

#include "config/bindings.h"
#include "config/settings.h"
#include "core/setting_values.h"

// Selects the option named exactly `text` (case matters). False, and unchanged, when none is.
bool set_choice_by_name(ChoiceSetting& choice, const char* text);

// Reads a "%f" number and stores it clamped to the setting's range (not rounded to its step).
// False, and unchanged, when the text does not start with a finite number.
bool set_number_from_text(NumberSetting& number, const char* text);

// "%d" as the configuration reads it: a leading integer in int's range. False when there is none.
bool parse_int(const char* text, int* value);
// "%f" as a finite float. False when there is none.
bool parse_float(const char* text, float* value);

// A binding's saved text: "(min,max)axis name" binds an axis with that calibration; anything
// else, with a leading "(k)" removed, names a key. Leading white space is skipped; an empty text
// leaves the control unbound. Names are interned. False, and unchanged, for a text that starts
// like an axis and is not one ("(1,x)name", "(nan,1)name"): no key is called that.
bool parse_binding(Binding& binding, const char* text);

// The text parse_binding reads back: "(k)name", "(%f,%f)name", or empty for an unbound control.
std::string binding_text(const Binding& binding);

// The four columns of graphics presets.
enum GraphicsPreset { PresetCompatibility, PresetHighFps, PresetNormal, PresetHighDetail, kGraphicsPresetCount };
inline constexpr const char* kGraphicsPresetNames[kGraphicsPresetCount] = {
    "Compatibility", "High FPS", "Normal", "High Detail"};

// Sets the thirteen graphics settings to one column.
void apply_graphics_preset(Settings& s, GraphicsPreset column);
// The first column every graphics setting equals, or -1 when none does.
int matching_graphics_preset(Settings& s);
