/*
 * Tests the file layer: how search roots come from the environment, and the index that merges the
 * home, the data root and every .saf archive by rank without regard to case. It also covers the
 * archive header reader, reading members through their gzip and scramble layers and within their
 * size, where @ names are written, path normalisation, the data marker check and the refusal of
 * non-regular files. Most tests run in DataRoots, which points the home and the data root at a
 * temporary directory. A test that changes the environment calls free_file_index so the next
 * lookup rebuilds the search path and index from the new values.
 */
#include "files/file_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ripemd160.h"
#include "files/archive.h"
#include "files/scramble.h"
#include "files/stream.h"
#include "files_test_support.h"
#include "core/messages.h"
#include "platform/log.h"

namespace {

std::string read_name(const char* name) {
    UniqueStream s(stream_open(name, "rb"));
    // A failed open reads as (none), which matches no fixture content.
    return s ? read_rest(s.get()) : "(none)";
}

std::vector<std::string> index_names() {
    std::vector<std::string> names;
    // file_index returns a null-terminated list of names, each listed once and in sorted order.
    for (const char* const* n = file_index(); *n; ++n) names.push_back(*n);
    return names;
}

TEST(SearchPath, RootsFromTheEnvironment) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    struct Case {
        SearchPathSources sources;
        std::vector<std::string> roots;
        bool has_home;
    };
    // An absolute first source gives first/Tarvex/ with doubled slashes collapsed. Otherwise the
    // second gives second/.local/share/Tarvex/, and a relative first source is ignored. A
    // non-empty third source becomes a root with backslashes turned into slashes, made absolute
    // against the working directory when it is relative. When the third is missing or empty, the
    // fourth is used. has_home is false when neither of the first two gives a root.
    const Case cases[] = {
        {{"/x//y", "/h", "/data\\dir", "/exe"}, {"/x/y/Tarvex/", "/data/dir/"}, true},
        {{nullptr, "/h", nullptr, "/exe/bin"}, {"/h/.local/share/Tarvex/", "/exe/bin/"}, true},
        {{"relative", "/h", "", "/exe"}, {"/h/.local/share/Tarvex/", "/exe/"}, true},
        {{nullptr, nullptr, "/q/", "/exe"}, {"/q/"}, false},
        {{nullptr, nullptr, "data", ""}, {std::string(cwd) + "/data/"}, false},
    };
    for (const Case& c : cases) {
        SearchPath path = make_search_path(c.sources);
        EXPECT_EQ(path.roots, c.roots) << c.roots[0];
        EXPECT_EQ(path.has_home, c.has_home) << c.roots[0];
    }
}

class FileIndexTest : public DataRoots {};

TEST_F(FileIndexTest, ExecutableDirectoryIsSearchedOnlyWithoutQxHome) {
    EXPECT_EQ(search_path(0), home());
    EXPECT_EQ(search_path(1), data());
    // A null entry ends the list of roots.
    EXPECT_EQ(search_path(2), nullptr);

    unsetenv("QX_HOME");
    free_file_index();
    // With QX_HOME unset, the second root becomes the folder of the running executable, found
    // through /proc/self/exe.
    std::string exe = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(search_path(1), exe);
}

TEST_F(FileIndexTest, LowerRankWinsAcrossHomeDataRootAndArchives) {
    put_file(home() + "a.txt", "home");
    put_file(data() + "A.TXT", "data upper case");
    put_file(data() + "sub/dir/deep.txt", "deep");
    put_file(data() + "pack.saf", archive_bytes({{"a.txt", "pack a"},
                                                 {"only/in/archive.txt", "archived"},
                                                 {"b.txt", "pack b"}}));
    put_file(data() + "zzzz.saf", archive_bytes({{"b.txt", "base b"}, {"c.txt", "base c"}}));

    // @ names resolve only through the index, and nothing has built it yet, so the member that
    // exists only in an archive is not found.
    EXPECT_EQ(read_name("@only/in/archive.txt"), "(none)") << "the index is not built yet";
    EXPECT_EQ(index_names(),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "only/in/archive.txt",
                                        "pack.saf", "sub/dir/deep.txt", "zzzz.saf"}));

    // Entries for one name sit next to each other in rank order: the home copy, then the data root
    // copy, then pack.saf's member. Archives take ranks from 2 upward in name order, so zzzz.saf
    // gets 3.
    const auto& entries = files_state.index.entries;
    // The lookup ignores case and returns the first entry for the name, or -1 when there is none.
    int a = find_entry("A.Txt");
    ASSERT_GE(a, 0);
    EXPECT_EQ(entries[size_t(a)].container_path, home() + "a.txt");
    EXPECT_EQ(entries[size_t(a) + 1].container_path, data() + "A.TXT");
    EXPECT_EQ(entries[size_t(a) + 2].rank, 2) << "pack.saf has the first archive rank";
    EXPECT_EQ(entries[size_t(find_entry("c.txt"))].rank, 3) << "zzzz.saf sorts last";
    EXPECT_EQ(find_entry("missing"), -1);

    EXPECT_EQ(read_name("@a.txt"), "home");
    EXPECT_EQ(read_name("@b.txt"), "pack b") << "another archive beats the base archive";
    EXPECT_EQ(read_name("@c.txt"), "base c");
    EXPECT_EQ(read_name("@only/in/archive.txt"), "archived");
    EXPECT_EQ(read_name("@Sub/Dir/DEEP.txt"), "deep") << "found without case through the index";
    EXPECT_EQ(UniqueStream(stream_open("@only/in/archive.txt", "r+b")), nullptr)
        << "the index serves read-only opens";
}

TEST_F(FileIndexTest, MemberVariantsAndTheirLayers) {
    put_file(dir / "packed", "compressed member\n");
    system_gzip(dir / "packed");
    std::string gz = read_text_file(dir / "packed.gz");
    put_file(data() + "pack.saf",
             archive_bytes({{"v.txt.gz", gz},
                            {"v.txt", "plain member"},
                            {"w.txt.gz", gz},
                            {"s.txt.scram", scramble_data("scrambled member", 9)},
                            {"after", "next member"}}));
    file_index();
    // pack.saf holds v.txt both gzipped and plain, and the plain one wins. w.txt.gz and
    // s.txt.scram are found without their suffixes and come back decompressed or descrambled. The
    // member after them must still start at its own offset.
    EXPECT_EQ(read_name("@v.txt"), "plain member") << "on equal rank the plain name wins";
    EXPECT_EQ(read_name("@w.txt"), "compressed member\n");
    EXPECT_EQ(read_name("@s.txt"), "scrambled member");
    EXPECT_EQ(read_name("@after"), "next member");
}

TEST_F(FileIndexTest, MembersNeverReadPastTheirSize) {
    put_file(data() + "pack.saf", archive_bytes({{"five", "12345"}, {"rest", "6789"}}));
    file_index();
    UniqueStream s(stream_open("@five", "rb"));
    ASSERT_TRUE(s);
    char block[64];
    // Only five bytes come back, although the block has room and the next member follows. After
    // that every reading call reports the end.
    EXPECT_EQ(read_bytes(s.get(), block, sizeof block), 5u);
    EXPECT_EQ(read_char(s.get()), -1);
    EXPECT_EQ(read_line(s.get(), block, sizeof block), nullptr);
    int n = 0;
    EXPECT_EQ(stream_scanf(s.get(), "%d", &n), -1);
}

TEST_F(FileIndexTest, DamagedArchiveLosesOnlyItsOwnMembers) {
    put_file(data() + "broken.saf", "3 abc\nxyz");  // no "-" line
    put_file(data() + "good.saf", archive_bytes({{"kept.txt", "kept"}}));
    // broken.saf has no - line, so none of its members are indexed, but the archive file itself is
    // still listed from the data root.
    EXPECT_EQ(index_names(), (std::vector<std::string>{"broken.saf", "good.saf", "kept.txt"}));
    EXPECT_EQ(files_state.index.entries[size_t(find_entry("kept.txt"))].rank, 3)
        << "the damaged archive still used up its rank";
}

TEST(ArchiveHeader, DamageAbandonsTheWholeArchive) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> paths;  // empty: abandoned (unless `complete`)
        bool complete;
    };
    std::string longest_path(kArchiveLineMax - 3, 'p');  // "1 " + path + "\n" is 1023 bytes
    // A header line holds a size in digits, any one separator character, and then the path up to
    // the line end. A line holding only - ends the list. Any damage leaves members empty and
    // problem set. A complete header may still claim more bytes than follow, as in the second
    // case.
    const Case cases[] = {
        {"two members", "3 a/b\n2 c\n-\nxyzuv", {"a/b", "c"}, true},
        {"any separator", "12Xpath/file\n12\tsecond\n-\n", {"path/file", "second"}, true},
        {"no members", "-\n", {}, true},
        {"no dash line", "3 abc\nxyz", {}, false},
        {"empty file", "", {}, false},
        {"not a size", "abc def\n-\n", {}, false},
        {"no path", "12\n-\n", {}, false},
        {"sign", "-3 abc\n-\n", {}, false},
        {"size too large", "99999999999999999999 big\n-\n", {}, false},
        {"sizes overflow", "9000000000000000000 a\n9000000000000000000 b\n-\n", {}, false},
        {"longest line", "1 " + longest_path + "\n-\n", {longest_path}, true},
        {"line too long", "1 " + longest_path + "p\n-\n", {}, false},
        {"last line cut", "3 abc\n-", {}, false},
        {"nul in path", std::string("3 a\0b\n-\n", 8), {}, false},
    };
    for (const Case& c : cases) {
        put_file(dir / "a.saf", c.bytes);
        std::vector<ArchiveMember> members;
        std::string problem;
        EXPECT_EQ(read_archive_header((dir / "a.saf").c_str(), members, problem), c.complete)
            << c.label;
        std::vector<std::string> paths;
        for (const ArchiveMember& m : members) paths.push_back(m.path);
        EXPECT_EQ(paths, c.paths) << c.label;
        EXPECT_EQ(problem.empty(), c.complete) << c.label;
    }

    // Offsets count the whole header, the "-" line included.
    put_file(dir / "a.saf", "3 a/b\n2 c\n-\nxyzuv");
    std::vector<ArchiveMember> members;
    std::string problem;
    ASSERT_TRUE(read_archive_header((dir / "a.saf").c_str(), members, problem));
    // The header lines take 6, 4 and 2 bytes, so the first member starts at 12 and, after its 3
    // bytes, the second starts at 15.
    EXPECT_EQ(members[0].offset, 12);
    EXPECT_EQ(members[1].offset, 15);
    EXPECT_EQ(members[1].size, 2);
}

TEST_F(FileIndexTest, AtNamesAreWrittenToTheHome) {
    put_file(data() + "config", "shipped");
    {
        // Writing an @ name creates the file, and any missing folders, in the home. The shipped
        // copy in the data root is left as it was.
        UniqueStream s(stream_open("@config", "wb"));
        ASSERT_TRUE(s);
        write_text(s.get(), "mine");
        UniqueStream deep(stream_open("@demos/new.qxdemo", "wb"));
        ASSERT_TRUE(deep);
    }
    EXPECT_EQ(read_text_file(home() + "config"), "mine");
    EXPECT_EQ(read_text_file(data() + "config"), "shipped");
    EXPECT_TRUE(std::filesystem::exists(home() + "demos/new.qxdemo"));
    // Reading the name back now finds the home copy ahead of the data root's.
    EXPECT_EQ(read_name("@config"), "mine");
    EXPECT_EQ(home_path("@demos/x"), home() + "demos/x");

    put_file(home() + "demo.tmp", "new demo");
    put_file(home() + "demo", "old demo");
    EXPECT_TRUE(replace_file("@demo.tmp", "@demo"));
    EXPECT_EQ(read_text_file(home() + "demo"), "new demo");
    EXPECT_FALSE(std::filesystem::exists(home() + "demo.tmp"));
    EXPECT_FALSE(replace_file("@demo.tmp", "@demo")) << "the source is gone";
    EXPECT_EQ(read_text_file(home() + "demo"), "new demo");
}

class LocateGameData : public DataRoots {
protected:
    void SetUp() override {
        DataRoots::SetUp();
        unsetenv("VELK_LOGFILE");
        log_reset();
    }
    void TearDown() override {
        log_reset();
        DataRoots::TearDown();
    }
};

TEST_F(LocateGameData, MarkerIsTheDigestOfTheFirstMebibyte) {
    // Removing the home's parent folder means locate_game_data has to create the home itself.
    std::filesystem::remove_all(dir / "xdg");
    std::string marker = archive_bytes({{"marker.txt", "Tarvex data"}});
    marker += std::string(1024 * 1024, 'm');  // longer than the part that is digested
    put_file(data() + "zzzz.saf", marker);
    std::string first_mib = digest_hex(ripemd160(marker.data(), 1024 * 1024));
    std::string whole = digest_hex(ripemd160(marker.data(), marker.size()));

    // The expected value is the digest of only the first 1 MiB of the archive. So the digest of
    // the whole file does not match, capital hex digits do match, and a digest with two digits
    // dropped does not.
    EXPECT_FALSE(locate_game_data(whole.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(home())) << "the home is created";
    EXPECT_TRUE(std::filesystem::exists(home() + "lastlog.txt")) << "and the log starts there";
    EXPECT_TRUE(locate_game_data(first_mib.c_str()));
    for (char& c : first_mib) c = char(toupper(c));
    EXPECT_TRUE(locate_game_data(first_mib.c_str())) << "hexadecimal digits in capitals";
    EXPECT_FALSE(locate_game_data(first_mib.substr(2).c_str()));

    std::filesystem::remove(data() + "zzzz.saf");
    put_file(home() + "zzzz.saf", marker);
    EXPECT_TRUE(locate_game_data(first_mib.c_str())) << "any root may hold the data";
}

TEST_F(FileIndexTest, OpenHomeHandsTheFolderToTheOpenerUnchanged) {
    // A home whose name a shell would misread.
    std::string odd = dir / "it's $(x);y";
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    free_file_index();
    std::string bin = dir / "bin";
    // This xdg-open script is put first on PATH and writes its first argument to a file named
    // opened beside itself, so the test sees exactly what open_home_in_shell passed.
    put_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    std::string saved_path = getenv("PATH");
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    bool opened = open_home_in_shell();
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(opened);
    // The home path must arrive as a single argument with its quote, $( ) and ; intact, and the
    // folder must exist by then.
    EXPECT_EQ(read_text_file(bin + "/opened"), odd + "/Tarvex");
    EXPECT_TRUE(std::filesystem::is_directory(odd + "/Tarvex"));
}

TEST(DataNames, PlainNamesFromOutside) {
    // Accepted names are @ followed by a relative path. Refused are a lone @, a path after @ that
    // is absolute, climbs with .. or holds a backslash, and any name without @.
    for (const char* good : {"@demos/a.qxdemo", "@outgoing/file.txt", "@x"})
        EXPECT_TRUE(is_plain_data_name(good)) << good;
    for (const char* bad : {"demos/a", "@", "@/etc/passwd", "@../up", "@a/../../b", "@a\\b",
                            "/abs", ""})
        EXPECT_FALSE(is_plain_data_name(bad)) << bad;
}

}  // namespace

namespace {

// Whether any line of the message ring holds every one of `parts`.
bool message_holds(std::initializer_list<std::string> parts) {
    // Empty lines never count, even when parts is empty.
    for (const auto& line : message_ring.lines) {
        std::string text = line.data();
        bool all = !text.empty();
        for (const std::string& part : parts) all = all && text.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

TEST_F(FileIndexTest, ArchiveMembersThatWouldLeaveTheRootAreRefusedByName) {
    // Clearing the ring first keeps older messages from satisfying the checks below.
    clear_messages();
    put_file(data() + "evil.saf", archive_bytes({{"../../X/terrain.hf", "h"},
                                                 {"/etc/cron.d/x", "a"},
                                                 {"a//b", "e"},
                                                 {"dir/", "d"},
                                                 {"a\\b", "b"},
                                                 {"x/./y/../../../z", "z"},
                                                 {"kept/file", "kept"}}));
    // Only kept/file survives. Members that climb out with .., are absolute, have an empty segment
    // or a trailing slash, hold a backslash, or mix . and .. segments are dropped, while the
    // archive itself stays listed.
    EXPECT_EQ(index_names(), (std::vector<std::string>{"evil.saf", "kept/file"}));
    EXPECT_EQ(read_name("@kept/file"), "kept");
    // Each refusal leaves a message naming the archive, the member and the word refused.
    for (const char* member : {"../../X/terrain.hf", "/etc/cron.d/x", "a//b", "a\\b"})
        EXPECT_TRUE(message_holds({data() + "evil.saf", member, "refused"})) << member;
}

TEST_F(FileIndexTest, WritesStayInTheHomeAndFailuresAreSaid) {
    put_file(data() + "config", "shipped");
    // failed_saves counts failed writes, and the test checks only that it grows.
    int failures = failed_saves();
    // Names that climb out of the home are never written, wherever they would land.
    for (const char* name : {"@../escaped", "@a/../../escaped", "@/tmp/escaped", "@sub/../../x/y"}) {
        EXPECT_FALSE(UniqueStream(stream_open(name, "wb"))) << name;
        EXPECT_EQ(home_path(name), "") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "xdg/escaped"));
    EXPECT_FALSE(std::filesystem::exists(dir / "xdg/x/y"));
    EXPECT_FALSE(replace_file("@config", "@../config"));
    {
        UniqueStream inside(stream_open("@a/../b", "wb"));  // stays in the home
        EXPECT_TRUE(inside);
    }
    EXPECT_TRUE(std::filesystem::exists(home() + "b"));

    // A file where the home folder should be: the write fails and is said, and the data root's
    // copy is left alone.
    std::filesystem::remove_all(home());
    // No file can be created under this plain file.
    put_file(dir / "xdg/Tarvex", "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UniqueStream(stream_open("@config", "wb")));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Can't write " + dir / "xdg/Tarvex/config"), std::string::npos) << said;
    EXPECT_EQ(read_text_file(data() + "config"), "shipped");
    EXPECT_GT(failed_saves(), failures);

    // Without a home there is nowhere to write.
    unsetenv("XDG_DATA_HOME");
    // HOME is put back afterwards. XDG_DATA_HOME needs no restore because TearDown unsets it.
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("HOME");
    // With neither variable set, rebuilding the search path leaves no home root.
    free_file_index();
    EXPECT_FALSE(UniqueStream(stream_open("@config", "wb")));
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(read_text_file(data() + "config"), "shipped");
}

TEST(DataNames, PathsAreNormalisedBeforeTheHomeCheck) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a/./b//c/", "/a/b/c"}, {"/../a", "/a"},
        {"a/../../b", "../b"}, {"../../X/terrain.hf", "../../X/terrain.hf"}, {"a/..", ""},
    };
    // Normalising removes . segments, empty segments and trailing slashes, and drops .. at the
    // root of an absolute path. It keeps a leading .. in a relative path and gives an empty string
    // when nothing remains.
    for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_path(path), normal) << path;
}

TEST_F(FileIndexTest, OnlyRegularFilesOpenAndNeverBlock) {
    ASSERT_EQ(mkfifo((data() + "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", data() + "zero");
    put_file(data() + "real", "abc");
    std::filesystem::create_symlink(data() + "real", data() + "link");
    // Each of these would block or never end if it were opened.
    for (const char* name : {"@fifo", "@zero"}) EXPECT_FALSE(UniqueStream(stream_open(name, "rb")));
    EXPECT_FALSE(UniqueStream(stream_open((data() + "fifo").c_str(), "rb")));
    EXPECT_FALSE(file_to_string("/dev/zero"));
    EXPECT_EQ(read_name("@link"), "abc") << "a link to a regular file is fine";
    // Opening a fifo for writing is refused as well.
    EXPECT_FALSE(UniqueStream(stream_open((data() + "fifo").c_str(), "wb")));

    // A file that grows while it is read is read up to the size it had.
    UniqueStream s(stream_open("@real", "rb"));
    ASSERT_TRUE(s);
    put_file(data() + "real", "abcdefgh");
    EXPECT_EQ(read_rest(s.get()), "abc");
}

}  // namespace
