/*
 * Gives each test its own directory, created under TARVEX_TEST_TMP (or /tmp) and removed
 * recursively when the TempDir goes away. It also reads and writes whole files in binary mode.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    const char* base = getenv("TARVEX_TEST_TMP");
    // A variable that is set but empty counts as unset.
    std::string root = base && *base ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = root + "/tarvex-XXXXXX";
    // mkdtemp fills in the Xs in place. On failure the test fails, but `path` still holds the
    // pattern.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed under " << root;
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
