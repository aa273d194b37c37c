/*
 * Builds the search path once from the environment and keeps it in files_state for every later
 * lookup. locate_game_data hashes the start of each root's "zzzz.saf" to find the data. The path
 * helpers keep every "@" write inside root 0, the home, and refuse when there is none. Failed
 * saves are counted in save_failures so the program's final status can reflect them.
 */
#include "files/file_index.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ripemd160.h"
#include "files/stream.h"
#include "platform/log.h"

extern char** environ;

FilesState files_state;
SaveFailures save_failures;

namespace {

// The marker hash covers at most this many bytes; a shorter file is hashed whole.
constexpr int64_t kMarkerBytes = 1024 * 1024;

bool present(const char* text) { return text && *text; }

// An absolute directory with "/" separators, one "/" between parts and one at the end.
std::string normalize_root(std::string dir) {
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (dir[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
    }
    dir += '/';
    std::string out;
    for (char c : dir)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

std::string executable_dir() {
    char path[4096];
    // readlink does not add a terminator, hence the room for one and the store below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash) return std::string();
    *slash = '\0';
    return path;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares the digest with 40 hexadecimal digits, two digits per byte.
bool digest_matches(const Digest160& digest, const char* hex) {
    // The length check comes first, so the two-digit reads below stay inside the text.
    if (strlen(hex) != 2 * digest.size()) return false;
    for (size_t i = 0; i < digest.size(); ++i) {
        int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
        // Each pair forms one byte, so "a1" must equal 10 * 16 + 1 = 161.
        if (high < 0 || low < 0 || digest[i] != high * 16 + low) return false;
    }
    return true;
}

bool marker_matches(const std::string& path, const char* marker_digest) {
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    if (!stream) return false;
    Ripemd160 ctx;
    ripemd160_init(ctx);
    uint8_t block[256];
    int64_t total = 0;
    // Hashes 256-byte blocks until the limit or the end of the file, whichever comes first.
    while (total < kMarkerBytes) {
        size_t got = read_bytes(stream.get(), block, sizeof block);
        if (got == 0) break;
        ripemd160_update(ctx, block, got);
        total += int64_t(got);
    }
    return digest_matches(ripemd160_final(ctx), marker_digest);
}

const SearchPath& current_search_path() {
    // Built only once; later changes to the environment are not seen until search_path_built is
    // cleared.
    if (!files_state.search_path_built) {
        SearchPathSources sources;
        sources.xdg_data_home = getenv("XDG_DATA_HOME");
        sources.user_home = getenv("HOME");
        sources.qx_home = getenv("QX_HOME");
        sources.executable_dir = executable_dir();
        files_state.search_path = make_search_path(sources);
        files_state.search_path_built = true;
    }
    return files_state.search_path;
}

}  // namespace

SearchPath make_search_path(const SearchPathSources& sources) {
    SearchPath path;
    // XDG_DATA_HOME counts only when absolute; otherwise HOME supplies the home root.
    if (present(sources.xdg_data_home) && sources.xdg_data_home[0] == '/')
        path.roots.push_back(normalize_root(std::string(sources.xdg_data_home) + "/Tarvex"));
    else if (present(sources.user_home))
        path.roots.push_back(
            normalize_root(std::string(sources.user_home) + "/.local/share/Tarvex"));
    // With neither variable set, root 0 is a data root, and every home-relative helper refuses.
    path.has_home = !path.roots.empty();
    // QX_HOME replaces the executable's directory rather than adding a second data root.
    if (present(sources.qx_home))
        path.roots.push_back(normalize_root(sources.qx_home));
    else if (!sources.executable_dir.empty())
        path.roots.push_back(normalize_root(sources.executable_dir));
    return path;
}

const char* search_path(int i) {
    const SearchPath& path = current_search_path();
    // Returns null when out of range, which is how callers that count up from 0 stop.
    if (i < 0 || size_t(i) >= path.roots.size()) return nullptr;
    return path.roots[size_t(i)].c_str();
}

void make_parent_directories(const std::string& path) {
    // Starting at 1 skips the leading "/". For "/a/b/c" it makes "/a" and "/a/b", not "c". Errors
    // are ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);  // an existing one is fine
}

bool locate_game_data(const char* marker_digest) {
    const SearchPath& path = current_search_path();
    if (path.has_home) {
        // roots[0] ends in "/", so the whole home folder itself is created.
        make_parent_directories(path.roots[0]);
        log_printf("VELK_LOGFILE=%slastlog.txt", path.roots[0].c_str());
    }
    // The home is tried first, so a matching archive there wins over the data roots.
    for (const std::string& root : path.roots) {
        if (marker_matches(root + "zzzz.saf", marker_digest)) {
            log_printf("Game data found in %s\n", root.c_str());
            return true;
        }
    }
    return false;
}

bool open_home_in_shell() {
    const SearchPath& path = current_search_path();
    if (!path.has_home) return false;
    std::string home = path.roots[0];
    make_parent_directories(home);
    // The trailing "/" is dropped before the folder is handed to the opener.
    home.pop_back();
    // The folder is passed as an argument, never through a shell, so no character in it can
    // turn into a command.
    char opener[] = "xdg-open";
    char* argv[] = {opener, home.data(), nullptr};
    pid_t child;
    if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // Succeeds only when the opener exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string home_path(const char* name) {
    if (name[0] != '@') return name;
    const SearchPath& path = current_search_path();
    if (!path.has_home || name[1] == '/') return std::string();
    std::string full = path.roots[0] + (name + 1);
    // "@../x" normalises to the home's parent, fails the check and gives "".
    return lies_under_home(full) ? full : std::string();
}

std::string normalize_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" gives the text after the last "/" a pass of its own. "a/./b/../c" gives "a/c",
    // "../x" stays as it is and "/../x" gives "/x".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (path[0] != '/')
                parts.push_back(part);  // above a relative start; above "/" is "/" itself
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = path.empty() || path[0] != '/' ? "" : "/";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

bool lies_under_home(const std::string& path) {
    const SearchPath& search = current_search_path();
    if (!search.has_home) return false;
    const std::string& home = search.roots[0];  // normalised, ending in "/"
    std::string normal = normalize_path(path);
    // The home keeps its trailing "/" but normalised paths never end in one. So the home folder
    // itself and a sibling such as ".../TarvexOld" both fail.
    return normal.size() >= home.size() && normal.compare(0, home.size(), home) == 0;
}

void report_failed_save(const std::string& what) {
    ++save_failures.count;
    fprintf(stderr, "%s\n", what.c_str());
    log_printf("%s\n", what.c_str());
}

int failed_saves() { return save_failures.count; }

bool replace_file(const char* from, const char* to) {
    // Both names must resolve into the home; a name without "@" passes through unchanged.
    std::string source = home_path(from), destination = home_path(to);
    if (source.empty() || destination.empty()) return false;
    // rename replaces the destination in one step, so there is never a moment without it.
    return rename(source.c_str(), destination.c_str()) == 0;
}

bool is_safe_relative_path(const std::string& path) {
    // Rejects any "..", even inside a name such as "a..b", as well as a trailing "/".
    if (path.empty() || path[0] == '/' || path.back() == '/') return false;
    return path.find("..") == std::string::npos && path.find('\\') == std::string::npos &&
           path.find("//") == std::string::npos;
}

bool is_plain_data_name(const char* name) {
    return name && name[0] == '@' && is_safe_relative_path(name + 1);
}
