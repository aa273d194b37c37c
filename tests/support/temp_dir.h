#pragma once
// A fresh directory for one test, removed with everything in it when the test ends.
#include <string>

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `path` joined with a relative name.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text);
