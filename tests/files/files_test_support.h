#pragma once
// Small helpers for the file tests: writing fixtures, archive bytes, the system's gzip, and a
// temporary home and data root.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "files/stream.h"
#include "support/temp_dir.h"

// Writes `bytes` to `path`, creating its directories.
void put_file(const std::string& path, const std::string& bytes);

// Everything left in the stream.
std::string read_rest(Stream* stream);

// The bytes of an archive holding `members` (path, contents) in order.
std::string archive_bytes(const std::vector<std::pair<std::string, std::string>>& members);

// Compresses `path` into `path.gz` with the system's gzip program, keeping the original.
void system_gzip(const std::string& path);

// A home folder (through XDG_DATA_HOME) and a data root (through QX_HOME) under a fresh
// temporary directory, with the search path and file index rebuilt from them.
class DataRoots : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string home() const { return dir / "xdg/Tarvex/"; }
    std::string data() const { return dir / "data/"; }
    TempDir dir;
};
