// The archive tool, run as a program: pack, list and unpack round-trip a tree byte for byte, and
// every error is one line on standard error with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "files_test_support.h"

namespace {

struct ToolRun {
    // The tool's exit code, or -1 when it did not exit normally.
    int status;
    std::string out, err;
};

class SafTool : public ::testing::Test {
protected:
    ToolRun run(const std::string& arguments) {
        // Standard output and standard error go to files in the temporary directory and are read
        // back once the tool ends.
        std::string command = std::string(TARVEX_SAF_PROGRAM) + " " + arguments + " >'" +
                              (dir / "stdout") + "' 2>'" + (dir / "stderr") + "'";
        int status = system(command.c_str());
        return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text_file(dir / "stdout"),
                   read_text_file(dir / "stderr")};
    }
    // Wraps a temporary path in single quotes for the shell command line.
    std::string q(const std::string& name) { return "'" + (dir / name) + "'"; }
    TempDir dir;
};

std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> files;
    // Maps the path of each regular file, relative to root, to its contents. Folders are not
    // entries, so an empty folder would not show.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] =
                read_text_file(entry.path().string());
    return files;
}

TEST_F(SafTool, PackListUnpackRoundTrip) {
    const std::map<std::string, std::string> files = {
        {"b.txt", "second\n"},
        {"A.txt", "first"},
        {"with space.txt", "spaced"},
        {"sub/data.bin", std::string("\0\n\xFF\x1F\x8B binary", 12)},
        {"sub/deeper/empty", ""},
    };
    for (const auto& [name, contents] : files) put_file(dir / ("in/" + name), contents);

    // The archive is written inside the tree it packs, so the second pack finds the first archive
    // there and must leave it out.
    ToolRun packed = run("pack " + q("in/out.saf") + " " + q("in"));
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    ToolRun repacked = run("pack " + q("in/out.saf") + " " + q("in"));
    ASSERT_EQ(repacked.status, 0) << "the old archive inside the tree is not packed into itself";

    ToolRun listed = run("list " + q("in/out.saf"));
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Listing gives the size and path of each member, sorted by byte value so capitals come first.
    // data.bin counts its NUL byte among its 12 bytes.
    EXPECT_EQ(listed.out, "5 A.txt\n7 b.txt\n12 sub/data.bin\n0 sub/deeper/empty\n"
                          "6 with space.txt\n");

    ToolRun unpacked = run("unpack " + q("in/out.saf") + " " + q("out"));
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    // Unpacking must reproduce every file, including the empty one and the binary one, and add
    // nothing.
    EXPECT_EQ(tree(dir / "out"), files);
}

TEST_F(SafTool, ErrorsAreOneLineAndStatusOne) {
    put_file(dir / "escape.saf", "1 ../outside\n-\nx");
    put_file(dir / "absolute.saf", "1 ok\n1 /tmp/tarvex-absolute\n-\nxy");
    put_file(dir / "nested.saf", "1 a/../../b\n-\nx");
    put_file(dir / "damaged.saf", "1 a\n");
    put_file(dir / "short.saf", "5 a\n-\nab");
    put_file(dir / "file", "");
    // The cases cover no command, an unknown command, a missing argument, a missing or damaged
    // archive, and packing a missing folder or a plain file. They also cover members that climb
    // out, are absolute or nest .., and a body shorter than its header claims.
    const std::string cases[] = {
        "",
        "frobnicate x",
        "list",
        "list " + q("missing.saf"),
        "list " + q("damaged.saf"),
        "pack " + q("x.saf") + " " + q("missing-dir"),
        "pack " + q("x.saf") + " " + q("file"),
        "unpack " + q("escape.saf") + " " + q("dst"),
        "unpack " + q("absolute.saf") + " " + q("dst"),
        "unpack " + q("nested.saf") + " " + q("dst"),
        "unpack " + q("short.saf") + " " + q("dst"),
    };
    for (const std::string& arguments : cases) {
        ToolRun r = run(arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_EQ(r.out, "") << arguments;
        ASSERT_FALSE(r.err.empty()) << arguments;
        // The only line feed must be the last character.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "outside"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/tarvex-absolute"));
    // absolute.saf has a valid first member, so its absence shows that every member is checked
    // before any is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "dst/ok")) << "nothing is written before checking";
}

}  // namespace
