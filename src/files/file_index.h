#pragma once
// Where data files live. The search path holds the player's home, which receives everything the
// program writes, and the data root. "@" names ("@config", "@demos/x.qxdemo") are looked for in
// each root in turn and then in the file index, one sorted list of every loose file and every
// member of a ".saf" archive under the roots. Names compare case-insensitively; where two entries
// share a name the lower rank wins: the roots in search-path order, then the archives in the
// index's order, so loose files beat archive members and "zzzz.saf" comes last.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxSearchRoots = 3;

// The RIPEMD-160 digest of the first MiB of the game's "zzzz.saf", which marks a data root. The
// archive holds the standard shapes and a marker text (tarvex-mkdata writes it), so this changes
// only when they do; the default data test says so when it no longer matches.
inline constexpr char kDataMarkerDigest[] = "5eced0fd31154349cea3e96059038243f091b955";

// Roots: absolute, "/"-separated, ending in "/", runs of "/" collapsed. Root 0 is the home.
struct SearchPath {
    std::vector<std::string> roots;
    bool has_home = false;  // root 0 is the per-user folder (else there is none and root 0 is
                            // the first data root)
};

// What the search path is made from. Null or empty texts are absent.
struct SearchPathSources {
    const char* xdg_data_home = nullptr;  // $XDG_DATA_HOME (used only when absolute)
    const char* user_home = nullptr;      // $HOME
    const char* qx_home = nullptr;        // $QX_HOME
    std::string executable_dir;           // searched only when QX_HOME is not set
};

struct FileIndexEntry {
    std::string name;            // relative to its root, or the member's path in its archive
    std::string container_path;  // the file to open: the loose file itself or the archive
    int64_t offset = 0;
    int64_t size = 0;
    int rank = 0;  // lower wins
};

struct FileIndex {
    bool built = false;
    std::vector<FileIndexEntry> entries;  // sorted by name without case, then rank
    std::vector<const char*> names;       // distinct names in index order, then a null
};

// The subsystem's state: both are built on first use and kept until free_file_index.
struct FilesState {
    bool search_path_built = false;
    SearchPath search_path;
    FileIndex index;
};
extern FilesState files_state;

// Outlives free_file_index, which runs before the program's status is decided.
struct SaveFailures {
    int count = 0;
};
extern SaveFailures save_failures;

SearchPath make_search_path(const SearchPathSources& sources);

// The i-th root, or null past the end. The first call builds the search path from the
// environment.
const char* search_path(int i);

// Creates the home folder and starts the log there, then looks for the root whose "zzzz.saf"
// starts with the marker (`marker_digest`: 40 hexadecimal digits). False when none does.
bool locate_game_data(const char* marker_digest = kDataMarkerDigest);

// Opens the home folder in the desktop's file browser. False when that could not be started.
bool open_home_in_shell();

// Renames `from` over `to`; "@" names are taken in the home folder. Used to replace a saved file
// with the finished temporary copy, so the old file survives a crash or a full disk.
bool replace_file(const char* from, const char* to);

// The path an "@" name is written to (the home folder's copy); other names are returned as they
// are. Empty when there is no home folder or the name, normalised, would leave it.
std::string home_path(const char* name);

// `path` with "." and empty segments dropped and each ".." taking away the segment before it;
// ".." segments that have nothing left to take away stay at the front.
std::string normalize_path(const std::string& path);

// Whether `path` lies inside the home folder once normalised. Every file the game writes under
// an "@" name is checked with this before it is opened.
bool lies_under_home(const std::string& path);

// Saves into the home that failed: said on standard error and in the log, and counted, so that a
// headless run whose demo or results were lost ends with a failing status.
void report_failed_save(const std::string& what);
int failed_saves();

// Creates each missing directory on `path` (every prefix that ends before a "/").
void make_parent_directories(const std::string& path);

// Whether a path relative to a root stays inside it whatever it names: not empty, no leading
// "/", no backslash, no ".." and no empty segment. Archive members and track folders must be such.
bool is_safe_relative_path(const std::string& path);

// Whether a name that came from outside (a demo, the network, a script, a data file) may be used
// as a file name: "@" followed by a safe relative path.
bool is_plain_data_name(const char* name);

// The name list, ended by a null. The first call builds the index and logs its progress.
const char* const* file_index();

// The index of the first entry named `name` (without case), which has the lowest rank, or -1.
int find_entry(const char* name);

// Releases the index and the search path; the next use builds them again.
void free_file_index();

// Index order of names: byte-wise after lower-casing ASCII letters.
int compare_names(const std::string& a, const std::string& b);

// Every regular file under `root`, walked recursively: the path relative to `root` with "/"
// separators, and its size. Symbolic links to files count; linked directories are not entered.
struct ListedFile {
    std::string name;
    int64_t size = 0;
};
std::vector<ListedFile> list_regular_files(const std::string& root);
