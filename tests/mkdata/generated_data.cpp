/*
 * Points the program's home and data root at the test's temporary folder and clears the file
 * index, log and messages before each test; afterwards it clears them again and drops the
 * environment variables.
 */
#include "generated_data.h"

#include <cstdlib>
#include <filesystem>

#include "core/messages.h"
#include "files/file_index.h"
#include "platform/log.h"

void GeneratedData::SetUp() {
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    free_file_index();
    log_reset();
    log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
    clear_messages();
    std::filesystem::create_directories(dir / "data");
}

void GeneratedData::TearDown() {
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
    log_reset();
}

void GeneratedData::write(bool (*group)(const std::string&, std::string&)) {
    std::string problem;
    // A failed ASSERT here returns only from write, so SetUp and the test carry on unless they
    // check for a fatal failure.
    ASSERT_TRUE(group(dir / "data", problem)) << problem;
}

std::vector<std::string> GeneratedData::messages() const {
    std::vector<std::string> lines;
    for (int i = 0; i < message_ring.next; ++i) lines.push_back(message_ring.lines[size_t(i)].data());
    return lines;
}
