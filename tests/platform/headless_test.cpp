/*
 * Drives the headless platform, whose clock is virtual: only platform_sleep and
 * headless_advance_clock move it. Its window opens but offers no frame to draw on. Scripted input
 * events come out in stamp order, and only once the clock has reached their stamps. The script
 * parser turns lines of time, control name and state into events. It rejects the first bad line
 * and reports its number with a message naming the problem.
 */
#include "platform/headless.h"

#include <gtest/gtest.h>

#include "platform/input_script.h"

namespace {

class Headless : public ::testing::Test {
protected:
    void SetUp() override { platform_init_headless(platform); }
    void TearDown() override { platform_destroy(platform); }
    Platform platform;
};

TEST_F(Headless, VirtualClockAndFrames) {
    EXPECT_EQ(platform_now(platform), 0.0);
    // Sleeping moves the virtual clock by exactly 1/128 s. Both sums are exact in binary, which
    // makes EXPECT_EQ on doubles sound here.
    platform_sleep(platform, 0.0078125);
    headless_advance_clock(platform, 1.0);
    EXPECT_EQ(platform_now(platform), 1.0078125);
    ASSERT_TRUE(platform_open_window(platform, WindowRequest{}));
    EXPECT_TRUE(platform_window_ready(platform));
    FrameSize size;
    EXPECT_FALSE(platform_begin_frame(platform, &size)) << "nothing to draw on";
    EXPECT_TRUE(platform_end_frame(platform));
}

TEST_F(Headless, ScriptedEventsArriveWhenTheClockReachesThem) {
    // Each event is {control, pressed, stamp}, given out of stamp order on purpose.
    headless_set_script(platform, {{2, true, 0.5}, {1, true, 0.25}, {1, false, 0.75}});
    InputEvent e;
    // At clock 0 no event is due.
    EXPECT_FALSE(platform_next_event(platform, &e));
    headless_advance_clock(platform, 0.5);
    // Only events stamped up to 0.3 come out, so control 1 at 0.25 does. Control 2 at 0.5 is due
    // by the clock but lies past the limit.
    ASSERT_TRUE(platform_next_event_before(platform, 0.3, &e));
    EXPECT_EQ(e.control, 1);
    EXPECT_FALSE(platform_next_event_before(platform, 0.3, &e)) << "later events stay queued";
    ASSERT_TRUE(platform_next_event(platform, &e));
    EXPECT_EQ(e.control, 2);
    EXPECT_EQ(e.stamp, 0.5);
    // The release at 0.75 is past the clock of 0.5, so it waits until the clock reaches 1.5.
    EXPECT_FALSE(platform_next_event(platform, &e));
    headless_advance_clock(platform, 1.0);
    ASSERT_TRUE(platform_next_event(platform, &e));
    EXPECT_FALSE(e.pressed);
}

TEST_F(Headless, InputScriptParses) {
    std::vector<InputEvent> events;
    InputScriptError error;
    // Comments, blank lines, leading whitespace, tabs, repeated spaces, CRLF endings and trailing
    // comments are all accepted, and a control name may span two words.
    ASSERT_TRUE(parse_input_script(platform,
                                   "# hold the throttle, then dab\n"
                                   "\n"
                                   "0 x down\n"
                                   "  1.5\tright ctrl   down  # sit\r\n"
                                   "2.25 right ctrl up\n"
                                   "3 close down",
                                   &events, &error))
        << error.message;
    ASSERT_EQ(events.size(), 4u);
    // Key controls here are 0x1000 plus the scan code, for example 0x2D for x.
    EXPECT_EQ(events[0].control, 0x102D);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(events[1].control, 0x111D);
    EXPECT_EQ(events[1].stamp, 1.5);
    EXPECT_FALSE(events[2].pressed);
    EXPECT_EQ(events[3].control, kControlClose);
}

TEST_F(Headless, BadScriptLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    // 2000 spaces in front of a valid entry make the line too long anyway.
    const std::string long_line = std::string(2000, ' ') + "1 x down\n";
    const Case cases[] = {
        {"0 x down\n1 warp-drive down\n", 2, "unknown control 'warp-drive'"},
        {"soon x down\n", 1, "bad time 'soon'"},
        {"-1 x down\n", 1, "bad time"},
        {"nan x down\n", 1, "bad time"},
        {"1e400 x down\n", 1, "bad time"},
        {"# c\n\n1 x\n", 3, "missing control"},
        {"1 x sideways\n", 1, "bad state 'sideways'"},
        {"1 down\n", 1, "missing control"},
        {long_line.c_str(), 1, "line too long"},
    };
    for (const Case& c : cases) {
        std::vector<InputEvent> events;
        InputScriptError error;
        EXPECT_FALSE(parse_input_script(platform, c.text, &events, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    }
}

}  // namespace
