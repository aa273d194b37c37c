/*
 * Tests the message ring: what is shown on screen is cut to 255 characters while the log keeps the
 * full text, set_message_lines caps the shown lines, the game clock drives expiry, the ring wraps
 * after 1000 lines, and intern_string keeps one copy per text. The fixture sets the clock to 0 and
 * the cap to 5 and clears the ring before each test, so every count and time below starts from
 * there.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/game_clock.h"
#include "core/strings.h"
#include "platform/log.h"
#include "support/temp_dir.h"

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VELK_LOGFILE");
        log_reset();
        log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
        set_game_clock(0);
        set_message_lines(5);
        clear_messages();
    }
    void TearDown() override { log_reset(); }
    TempDir dir;
};

TEST_F(Messages, LongMessageIsCutOnScreenButLoggedInFull) {
    std::string text(300, 'x');
    // The last character differs from the rest, so finding the whole text in the log shows it was
    // written to its end and not cut at 255.
    text[299] = 'y';
    print_message(text.c_str());
    EXPECT_EQ(std::string(shown_message(0)), text.substr(0, 255));
    log_reset();
    EXPECT_NE(read_text_file(dir / "log.txt").find(text + "\n"), std::string::npos);
}

TEST_F(Messages, ColourSequencesGetAResetInTheLog) {
    print_message("\033[31mred\n");
    print_message("plain\n");
    log_reset();
    std::string log = read_text_file(dir / "log.txt");
    EXPECT_NE(log.find("\033[31mred\n\033[0m"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 8), "] plain\n") << "no extra line feed";
}

TEST_F(Messages, ShownCountIsCappedBySetting) {
    for (int i = 1; i <= 6; ++i) print_message(("message " + std::to_string(i)).c_str());
    EXPECT_EQ(message_ring.shown, 5);
    // Six messages with a cap of five push out message 1, and index 0 is the oldest line still
    // shown.
    EXPECT_STREQ(shown_message(0), "message 2");
    EXPECT_STREQ(shown_message(4), "message 6");
    set_message_lines(2000);
    EXPECT_EQ(message_ring.message_lines, kMaxMessageLines);
    set_message_lines(-4);
    EXPECT_EQ(message_ring.shown, 0);
}

TEST_F(Messages, ExpiryLeavesTheLastLineTwoSecondsThenOneEveryFive) {
    print_message("a");
    print_message("b");
    print_message("c");
    auto step_to = [](double t) {
        set_game_clock(t);
        expire_messages();
        return message_ring.shown;
    };
    // All three lines were printed at time 0. The first goes once the clock passes 2, the next
    // once it passes 7 and the last once it passes 12, so they leave five seconds apart.
    EXPECT_EQ(step_to(1.9), 3);
    EXPECT_EQ(step_to(2.0), 3) << "expiry needs the clock past the time";
    EXPECT_EQ(step_to(2.1), 2);
    EXPECT_EQ(step_to(7.0), 2);
    EXPECT_EQ(step_to(7.2), 1);
    EXPECT_EQ(step_to(12.3), 0);
    EXPECT_EQ(step_to(100.0), 0);
}

TEST_F(Messages, RingWrapsAfterAThousandLines) {
    for (int i = 0; i < 1003; ++i) print_message(std::to_string(i).c_str());
    // After 1003 lines next is 3, so the ring holds 1000 lines and the index has wrapped to 1003
    // minus 1000.
    EXPECT_EQ(message_ring.next, 3);
    EXPECT_STREQ(shown_message(4), "1002");
}

TEST(InternString, EqualTextsShareOneCopy) {
    char buffer[] = "rabbithill";
    const char* a = intern_string(buffer);
    // Changing the buffer after interning must not change the stored copy, so b, interned from a
    // fresh literal, still equals a.
    buffer[0] = 'R';
    const char* b = intern_string("rabbithill");
    const char* c = intern_string(buffer);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_STREQ(a, "rabbithill");
    EXPECT_STREQ(c, "Rabbithill");
}

}  // namespace
