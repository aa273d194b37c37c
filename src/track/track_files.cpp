/*
 * Helpers for track directory files: opening one with a report when a required file is missing,
 * vetting names taken from track data, reading a whole stream under a size cap, saving through a
 * temporary file, and appending printf output to a string.
 */
#include "track/track_files.h"

#include <cstdarg>
#include <cstdio>

#include "core/messages.h"
#include "files/file_index.h"

UniqueStream open_track_file(const std::string& dir, const char* name, bool required) {
    std::string path = dir + "/" + name;
    UniqueStream stream(stream_open(path.c_str(), "rb"));
    if (!stream && required) {
        char message[1024];
        // %.950s keeps the message inside its 1024-byte buffer however long the path is.
        snprintf(message, sizeof message, "Can't open '%.950s'", path.c_str());
        print_message(message);
    }
    return stream;
}

bool data_name_accepted(const std::string& name, const char* what) {
    // An empty name means no file and is accepted.
    if (name.empty() || is_plain_data_name(name.c_str())) return true;
    char message[1024];
    snprintf(message, sizeof message, "%s '%.900s' refused: not a data name", what, name.c_str());
    print_message(message);
    return false;
}

bool read_all(Stream* stream, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    uint8_t block[16384];
    size_t got;
    while ((got = read_bytes(stream, block, sizeof block)) > 0) {
        // Checked before appending, so out never grows past limit; on false it keeps the bytes
        // read so far. Example: limit 20000 fails on the second 16384-byte block.
        if (out.size() + got > limit) return false;
        out.insert(out.end(), block, block + got);
    }
    return true;
}

bool save_data_file(const std::string& path, const std::string& contents) {
    std::string temporary = path + ".tmp";
    Stream* stream = stream_open(temporary.c_str(), "wb");
    if (!stream) return false;
    bool written = write_bytes(stream, contents.data(), contents.size()) == contents.size();
    bool closed = stream_close(stream);
    // The rename runs only when every byte was written and the close succeeded.
    if (written && closed && replace_file(temporary.c_str(), path.c_str())) return true;
    // The temporary is removed through home_path, the place an "@" name is written to.
    std::remove(home_path(temporary.c_str()).c_str());
    report_failed_save("Can't save " + home_path(path.c_str()) + ": the disk refused it");
    return false;
}

void append_format(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second one needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        size_t at = out.size();
        // One extra byte for the terminating NUL that vsnprintf writes, cut off again below; an
        // empty or failed format appends nothing.
        out.resize(at + size_t(length) + 1);
        vsnprintf(out.data() + at, size_t(length) + 1, format, again);
        out.resize(at + size_t(length));
    }
    va_end(again);
}
