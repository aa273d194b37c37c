#pragma once
// ".saf" archives: many data files packed into one. The file starts with a text header, one line
// per member: its size in decimal, one separator character (a space) and its path; a line "-"
// alone ends the header. The members' bytes follow directly, concatenated in header order.
// Header lines, line feed included, are at most 1023 bytes.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kArchiveLineMax = 1023;

struct ArchiveMember {
    std::string path;
    int64_t offset = 0;  // from the start of the archive file
    int64_t size = 0;
};

// Reads the header of the archive at `path`. A damaged header (a line without a line feed within
// 1023 bytes, a line that does not start with a size, no "-" line) gives false, no members and
// the reason in `problem`.
bool read_archive_header(const char* path, std::vector<ArchiveMember>& members,
                         std::string& problem);

struct ArchiveInput {
    std::string path;         // the member's path in the archive
    std::string source_file;  // where its bytes are read from
    int64_t size = 0;         // the source file's size; a file that changed fails the write
};

// Writes an archive of `inputs`, in the order given, through a temporary file renamed over
// `out_path` at the end, so a failure leaves any old archive untouched.
bool write_archive(const std::string& out_path, const std::vector<ArchiveInput>& inputs,
                   std::string& problem);
