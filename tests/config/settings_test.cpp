/*
 * Tests the settings key table and the defaults behind it: each entry points at exactly one
 * setting, keys are unique and in a fixed order, and lookup is exact. It also checks that the
 * default gate line-up puts the human at gate 20, and that derive_detail_params turns graphics
 * settings into rendering parameters.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config/startup_options.h"

namespace {

TEST(Settings, KeyTableIsCompleteUniqueAndInWritingOrder) {
    Settings s;
    std::vector<SettingRef> table = settings_table(s);
    std::set<std::string> keys;
    for (const SettingRef& ref : table) {
        // Counts the non-null target pointers; each entry must bind exactly one.
        int pointers = (ref.int_value != nullptr) + (ref.float_value != nullptr) +
                       (ref.text_value != nullptr) + (ref.choice != nullptr) +
                       (ref.number != nullptr) + (ref.text != nullptr) + (ref.binding != nullptr);
        EXPECT_EQ(pointers, 1) << ref.key;
        EXPECT_TRUE(keys.insert(ref.key).second) << "duplicate key " << ref.key;
    }
    // The groups add up to 103 entries. The 12 entries before the 40 slots (7 + 1 + 4) put the
    // slots at indexes 12 to 51.
    EXPECT_EQ(table.size(), 7u + 1 + 4 + 40 + 2 + 2 + 15 + 8 + 3 + 1 + 12 + 8);
    EXPECT_STREQ(table.front().key, "xres");
    EXPECT_STREQ(table[12].key, "slot00");
    EXPECT_STREQ(table[51].key, "slot39");
    EXPECT_STREQ(table.back().key, "screenshot_key");

    const SettingRef* laps = find_setting(table, "laps");
    ASSERT_NE(laps, nullptr);
    EXPECT_EQ(laps->number, &s.laps);
    EXPECT_EQ(laps->number->value, 5);
    EXPECT_EQ(laps->number->max, 50);
    const SettingRef* throttle = find_setting(table, "throttle_key");
    ASSERT_NE(throttle, nullptr);
    EXPECT_STREQ(throttle->binding->key_name, "x");
    // The rewind key defaults to a single backslash.
    EXPECT_STREQ(find_setting(table, "rewind_key")->binding->key_name, "\\");
    EXPECT_EQ(find_setting(table, "Laps"), nullptr) << "keys compare exactly";
}

TEST(Settings, DefaultLineUpHasThePlayerAtGateTwenty) {
    Settings s;
    std::string line_up;
    // Each gate's choice index picks one letter, so the line-up reads as a 40-character string.
    for (const ChoiceSetting& gate : s.gates) line_up += "EHR24"[gate.index];
    // 17 + 6 + 17 = 40 gates, with the H at index 19, shown as Gate 20.
    EXPECT_EQ(line_up, std::string(17, 'E') + "RRHRRR" + std::string(17, 'E'));
    EXPECT_STREQ(s.gates[19].label, "Gate 20");
    EXPECT_STREQ(s.gates[19].name(), "Human");
    EXPECT_STREQ(s.robot_skill.name(), "Novice");
}

TEST(DetailParams, FollowTheGraphicsSettings) {
    struct Case {
        double ground_detail, ground_levels;
        int dim_index;
        double model_detail, model_texture, roost;
        float detail;
        int ground_reduction, ground_size;
        float lod_scale, lod_bias;
        int model_reduction, roost_frequency;
    };
    // Detail is 0.125 over ground detail, or 0.125 when that is 0. Ground and model reductions are
    // 10 minus their levels. Texture size is 32 doubled per dimension index (1 → 64, 5 → 1024). In
    // these cases lod scale is 2 − model detail/50, cubed (50 → 1, 20 → 1.6³, 0 → 8). Roost
    // density is truncated (995.5 → 995).
    const Case cases[] = {
        // The Compatibility preset.
        {70, 9, 1, 50, 9, 1000, 0.125f / 70, 1, 64, 1.0f, 0.0f, 1, 1000},
        // The lowest values: lod scale 2 is cubed, a ground detail of 0 does not divide by zero.
        {0, 0, 0, 0, 0, 0, 0.125f, 10, 32, 8.0f, 50.0f, 10, 0},
        // The highest, and a model detail between the lod bias's limits.
        {100, 10, 5, 20, 10, 995.5, 0.00125f, 0, 1024, 1.6f * 1.6f * 1.6f, 25.0f, 0, 995},
    };
    for (const Case& c : cases) {
        // A fresh Settings per case, so only the listed fields differ from the defaults.
        Settings s;
        s.ground_detail.value = c.ground_detail;
        s.ground_texture_detail.value = c.ground_levels;
        s.ground_texture_dim.index = c.dim_index;
        s.model_detail.value = c.model_detail;
        s.model_texture_detail.value = c.model_texture;
        s.roost_density.value = c.roost;
        DetailParams d;
        derive_detail_params(s, &d);
        EXPECT_FLOAT_EQ(d.detail, c.detail) << c.ground_detail;
        EXPECT_EQ(d.ground_texture_reduction, c.ground_reduction);
        EXPECT_EQ(d.ground_texture_size, c.ground_size);
        EXPECT_FLOAT_EQ(d.lod_scale, c.lod_scale) << c.model_detail;
        EXPECT_FLOAT_EQ(d.lod_bias, c.lod_bias) << c.model_detail;
        EXPECT_EQ(d.model_texture_reduction, c.model_reduction);
        EXPECT_EQ(d.roost_frequency, c.roost_frequency);
    }
}

}  // namespace
