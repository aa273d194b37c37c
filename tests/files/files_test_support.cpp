/*
 * Implements the file-test helpers: fixture files, archive bytes, compression with the system
 * gzip, and the temporary home and data root.
 */
#include "files_test_support.h"

#include <cstdlib>

#include "files/file_index.h"

void put_file(const std::string& path, const std::string& bytes) {
    make_parent_directories(path);
    write_text_file(path, bytes);
}

std::string read_rest(Stream* stream) {
    std::string out;
    char block[4096];
    while (size_t got = read_bytes(stream, block, sizeof block)) out.append(block, got);
    return out;
}

std::string archive_bytes(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string header, body;
    for (const auto& [path, contents] : members) {
        header += std::to_string(contents.size()) + " " + path + "\n";
        body += contents;
    }
    // Each header line is the size, a space and the path. The bodies follow the - line in the same
    // order, so each member starts where the one before it ended.
    return header + "-\n" + body;
}

void system_gzip(const std::string& path) {
    std::string command = "gzip -c '" + path + "' > '" + path + ".gz'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

void DataRoots::SetUp() {
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    setenv("QX_HOME", (dir / "data").c_str(), 1);
    // Freeing the index after both variables are set makes the next lookup rebuild the search path
    // from the temporary roots.
    free_file_index();
    make_parent_directories(home());
    make_parent_directories(data());
}

void DataRoots::TearDown() {
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QX_HOME");
}
