/*
 * Tests parsing and writing of single setting values: choices picked by exact name, numbers read
 * from text and clamped into range, integer parsing, and control bindings in their text form with
 * a round trip. It also applies each graphics preset and checks that the preset is recognised
 * again from the settings it leaves. Each case starts from a default Settings or a fresh Binding,
 * so earlier cases don't leak into later ones.
 */
#include "config/config_values.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ConfigValues, ChoicesCompareExactlyAndNumbersClampWithoutRounding) {
    Settings s;
    // Names match case-sensitively: 'expert' fails and leaves the default Novice, while 'Expert'
    // selects index 2.
    EXPECT_FALSE(set_choice_by_name(s.robot_skill, "expert"));
    EXPECT_STREQ(s.robot_skill.name(), "Novice");
    EXPECT_TRUE(set_choice_by_name(s.robot_skill, "Expert"));
    EXPECT_EQ(s.robot_skill.index, 2);

    // Out-of-range values clamp (99 to 50, -3 to 0), and fractions stay unrounded. A leading space
    // and trailing letters still read the number. Empty, non-numeric, NaN, infinite and
    // overflowing texts are refused.
    struct Case {
        const char* text;
        bool ok;
        double laps;
    } cases[] = {{"99", true, 50}, {"-3", true, 0}, {"7.25", true, 7.25}, {" 12abc", true, 12},
                 {"many", false, 5}, {"", false, 5}, {"nan", false, 5}, {"inf", false, 5},
                 {"1e999", false, 5}};
    for (const Case& c : cases) {
        // Each case works on a copy of the default laps setting (value 5), so a refused text shows
        // the value unchanged.
        NumberSetting laps = s.laps;
        EXPECT_EQ(set_number_from_text(laps, c.text), c.ok) << c.text;
        EXPECT_EQ(laps.value, c.laps) << c.text;
    }
    int v = 7;
    // Values beyond int range and leading junk are refused, while surrounding spaces are allowed.
    EXPECT_FALSE(parse_int("99999999999", &v));
    EXPECT_FALSE(parse_int("x1", &v));
    EXPECT_TRUE(parse_int(" -12 ", &v));
    EXPECT_EQ(v, -12);
}

TEST(ConfigValues, BindingTextForms) {
    // A '(k)' prefix or bare text names a key, and '(min,max)' names an axis with its range, which
    // may run backwards. Leading spaces are skipped and only the first '(k)' counts as a prefix.
    // Empty text or a bare '(k)' clears both names and resets the range to 0..1.
    struct Case {
        const char* text;
        const char* key;   // null: none
        const char* axis;  // null: none
        float min, max;
    } cases[] = {
        {"(k)right ctrl", "right ctrl", nullptr, 0, 1},
        {"right ctrl", "right ctrl", nullptr, 0, 1},
        {"  right ctrl", "right ctrl", nullptr, 0, 1},
        {"(-1,1)mouse-x", nullptr, "mouse-x", -1, 1},
        {"(0.062500,-0.937500)Pad axis 3", nullptr, "Pad axis 3", 0.0625f, -0.9375f},
        {" (k)(k)", "(k)", nullptr, 0, 1},
        {"", nullptr, nullptr, 0, 1},
        {"(k)", nullptr, nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        Binding b;
        // Starting from a bound key and a changed min shows that a successful parse replaces them
        // all.
        b.key_name = "x";
        b.min = 5;
        ASSERT_TRUE(parse_binding(b, c.text)) << c.text;
        EXPECT_STREQ(b.key_name ? b.key_name : "(none)", c.key ? c.key : "(none)") << c.text;
        EXPECT_STREQ(b.axis_name ? b.axis_name : "(none)", c.axis ? c.axis : "(none)") << c.text;
        EXPECT_EQ(b.min, c.min) << c.text;
        EXPECT_EQ(b.max, c.max) << c.text;

        // What is written reads back the same.
        Binding again;
        ASSERT_TRUE(parse_binding(again, binding_text(b).c_str())) << binding_text(b);
        EXPECT_EQ(again.key_name, b.key_name) << "interned names compare by pointer";
        EXPECT_EQ(again.axis_name, b.axis_name);
        EXPECT_EQ(again.min, b.min);
        EXPECT_EQ(again.max, b.max);
    }
    EXPECT_EQ(binding_text(Binding{}), "") << "an unbound control writes nothing";

    // Texts that start like an axis and are not one bind nothing and change nothing.
    for (const char* bad : {"(1,x)axis", "(1)axis", "(1,2,3)axis", "(nan,1)axis", "(1,2)",
                            "(1e99,1)axis"}) {
        // Axis-like texts with a bad number, the wrong count of numbers, NaN, overflow or no name
        // fail and leave the binding as it was.
        Binding b;
        b.key_name = "x";
        EXPECT_FALSE(parse_binding(b, bad)) << bad;
        EXPECT_STREQ(b.key_name, "x") << bad;
        EXPECT_EQ(b.axis_name, nullptr) << bad;
    }
}

TEST(GraphicsPresets, ColumnsAndMatching) {
    Settings s;
    EXPECT_EQ(matching_graphics_preset(s), PresetCompatibility) << "the defaults are Compatibility";
    // Expected values per preset. Lens flare and reflections share the flare column.
    struct Column {
        GraphicsPreset preset;
        double ground_detail, ground_levels;
        const char* dim;
        const char* compress;
        const char* method;
        const char* shader;
        double model_detail, model_texture;
        const char* flare;
        double roost, reshade;
    } columns[] = {
        {PresetHighFps, 50, 7, "64x64", "Yes", "Hardware/Direct", "No", 25, 7, "No", 0, 10},
        {PresetNormal, 70, 9, "128x128", "Yes", "Shaders/Direct", "Yes", 50, 9, "Yes", 1000, 8},
        {PresetHighDetail, 90, 10, "256x256", "No", "Shaders/Direct", "Yes", 75, 10, "Yes", 1000, 0},
        {PresetCompatibility, 70, 9, "64x64", "No", "Software", "Yes", 50, 9, "Yes", 1000, 8},
    };
    for (const Column& c : columns) {
        // Mipmaps are reset before each preset, so the check shows that each of these presets
        // turns them back on.
        s.ground_mipmaps.index = 0;
        apply_graphics_preset(s, c.preset);
        EXPECT_EQ(s.ground_detail.value, c.ground_detail);
        EXPECT_EQ(s.ground_texture_detail.value, c.ground_levels);
        EXPECT_STREQ(s.ground_texture_dim.name(), c.dim);
        EXPECT_STREQ(s.ground_mipmaps.name(), "Yes");
        EXPECT_STREQ(s.texture_compress.name(), c.compress);
        EXPECT_STREQ(s.render_texture.name(), c.method);
        EXPECT_STREQ(s.use_shader.name(), c.shader);
        EXPECT_EQ(s.model_detail.value, c.model_detail);
        EXPECT_EQ(s.model_texture_detail.value, c.model_texture);
        EXPECT_STREQ(s.lens_flare.name(), c.flare);
        EXPECT_STREQ(s.reflections.name(), c.flare);
        EXPECT_EQ(s.roost_density.value, c.roost);
        EXPECT_EQ(s.reshade_delay.value, c.reshade);
        EXPECT_EQ(matching_graphics_preset(s), c.preset);
    }
    // After the loop the settings match Compatibility, whose reshade delay is 8. A delay of 9
    // appears in no column.
    s.reshade_delay.value = 9;
    EXPECT_EQ(matching_graphics_preset(s), -1) << "one setting off every column";
}

}  // namespace
