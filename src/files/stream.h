#pragma once
// Stream: the one reader and writer of data files. A stream reads a loose file, an archive member,
// a gzip-compressed file (".gz") or a scrambled one (".scram", ".gz.scram") through the same
// calls, with one character of push-back, and carries the text scanner every format is parsed
// with. Writing goes straight to the underlying file.
//
// Every read returns -1, 0 or null at the end of the data and never fails otherwise; a truncated
// or corrupt compressed file simply ends.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct Stream;

inline constexpr int64_t kStreamNoLimit = INT64_MAX;
// file_to_string refuses files of this size or more.
inline constexpr int64_t kFileToStringLimit = 16 * 1024 * 1024;

// Opens `name` with a standard file mode ("rb", "wb", "r+b", ...), optionally prefixed with "~"
// to keep a numbered backup ("name.~N~") of an existing file first. Names starting with "@" are
// resolved through the search path and then the file index; other names are paths. Modes that
// write create the missing directories on the path. A read-only open of a missing path tries the
// path with ".gz", ".scram" and ".gz.scram" appended, in that order. Null when nothing opens.
// Only regular files open; a read never blocks (a FIFO is refused) and stops at the size the
// file had when it opened. An "@" name that climbs out of its root never opens, and an "@" name
// is written in the home and nowhere else, a failure being said through report_failed_save.
Stream* stream_open(const char* name, const char* mode);

// Opens `size` bytes of `path` from `offset` for reading, as a member of an archive is opened.
// No variants are tried; kStreamNoLimit reads to the end of the file.
Stream* stream_open_range(const char* path, int64_t offset, int64_t size, bool compressed,
                          bool scrambled);

// Closes and releases the stream. False when the file reported an error (for a written file:
// some data may not have reached the disk).
bool stream_close(Stream* stream);

struct StreamCloser {
    void operator()(Stream* stream) const { stream_close(stream); }
};
using UniqueStream = std::unique_ptr<Stream, StreamCloser>;

// Only for plain streams, and an offset below the stream's limit. Drops the push-back.
bool stream_seek(Stream* stream, int64_t offset);
bool stream_is_scrambled(const Stream* stream);
bool stream_is_compressed(const Stream* stream);

// Reading.
int read_char(Stream* stream);  // 0..255, or -1 at the end
int peek_char(Stream* stream);  // as read_char, but the byte stays pending
// Reads up to a line feed (kept) or size - 1 bytes and terminates the text. Null when the data
// ended before any byte.
char* read_line(Stream* stream, char* buffer, int size);
// One line without its line feed; a line longer than the buffer is skipped whole rather than
// read on as another line. False at the end of the data.
bool read_whole_line(Stream* stream, char* buffer, int size);
size_t read_bytes(Stream* stream, void* buffer, size_t count);
// The whole file, or none when it does not open or is 16 MiB or more (that is logged).
std::optional<std::string> file_to_string(const char* name);

// Writing (plain streams only).
bool write_char(Stream* stream, int c);
bool write_text(Stream* stream, const char* text);
size_t write_bytes(Stream* stream, const void* data, size_t count);
int stream_printf(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool stream_flush(Stream* stream);

// The scanf-style scanner. Conversions: %% d i o x X f s c [ n with the modifiers *, a width, h,
// l, ll, L and q ("L" or "q" with "f" store a long double). A blank in the format skips any run
// of white space. Returns the number of values stored, or -1 when the data ends before the first
// value is stored. Unlike the C library's scanf, a format character that does not match returns
// -1 at once (even after values were stored) and leaves that character pending, so the caller
// can retry another format at the same place; there is no "u", "e", "g", "p" or "a" conversion,
// an unknown conversion ends the call, and "f" reads no infinity, NaN or hexadecimal form.
int stream_scanf(Stream* stream, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int stream_vscanf(Stream* stream, const char* format, va_list args);

// The next "%d" value, or INT_MIN when none could be read.
int scan_int(Stream* stream);

// Skips white space and whole lines that start with "#".
void skip_comments(Stream* stream);
