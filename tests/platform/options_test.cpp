/*
 * Checks bracketed "[name:value]" settings. Booleans take yes/on and no/off, and integers read
 * leading digits and saturate. Unreadable values log a line and give the caller's default.
 * option_bool and option_int read VELK_OPTIONS once, and options_reset clears that cached text.
 */
#include "platform/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log.h"
#include "support/temp_dir.h"

namespace {

TEST(PlatformOptions, BooleanAndIntegerValues) {
    const char* text = "[threaded:yes][dinput:off][dsnd:on][waveout:no][sound-rate:44100x]";
    EXPECT_EQ(option_bool_in(text, "threaded", 0), 1);
    EXPECT_EQ(option_bool_in(text, "dinput", 1), 0);
    EXPECT_EQ(option_bool_in(text, "dsnd", 0), 1);
    EXPECT_EQ(option_bool_in(text, "waveout", 1), 0);
    // The trailing letter in "44100x" is ignored once the digits are read.
    EXPECT_EQ(option_int_in(text, "sound-rate", 22050), 44100);
    EXPECT_EQ(option_int_in(text, "sound-channels", 16), 16);  // missing
    EXPECT_EQ(option_bool_in("", "threaded", 0), 0);
    // Absurdly long numbers saturate instead of overflowing.
    EXPECT_EQ(option_int_in("[sound-rate:99999999999999999999]", "sound-rate", 1), 2147483647);
}

TEST(PlatformOptions, UnreadableValuesAreLoggedAndGiveTheDefault) {
    TempDir dir;
    unsetenv("VELK_LOGFILE");
    log_reset();
    log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
    // Letters, an empty value and "maybe" are all refused; each is logged and falls back to the
    // default.
    EXPECT_EQ(option_int_in("[sound-rate:abc]", "sound-rate", 22050), 22050);
    EXPECT_EQ(option_bool_in("[threaded:maybe]", "threaded", 0), 0);
    EXPECT_EQ(option_int_in("[sound-rate:]", "sound-rate", 22050), 22050);
    log_reset();
    std::string log = read_text_file(dir / "log.txt");
    EXPECT_NE(log.find("] unrecognized setting for sound-rate\n"), std::string::npos);
    EXPECT_NE(log.find("] unrecognized setting for threaded\n"), std::string::npos);
}

TEST(PlatformOptions, EnvironmentIsReadOnFirstUse) {
    setenv("VELK_OPTIONS", "[threaded:yes][sound-mixahead:250]", 1);
    options_reset();
    EXPECT_EQ(option_bool("threaded", platform_option_default("threaded")), 1);
    EXPECT_EQ(option_int("sound-mixahead", platform_option_default("sound-mixahead")), 250);
    // Names absent from the text fall back to platform_option_default, 22050 for sound-rate.
    EXPECT_EQ(option_int("sound-rate", platform_option_default("sound-rate")), 22050);
    setenv("VELK_OPTIONS", "[threaded:no]", 1);
    EXPECT_EQ(option_bool("threaded", 0), 1) << "the text is read once";
    unsetenv("VELK_OPTIONS");
    // The reset makes later tests read the environment again.
    options_reset();
}

}  // namespace
