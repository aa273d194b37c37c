/*
 * Tests the logger, which is configured by logging a "VELK_LOGFILE=" line. That call opens the
 * named file instead of being written to it: ">" truncates and ">>" appends. A VELK_LOGFILE set in
 * the environment wins over the program's choice, and VELK_LOGFILE_FLAGS replaces the mode. Each
 * line gets an elapsed-time prefix, and opening writes a "Logfile ... opened" line and a version
 * line first. log_reset unconfigures the log so the next configuration starts fresh.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace {

// Each test starts with the log unconfigured and no environment overrides.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is cleared before log_reset so that no earlier override lingers.
        unsetenv("VELK_LOGFILE");
        unsetenv("VELK_LOGFILE_FLAGS");
        log_reset();
    }
    void TearDown() override {
        log_reset();
        unsetenv("VELK_LOGFILE");
        unsetenv("VELK_LOGFILE_FLAGS");
    }
    TempDir dir;
};

// Strips the "[h:mm:ss.hh] " prefix of every line.
std::string without_prefixes(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // Every logged line must begin with its time prefix.
        EXPECT_EQ(line[0], '[') << line;
        out += line.substr(line.find("] ") + 2) + "\n";
    }
    return out;
}

TEST(LogPrefix, FormatsHoursMinutesSecondsHundredths) {
    EXPECT_EQ(log_prefix(ClockTime{3725, 500000}), "[1:02:05.50] ");
    // Hundredths are truncated, so 9999 µs shows as .00 and 990000 µs as .99.
    EXPECT_EQ(log_prefix(ClockTime{0, 9999}), "[0:00:00.00] ");
    EXPECT_EQ(log_prefix(ClockTime{59, 990000}), "[0:00:59.99] ");
    // Hours are neither padded nor wrapped: 36000 s shows as 10 hours.
    EXPECT_EQ(log_prefix(ClockTime{36000, 0}), "[10:00:00.00] ");
}

TEST_F(LogTest, ConfigurationCallNamesTheFileAndIsNotLogged) {
    std::string name = dir / "lastlog.txt";
    log_printf("VELK_LOGFILE=%s", name.c_str());
    log_printf("hello %d\n", 7);
    // A message led by this control byte stays out of the file. The null call after it closes the
    // log, so "after close" is never written.
    log_printf("\x13hidden\n");
    log_printf(nullptr);
    log_printf("after close\n");
    EXPECT_EQ(without_prefixes(read_text_file(name)),
              "Logfile \"" + name + "\" opened\nVELK 0.31\nhello 7\n");
}

TEST_F(LogTest, EnvironmentAppendWinsOverTheProgramsRequest) {
    std::string env_file = dir / "env.log";
    std::string own_file = dir / "own.log";
    write_text_file(env_file, "[0:00:00.00] earlier\n");
    setenv("VELK_LOGFILE", (">>" + env_file).c_str(), 1);
    log_printf("VELK_LOGFILE=%s", own_file.c_str());
    log_printf("appended\n");
    log_reset();
    EXPECT_EQ(without_prefixes(read_text_file(env_file)),
              "earlier\nLogfile \"" + env_file + "\" opened\nVELK 0.31\nappended\n");
    // The file the program asked for is never created.
    EXPECT_FALSE(std::ifstream(own_file).good());
}

TEST_F(LogTest, SingleChevronTruncatesAndFlagsReplaceTheMode) {
    std::string file = dir / "log.txt";
    write_text_file(file, "[0:00:00.00] old\n");
    log_printf("VELK_LOGFILE=>%s", file.c_str());
    log_printf("new\n");
    log_reset();
    EXPECT_EQ(without_prefixes(read_text_file(file)),
              "Logfile \"" + file + "\" opened\nVELK 0.31\nnew\n");

    // With flags "a", a plain name appends, so "new" survives the reopen.
    setenv("VELK_LOGFILE_FLAGS", "a", 1);
    log_printf("VELK_LOGFILE=%s", file.c_str());
    log_printf("kept\n");
    log_reset();
    EXPECT_NE(read_text_file(file).find("new\n"), std::string::npos);
    EXPECT_NE(read_text_file(file).find("kept\n"), std::string::npos);
}

TEST_F(LogTest, UnopenableFileDisablesLoggingQuietly) {
    // The directory does not exist, so logging goes nowhere and later calls still return normally;
    // log_error still records last_error.
    log_printf("VELK_LOGFILE=%s", (dir / "missing/dir/log.txt").c_str());
    log_printf("nothing\n");
    log_error("still fine");
    EXPECT_STREQ(last_error(), "still fine");
}

TEST_F(LogTest, TwoThreadsNeverBreakALine) {
    std::string file = dir / "threads.log";
    log_printf("VELK_LOGFILE=%s", file.c_str());
    auto writer = [](char tag) {
        for (int i = 0; i < 10000; ++i) log_printf("thread %c line %05d end\n", tag, i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    log_reset();

    std::istringstream in(read_text_file(file));
    std::string line;
    int counts[2] = {0, 0};
    while (std::getline(in, line)) {
        std::string body = line.substr(line.find("] ") + 2);
        // Lines whose body does not start with "thread " are skipped, such as the open and version
        // lines.
        if (body.rfind("thread ", 0) != 0) continue;
        // Every body must have the fixed length and end in " end", which shows the two threads'
        // lines never interleaved.
        ASSERT_EQ(body.size(), std::string("thread a line 00000 end").size()) << line;
        ASSERT_EQ(body.substr(body.size() - 4), " end") << line;
        // Character 7 of the body is the thread's tag, 'a' or 'b'.
        ++counts[body[7] - 'a'];
    }
    EXPECT_EQ(counts[0], 10000);
    EXPECT_EQ(counts[1], 10000);
}

}  // namespace
