// What the SDL back end builds on that needs no display: its scan code table, typed-text
// decoding, the display mode list and device naming.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/key_names.h"
#include "platform/platform.h"
#include "platform/sdl_keys.h"
#include "platform/typed_text.h"

namespace {

// Extended keys come out as 0x100 plus their code, and SDL's NONUSHASH and BACKSLASH both map to
// 0x2B.
TEST(SdlScanCodes, MapToPcScanCodesWithTheirQuirks) {
    struct Case {
        SDL_Scancode sdl;
        int scan;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_0, 0x0B},         {SDL_SCANCODE_RETURN, 0x1C},   {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_F10, 0x44},       {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_KP_7, 0x47},      {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_PAUSE, 0x45},     {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
        {SDL_SCANCODE_RCTRL, 0x11D},    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
        {SDL_SCANCODE_LCTRL, 0x1D},     {SDL_SCANCODE_RALT, 0x138},    {SDL_SCANCODE_UP, 0x148},
        {SDL_SCANCODE_DELETE, 0x153},   {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    };
    // SDL's own name of the key is printed on failure.
    for (const Case& c : cases) EXPECT_EQ(sdl_scan_code(c.sdl), c.scan) << SDL_GetScancodeName(c.sdl);

    // Every built-in key name is reachable from some SDL key, and goes back to the same key.
    for (const KeyName& key : kBuiltinKeyNames) {
        // sdl_scancode_of maps a PC scan code back to SDL, so a built-in key name survives the
        // round trip.
        int sdl = sdl_scancode_of(key.scan_code);
        ASSERT_NE(sdl, SDL_SCANCODE_UNKNOWN) << key.name;
        EXPECT_EQ(sdl_scan_code(sdl), key.scan_code) << key.name;
    }
    // Keys the game has no code for, and values outside SDL's range.
    for (int bad : {-1, int(SDL_SCANCODE_UNKNOWN), int(SDL_SCANCODE_MODE), 511, 512, 100000})
        EXPECT_EQ(sdl_scan_code(bad), -1) << bad;
    // The reverse map rejects a negative code and one outside the table alike.
    EXPECT_EQ(sdl_scancode_of(-1), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(sdl_scancode_of(0x200), SDL_SCANCODE_UNKNOWN);
}

TEST(SdlScanCodes, KeysWithoutABuiltInNameUseSdlsName) {
    // SDL's name is given only where no built-in name exists: Right Ctrl has one and gets null,
    // Left Alt and F13 take SDL's; codes outside the table also give null.
    EXPECT_EQ(sdl_key_name(0x11D), nullptr) << "Right Ctrl keeps its built-in name";
    ASSERT_NE(sdl_key_name(0x38), nullptr);
    EXPECT_STREQ(sdl_key_name(0x38), "Left Alt");
    ASSERT_NE(sdl_key_name(0x64), nullptr);
    EXPECT_STREQ(sdl_key_name(0x64), "F13");
    EXPECT_EQ(sdl_key_name(0x1FF), nullptr);
    EXPECT_EQ(sdl_key_name(-3), nullptr);
}

TEST(SdlScanCodes, KeysThatTypeControlCharacters) {
    // Only control characters come from the key itself; printable characters arrive as typed text.
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_RETURN), 13);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_KP_ENTER), 13);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_BACKSPACE), 8);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_TAB), 9);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_DELETE), 127);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_ESCAPE), 27);
    EXPECT_EQ(sdl_key_character(SDL_SCANCODE_A), -1) << "letters arrive as text";
}

// Only printable ASCII and the printable Latin-1 range survive; controls including U+0085, code
// points above 255 and malformed UTF-8 are dropped, and the sequence after a bad one still
// decodes.
TEST(TypedText, DecodesLatin1AndDropsEverythingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"ascii", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
        {"latin-1 two-byte", "\xC3\xA9\xC2\xA0\xC3\xBF", {0xE9, 0xA0, 0xFF}},
        {"above 255 dropped", "x\xE2\x82\xACy\xF0\x9F\x98\x80z", {'x', 'y', 'z'}},
        {"code 256 dropped", "\xC4\x80!", {'!'}},
        {"controls dropped", std::string("a\rb\x7F\xC2\x85", 6), {'a', 'b'}},
        {"stray continuation", "\x80\xBFq", {'q'}},
        {"truncated then ascii", "\xC3q", {'q'}},
        {"truncated at end", "q\xE2\x82", {'q'}},
        {"overlong slash", "\xC0\xAF\xE0\x80\xAFk", {'k'}},
        {"surrogate", "\xED\xA0\x80k", {'k'}},
        {"beyond unicode", "\xF4\x90\x80\x80k", {'k'}},
        {"invalid lead bytes", "\xF8\xFF\xFEk", {'k'}},
        {"stops at zero", std::string("ab\0c", 4), {'a', 'b'}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        int codes[64];
        // Room for 64 codes is more than any case needs.
        int n = decode_typed_text(c.bytes.data(), c.bytes.size(), codes, 64);
        EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes) << c.name;
    }
    // The length bounds the read (no terminator needed) and the capacity bounds the writes.
    const char unterminated[4] = {'a', 'b', '\xC3', '\xA9'};
    int codes[2] = {-1, -1};
    // With length 3 the C3 lead is cut off, leaving 'a' and 'b'.
    EXPECT_EQ(decode_typed_text(unterminated, 3, codes, 2), 2);
    int one[1];
    // With room for one code decoding stops after 'a'.
    EXPECT_EQ(decode_typed_text(unterminated, 4, one, 1), 1);
    EXPECT_EQ(one[0], 'a');
}

TEST(DisplayModes, ListKeepsAcceptedDepthsOnce) {
    std::vector<DisplayMode> modes;
    // A mode repeats only when width, height and depth all match; 16, 24 and 32 bits are accepted,
    // 30 is not, and a zero size is rejected.
    EXPECT_TRUE(add_display_mode(modes, {1920, 1080, 24}));
    EXPECT_TRUE(add_display_mode(modes, {1024, 768, 32}));
    EXPECT_FALSE(add_display_mode(modes, {1920, 1080, 24})) << "a repeat";
    EXPECT_TRUE(add_display_mode(modes, {1920, 1080, 16})) << "another depth is another mode";
    EXPECT_FALSE(add_display_mode(modes, {800, 600, 30})) << "depth not offered";
    EXPECT_FALSE(add_display_mode(modes, {0, 600, 32}));
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].width, 1920);
}

TEST(DisplayModes, FullScreenTakesTheSmallestModeThatFits) {
    // Two modes share 1024x768 at different depths.
    const std::vector<DisplayMode> modes = {{1920, 1080, 24}, {1280, 1024, 24}, {1024, 768, 24},
                                            {1024, 768, 16},  {1152, 640, 24}};
    const FrameSize desktop{1920, 1080};
    auto pick = [&](int w, int h) {
        FrameSize s = choose_full_screen_size(modes, desktop, w, h);
        return std::to_string(s.width) + "x" + std::to_string(s.height);
    };
    EXPECT_EQ(pick(800, 600), "1024x768");
    EXPECT_EQ(pick(1024, 768), "1024x768");
    // For 1100x700, 1152x640 is 60 rows short, so 1280x1024 is taken instead of the desktop.
    EXPECT_EQ(pick(1100, 700), "1280x1024") << "1152x640 is not tall enough";
    EXPECT_EQ(pick(3000, 2000), "1920x1080") << "nothing fits: the desktop";
    // A request with no positive size falls back to the desktop.
    EXPECT_EQ(pick(0, 600), "1920x1080");
    EXPECT_EQ(pick(-5, -5), "1920x1080");
    // Ties go to the first listed.
    const std::vector<DisplayMode> tied = {{1100, 700, 24}, {1000, 800, 24}};
    FrameSize s = choose_full_screen_size(tied, desktop, 900, 600);
    EXPECT_EQ(s.width, 1100);
}

TEST(DeviceNames, UniqueReadableNamesAndFreeIds) {
    Platform platform;
    // A headless platform already has its cursor device, which makes the name "cursor" taken.
    platform_init_headless(platform);
    // Spaces, dots and the tab are dropped while parentheses stay; a name with nothing left
    // becomes "Device".
    EXPECT_EQ(unique_device_name(platform, "Logi Pad v1.2\t(USB)"), "LogiPadv12(USB)");
    EXPECT_EQ(unique_device_name(platform, ""), "Device");
    EXPECT_EQ(unique_device_name(platform, nullptr), "Device");
    EXPECT_EQ(unique_device_name(platform, "...  "), "Device");
    EXPECT_EQ(unique_device_name(platform, "cursor"), "cursor#2") << "the cursor device is there";
    std::string longest = unique_device_name(platform, std::string(300, 'x').c_str());
    // A 300-character name is cut to at most 58 characters.
    EXPECT_LE(longest.size(), 58u);

    InputDevice first;
    first.name = unique_device_name(platform, "Pad");
    first.id = new_device_id(platform, first.name);
    first.button_count = 4;
    // Added so that the next "Pad" is taken and becomes "Pad#2".
    add_input_device(platform, first);
    InputDevice second;
    second.name = unique_device_name(platform, "Pad");
    EXPECT_EQ(second.name, "Pad#2");
    second.id = new_device_id(platform, second.name);
    EXPECT_NE(second.id, first.id);
    // An id is a non-zero multiple of the step, within the range device ids live in.
    for (ControlId id : {first.id, second.id}) {
        EXPECT_EQ(id % kDeviceIdStep, 0);
        EXPECT_GE(id, 0x10000);
        EXPECT_LE(id, 0x7FFF0000);
    }
    // A taken id moves on to the next free one; 0 is never given.
    EXPECT_EQ(new_device_id(platform, first.name), first.id + kDeviceIdStep);
    // An empty name gives the step itself, the smallest id other than 0.
    EXPECT_EQ(new_device_id(platform, ""), kDeviceIdStep);
    platform_destroy(platform);
}

}  // namespace
