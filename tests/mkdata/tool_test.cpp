// The generator as the build runs it: a progress line per group, and a clear word on misuse.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

// Outcome of one tool run. status is the exit code, or -1 when the process did not end by exiting
// (for example, when a signal killed it). out and err hold everything the tool wrote to each
// stream.
struct ToolRun {
    int status;
    std::string out, err;
};

// Builds a shell command from the program path, the arguments exactly as given, and redirections
// into two files in dir. Each run therefore overwrites the previous run's captures, and callers
// must quote any argument that should stay one word. system() returns a wait status, which the
// WIFEXITED and WEXITSTATUS macros decode.
ToolRun run(const TempDir& dir, const std::string& arguments) {
    std::string command = std::string(TARVEX_MKDATA_PROGRAM) + " " + arguments + " >'" +
                          (dir / "stdout") + "' 2>'" + (dir / "stderr") + "'";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text_file(dir / "stdout"),
            read_text_file(dir / "stderr")};
}

TEST(MkdataTool, WritesTheDataWithAProgressLinePerGroup) {
    TempDir dir;
    // The output path is single-quoted so that the shell passes it as a single argument.
    ToolRun r = run(dir, "'" + (dir / "out") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The comparison is exact, so the order of the groups and the two track lines at the end are
    // both part of what is checked.
    EXPECT_EQ(r.out,
              "tarvex-mkdata: writing standard shapes and zzzz.saf\n"
              "tarvex-mkdata: writing ground and roost textures\n"
              "tarvex-mkdata: writing points series\n"
              "tarvex-mkdata: writing font and HUD pictures\n"
              "tarvex-mkdata: writing bike, rider and trackside models\n"
              "tarvex-mkdata: writing engine sounds\n"
              "tarvex-mkdata: writing track rabbithill\n"
              "tarvex-mkdata: writing track sandridge\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(read_text_file(dir / "out/rabbithill/timing_gates").empty());
    EXPECT_FALSE(read_text_file(dir / "out/sandridge/timing_gates").empty());
}

TEST(MkdataTool, MisuseAndUnwritableFoldersEndWithStatusOne) {
    TempDir dir;
    // Three kinds of misuse: no argument, two words (passed unquoted, so the shell splits "a b"),
    // and something that looks like an option.
    for (const char* arguments : {"", "a b", "-x"}) {
        ToolRun r = run(dir, arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_NE(r.err.find("usage: tarvex-mkdata OUTDIR"), std::string::npos) << arguments;
    }
    // A plain file stands where the output folder should be. The error text must contain the
    // file's path followed by a slash, the start of a path the tool tried to write beneath it.
    write_text_file(dir / "file", "not a folder");
    ToolRun r = run(dir, "'" + (dir / "file") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "file/"), std::string::npos) << r.err;
}

}  // namespace
