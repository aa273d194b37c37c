// tarvex-saf: packs, lists and unpacks ".saf" archives for people who make content.
//
//   tarvex-saf pack OUT.saf DIR      every file under DIR, in index order, paths relative to DIR
//   tarvex-saf list ARCHIVE          size and path of each member, as the game reads the header
//   tarvex-saf unpack ARCHIVE DIR    the members into DIR; absolute paths and ".." are refused
//
// Errors are one line on standard error and exit status 1.
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/file_index.h"
#include "files/stream.h"

namespace {

int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("tarvex-saf: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 1;
}

// A command-line path as a stream name: a leading "@" would otherwise mean the search path.
std::string literal_path(const char* path) {
    return path[0] == '@' ? std::string("./") + path : std::string(path);
}

bool is_directory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The same file, whichever way its path is written (or none of them exists yet).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) ==
           std::filesystem::weakly_canonical(b, ignored);
}

int pack(const char* out_path, const char* dir) {
    if (!is_directory(dir)) return fail("%s is not a directory", dir);
    std::vector<ListedFile> files = list_regular_files(dir);
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
        int c = compare_names(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    std::string root = std::string(dir) + "/";
    std::vector<ArchiveInput> inputs;
    for (const ListedFile& file : files) {
        if (same_file(root + file.name, out_path)) continue;  // an older copy of the output
        inputs.push_back(ArchiveInput{file.name, root + file.name, file.size});
    }
    std::string problem;
    if (!write_archive(literal_path(out_path), inputs, problem))
        return fail("cannot pack %s: %s", out_path, problem.c_str());
    return 0;
}

int list(const char* archive) {
    std::vector<ArchiveMember> members;
    std::string problem;
    if (!read_archive_header(archive, members, problem))
        return fail("%s: %s", archive, problem.c_str());
    for (const ArchiveMember& m : members) printf("%lld %s\n", (long long)m.size, m.path.c_str());
    return 0;
}

// A member path that stays inside the target directory.
bool is_safe_member_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

int unpack(const char* archive, const char* dir) {
    std::vector<ArchiveMember> members;
    std::string problem;
    if (!read_archive_header(archive, members, problem))
        return fail("%s: %s", archive, problem.c_str());
    for (const ArchiveMember& m : members) {
        if (!is_safe_member_path(m.path))
            return fail("%s: refusing member path \"%s\" (absolute or with \"..\")", archive,
                        m.path.c_str());
    }
    std::vector<char> block(65536);
    for (const ArchiveMember& m : members) {
        std::string target = literal_path(dir) + "/" + m.path;
        UniqueStream in(stream_open_range(archive, m.offset, m.size, false, false));
        UniqueStream out(stream_open(target.c_str(), "wb"));
        if (!in) return fail("cannot read %s", archive);
        if (!out) return fail("cannot write %s", target.c_str());
        int64_t copied = 0;
        while (size_t got = read_bytes(in.get(), block.data(), block.size())) {
            if (write_bytes(out.get(), block.data(), got) != got)
                return fail("cannot write %s", target.c_str());
            copied += int64_t(got);
        }
        if (copied != m.size) return fail("%s: member %s is cut short", archive, m.path.c_str());
        if (!stream_close(out.release())) return fail("cannot write %s", target.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4) return pack(argv[2], argv[3]);
    if (command == "list" && argc == 3) return list(argv[2]);
    if (command == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
    return fail("usage: tarvex-saf pack OUT.saf DIR | list ARCHIVE | unpack ARCHIVE DIR");
}
