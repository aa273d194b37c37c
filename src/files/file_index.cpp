/*
 * Builds one name index over every search root and serves it through files_state. Regular files
 * are listed under each root with the root's number as their rank, and the entries are sorted.
 * Each loose ".saf" file then adds its members with a rank above every root, and the entries are
 * sorted again. A null-terminated list of distinct names, compared without case, is made last.
 * file_index builds the index on its first call; find_entry searches the sorted entries but does
 * not build them, so it returns −1 until file_index has run. free_file_index clears everything for
 * a rebuild.
 */
#include "files/file_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/messages.h"
#include "files/archive.h"
#include "platform/log.h"

namespace {

// Deeper trees are not walked: a bound on recursion for directories made by mistake or malice.
constexpr int kMaxDepth = 64;

// Lowers only ASCII letters and ignores the locale; bytes of 128 and above compare unchanged.
int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

void walk(const std::string& root, const std::string& relative, int depth,
          std::vector<ListedFile>& out) {
    DIR* dir = opendir((root + relative).c_str());
    if (!dir) return;
    while (const dirent* item = readdir(dir)) {
        if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, "..")) continue;
        std::string name = relative + item->d_name;
        std::string full = root + name;
        struct stat info;
        // lstat comes first to detect links. A link is then followed with stat, so links to files
        // are listed, links to directories are not walked and broken links are skipped.
        if (lstat(full.c_str(), &info) != 0) continue;
        bool link = S_ISLNK(info.st_mode);
        if (link && stat(full.c_str(), &info) != 0) continue;
        if (S_ISREG(info.st_mode))
            out.push_back(ListedFile{name, int64_t(info.st_size)});
        else if (S_ISDIR(info.st_mode) && !link && depth < kMaxDepth)
            walk(root, name + "/", depth + 1, out);
    }
    closedir(dir);
}

// Index order: the name without case, then rank; the rest only makes the order total, so equal
// names in one archive keep their header order.
bool entry_less(const FileIndexEntry& a, const FileIndexEntry& b) {
    // Rank breaks ties between names equal without case, so a lower root wins over a higher root
    // or an archive.
    if (int c = compare_names(a.name, b.name)) return c < 0;
    if (a.rank != b.rank) return a.rank < b.rank;
    // An exact comparison, then the container path, then the offset, orders "A.txt" and "a.txt"
    // the same way on every run.
    if (int c = a.name.compare(b.name)) return c < 0;
    if (int c = a.container_path.compare(b.container_path)) return c < 0;
    return a.offset < b.offset;
}

bool is_archive_name(const std::string& name) {
    static constexpr char kSuffix[] = ".saf";
    size_t n = sizeof kSuffix - 1;
    // At least one character must come before the suffix, so ".saf" alone is not an archive;
    // "X.SAF" is one.
    if (name.size() < n + 1) return false;
    return compare_names(name.substr(name.size() - n), kSuffix) == 0;
}

void add_archive_members(FileIndex& index, const std::string& archive, int rank) {
    std::vector<ArchiveMember> members;
    std::string problem;
    // A damaged archive adds nothing; the player is told why.
    if (!read_archive_header(archive.c_str(), members, problem)) {
        print_message(("Archive " + archive + " is damaged (" + problem +
                       "); its files are left out\n").c_str());
        return;
    }
    for (ArchiveMember& m : members) {
        // A member is named like a file under the root; one that would climb out of it, start
        // at "/" or hold empty segments could become a track whose files are written anywhere.
        if (!is_safe_relative_path(m.path)) {
            print_message(("Archive " + archive + ": member \"" + m.path.substr(0, 400) +
                           "\" refused: its path has \"..\", a leading \"/\", a backslash "
                           "or an empty segment\n").c_str());
            continue;
        }
        // Member entries point at the archive file, with the member's offset and size inside it.
        index.entries.push_back(FileIndexEntry{std::move(m.path), archive, m.offset, m.size, rank});
    }
}

void build_index(FileIndex& index) {
    log_printf("Listing directories\n");
    int roots = 0;
    // search_path returns null after the last root, so roots ends as the number of roots. Loose
    // files get their root's number as rank, offset 0 and root + name as the path to open.
    for (; const char* root = search_path(roots); ++roots) {
        for (ListedFile& file : list_regular_files(root))
            index.entries.push_back(
                FileIndexEntry{file.name, root + file.name, 0, file.size, roots});
    }
    std::sort(index.entries.begin(), index.entries.end(), entry_less);

    // Archives are found among the loose files only: members are never opened as archives.
    log_printf("Listing archives\n");
    // Only the loose entries are scanned, so members appended past this point are never taken for
    // archives.
    size_t loose = index.entries.size();
    int rank = roots;
    for (size_t i = 0; i < loose; ++i) {
        if (!is_archive_name(index.entries[i].name)) continue;
        // The path is copied because add_archive_members appends to entries, which can reallocate
        // and invalidate a reference into it.
        std::string archive = index.entries[i].container_path;  // entries grows below
        add_archive_members(index, archive, rank++);
    }
    // The second sort merges archive members among the loose files by name and rank.
    std::sort(index.entries.begin(), index.entries.end(), entry_less);

    log_printf("Creating file list\n");
    const std::string* last = nullptr;
    for (const FileIndexEntry& e : index.entries) {
        // Names point into the entries' strings and stay valid until entries changes. For each
        // group of names equal without case, the lowest-ranked entry gives the spelling:
        // "Tracks/a.trk" under root 0 and "tracks/A.trk" in an archive give one name, spelled as
        // the root's.
        if (!last || compare_names(*last, e.name) != 0) index.names.push_back(e.name.c_str());
        last = &e.name;
    }
    // Callers walk the list until this null.
    index.names.push_back(nullptr);
    index.built = true;
    log_printf("File index complete\n");
}

}  // namespace

int compare_names(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The result is a difference of lowered bytes, so callers test only its sign.
        int d = lower(static_cast<unsigned char>(a[i])) - lower(static_cast<unsigned char>(b[i]));
        if (d) return d;
    }
    // A prefix sorts first: "ab" comes before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<ListedFile> list_regular_files(const std::string& root) {
    std::vector<ListedFile> files;
    std::string dir = root;
    // A trailing slash lets walk join the root and relative names directly.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    walk(dir, "", 0, files);
    return files;
}

const char* const* file_index() {
    if (!files_state.index.built) build_index(files_state.index);
    return files_state.index.names.data();
}

int find_entry(const char* name) {
    const auto& entries = files_state.index.entries;
    std::string wanted = name;
    // The first entry equal without case is the one with the lowest rank, because entry_less sorts
    // by rank after the name.
    auto at = std::lower_bound(entries.begin(), entries.end(), wanted,
                               [](const FileIndexEntry& e, const std::string& n) {
                                   return compare_names(e.name, n) < 0;
                               });
    if (at == entries.end() || compare_names(at->name, wanted) != 0) return -1;
    return int(at - entries.begin());
}

// Resetting built makes the next file_index call list everything again.
void free_file_index() { files_state = FilesState{}; }
