/*
 * read_archive_header reads header lines byte by byte up to the "-" line and parses each one into
 * a size and a path. It then gives members consecutive offsets starting where the header ends. Any
 * failure clears members and puts the reason in problem. write_archive builds the whole header in
 * memory and streams it, followed by each source file's bytes, to "<out>.tmp". The temporary file
 * replaces the output only when every step succeeded; otherwise it is removed.
 */
#include "files/archive.h"

#include <cstdio>
#include <string>

#include "files/file_index.h"
#include "files/stream.h"

namespace {

// Reads one header line without its line feed; false when no line feed comes within the
// line limit (an over-long line, or the end of the file).
bool read_header_line(Stream* stream, std::string& line) {
    line.clear();
    // At most 1022 characters plus the line feed fit, which matches the 1023-byte limit that
    // write_archive checks, line feed included.
    while (line.size() < size_t(kArchiveLineMax)) {
        int c = read_char(stream);
        if (c < 0) return false;
        if (c == '\n') return true;
        line += char(c);
    }
    return false;
}

bool fail(std::string& problem, std::string why) {
    problem = std::move(why);
    return false;
}

}  // namespace

bool read_archive_header(const char* path, std::vector<ArchiveMember>& members,
                         std::string& problem) {
    members.clear();
    UniqueStream stream(stream_open_range(path, 0, kStreamNoLimit, false, false));
    if (!stream) return fail(problem, "cannot be opened");
    int64_t header_size = 0;
    std::string line;
    for (int number = 1;; ++number) {
        std::string where = "header line " + std::to_string(number);
        if (!read_header_line(stream.get(), line)) {
            members.clear();
            // A line shorter than the limit means the file ended first; a line at the limit means
            // it had no line feed in time.
            if (line.size() < size_t(kArchiveLineMax))
                return fail(problem, "the header ends before its \"-\" line");
            return fail(problem, where + " is longer than " + std::to_string(kArchiveLineMax) +
                                     " bytes");
        }
        // Each line counts with its line feed, and the "-" line counts too, so header_size ends as
        // the offset of the first member's bytes.
        header_size += int64_t(line.size()) + 1;
        if (line == "-") break;

        // A size, one separator character (whatever it is) and the member's path.
        ArchiveMember member;
        size_t i = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            // Checked before multiplying by 10 and adding a digit of at most 9, so the size never
            // overflows int64_t.
            if (member.size > (INT64_MAX - 9) / 10) {
                members.clear();
                return fail(problem, where + " has a size too large");
            }
            member.size = member.size * 10 + (line[i] - '0');
        }
        // A line needs at least one digit, a separator and one path character: "12 a" passes,
        // while "12 " and "12" fail. A NUL byte is refused because the path is later used as a C
        // string.
        if (i == 0 || i + 1 >= line.size() || line.find('\0') != std::string::npos) {
            members.clear();
            return fail(problem, where + " is not a size and a path");
        }
        // The character after the digits is skipped whatever it is.
        member.path = line.substr(i + 1);
        members.push_back(std::move(member));
    }
    // With a 20-byte header and sizes 5 and 7, the members start at 20 and 25 and the data ends at
    // 32.
    int64_t offset = header_size;
    for (ArchiveMember& member : members) {
        member.offset = offset;
        if (__builtin_add_overflow(offset, member.size, &offset)) {
            members.clear();
            return fail(problem, "the member sizes are too large");
        }
    }
    return true;
}

bool write_archive(const std::string& out_path, const std::vector<ArchiveInput>& inputs,
                   std::string& problem) {
    std::string header;
    for (const ArchiveInput& input : inputs) {
        std::string path;
        // Runs of slashes collapse into one: "a//b" is stored as "a/b".
        for (char c : input.path)
            if (c != '/' || path.empty() || path.back() != '/') path += c;
        // The two-character std::string holds the NUL, which a plain literal would end at; a line
        // feed or NUL in a path would break reading the header back.
        if (path.empty() || path.find_first_of(std::string("\n\0", 2)) != std::string::npos)
            return fail(problem, "\"" + input.path + "\" cannot be stored as a member path");
        // This writes the size, a space as the separator and the path, the form that
        // read_archive_header parses.
        std::string line = std::to_string(input.size) + " " + path + "\n";
        if (line.size() > size_t(kArchiveLineMax))
            return fail(problem, "\"" + input.path + "\" is too long for an archive");
        header += line;
    }
    header += "-\n";

    std::string temporary = out_path + ".tmp";
    Stream* out = stream_open(temporary.c_str(), "wb");
    if (!out) return fail(problem, "cannot write " + temporary);
    bool ok = write_bytes(out, header.data(), header.size()) == header.size();
    char block[65536];
    for (size_t k = 0; ok && k < inputs.size(); ++k) {
        const ArchiveInput& input = inputs[k];
        UniqueStream source(stream_open_range(input.source_file.c_str(), 0, kStreamNoLimit,
                                              false, false));
        if (!source) {
            ok = fail(problem, "cannot read " + input.source_file);
            break;
        }
        int64_t copied = 0;
        bool written = true;
        while (size_t got = read_bytes(source.get(), block, sizeof block)) {
            copied += int64_t(got);
            // Copying stops as soon as more bytes arrive than were declared. The check below
            // treats that, or a short file, as a change, so a finished archive's sizes always
            // match its data.
            if (copied > input.size) break;
            if (write_bytes(out, block, got) != got) {
                written = false;
                break;
            }
        }
        if (!written)
            ok = fail(problem, "cannot write " + temporary);
        else if (copied != input.size)
            ok = fail(problem, input.source_file + " changed while packing");
    }
    // The close is checked because a buffered write error may surface only then. It runs even
    // after a failure, so the stream is always released.
    if (!stream_close(out) && ok) ok = fail(problem, "cannot write " + temporary);
    if (ok && !replace_file(temporary.c_str(), out_path.c_str()))
        ok = fail(problem, "cannot rename " + temporary + " to " + out_path);
    // The old archive at out_path is untouched, since the rename never happened.
    if (!ok) remove(temporary.c_str());
    return ok;
}
