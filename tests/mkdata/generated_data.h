#pragma once
// A home and a data root in a temporary folder, as the program would have them, for tests that
// write parts of the default data set and read them back the way the program does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

class GeneratedData : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes one group of the data set (write_base_archive, write_rabbithill, ...) into the root.
    void write(bool (*group)(const std::string&, std::string&));
    // The on-screen messages so far.
    std::vector<std::string> messages() const;

    TempDir dir;
};
