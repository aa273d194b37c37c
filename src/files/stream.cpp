#include "files/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "files/file_index.h"
#include "files/scramble.h"
#include "platform/log.h"

namespace {

// Input is read in 16 KiB blocks and inflated into a 1 KiB window, so an open stream needs no
// further allocation.
constexpr size_t kInputSize = 16384;
constexpr size_t kWindowSize = 1024;
constexpr size_t kBackupBlock = 65536;
constexpr int kMaxBackups = 9999;

}  // namespace

struct Stream {
    FILE* file = nullptr;
    int64_t base_offset = 0;         // where the stream's data starts in `file`
    int64_t limit = kStreamNoLimit;  // bytes the stream may take from `file` (compressed size)
    int64_t taken = 0;               // bytes taken from `file` so far, never above `limit`
    int pushback = -1;
    bool compressed = false;
    bool scrambled = false;
    Descrambler descrambler;

    // The gzip layer.
    z_stream inflater{};
    bool inflater_open = false;
    bool inflate_ended = false;  // end of the compressed data, or data that cannot be inflated
    size_t window_read = 0;
    size_t window_end = 0;
    uint8_t input[kInputSize];
    uint8_t window[kWindowSize];
};

namespace {

bool mode_reads_only(const char* mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// Bytes from the file, bounded by the limit and descrambled.
size_t take_raw(Stream* s, uint8_t* buffer, size_t count) {
    int64_t room = s->limit - s->taken;
    if (room <= 0) return 0;
    if (int64_t(count) > room) count = size_t(room);
    size_t got = fread(buffer, 1, count, s->file);
    s->taken += int64_t(got);
    if (s->scrambled) descramble(s->descrambler, buffer, got);
    return got;
}

// Checks the gzip header in the first block of input and starts a raw inflater on the rest.
bool start_gzip(Stream* s) {
    size_t have = take_raw(s, s->input, kInputSize);
    const uint8_t* p = s->input;
    const uint8_t* end = p + have;
    if (have < 10 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || p[3] >= 32) return false;
    uint8_t flags = p[3];
    p += 10;  // magic, method, flags, time, extra flags, system
    if (flags & 4) {
        if (end - p < 2) return false;
        size_t extra = get_u16(p);
        p += 2;
        if (size_t(end - p) < extra) return false;
        p += extra;
    }
    for (uint8_t text_flag : {uint8_t(8), uint8_t(16)}) {  // the name, then the comment
        if (!(flags & text_flag)) continue;
        const void* zero = memchr(p, 0, size_t(end - p));
        if (!zero) return false;
        p = static_cast<const uint8_t*>(zero) + 1;
    }
    if (flags & 2) {
        if (end - p < 2) return false;
        p += 2;
    }
    if (inflateInit2(&s->inflater, -15) != Z_OK) return false;
    s->inflater_open = true;
    s->inflater.next_in = const_cast<uint8_t*>(p);
    s->inflater.avail_in = uInt(end - p);
    return true;
}

// Inflates the next piece into the emptied window. False at the end of the data: the end of the
// compressed stream, input that ran out, or data the inflater rejects. Each pass either makes
// progress or ends, so damaged data cannot make a reader loop.
bool refill_window(Stream* s) {
    s->window_read = s->window_end = 0;
    while (!s->inflate_ended) {
        bool input_exhausted = false;
        if (s->inflater.avail_in == 0) {
            size_t got = take_raw(s, s->input, kInputSize);
            s->inflater.next_in = s->input;
            s->inflater.avail_in = uInt(got);
            input_exhausted = got == 0;
        }
        s->inflater.next_out = s->window;
        s->inflater.avail_out = uInt(kWindowSize);
        int status = inflate(&s->inflater, Z_NO_FLUSH);
        s->window_end = kWindowSize - s->inflater.avail_out;
        // Anything but progress ends the data: Z_STREAM_END, Z_BUF_ERROR (no progress possible,
        // the input is cut short) and every error.
        if (status != Z_OK || (input_exhausted && s->window_end == 0)) s->inflate_ended = true;
        if (s->window_end > 0) return true;
    }
    return false;
}

// Bytes of the stream's data after the push-back: decompressed, or straight from the file.
size_t read_data(Stream* s, uint8_t* buffer, size_t count) {
    if (!s->compressed) return take_raw(s, buffer, count);
    size_t done = 0;
    while (done < count) {
        if (s->window_read == s->window_end && !refill_window(s)) break;
        size_t piece = s->window_end - s->window_read;
        if (piece > count - done) piece = count - done;
        memcpy(buffer + done, s->window + s->window_read, piece);
        s->window_read += piece;
        done += piece;
    }
    return done;
}

void release(Stream* s) {
    if (s->inflater_open) inflateEnd(&s->inflater);
    delete s;
}

// Wraps an open file positioned at `offset`. The file is closed on failure.
Stream* stream_from_file(FILE* file, int64_t offset, int64_t limit, bool compressed,
                         bool scrambled) {
    Stream* s = new Stream;
    s->file = file;
    s->base_offset = offset;
    s->limit = limit;
    bool ok = true;
    if (scrambled) {
        uint8_t header[kScrambleHeaderSize];
        ok = take_raw(s, header, sizeof header) == sizeof header &&
             descrambler_setup(s->descrambler, header);
        s->scrambled = true;
    }
    if (ok && compressed) {
        s->compressed = true;
        ok = start_gzip(s);
    }
    if (!ok) {
        fclose(file);
        release(s);
        return nullptr;
    }
    return s;
}

// Opens a regular file and nothing else: a directory, a device (such as /dev/zero) or a FIFO
// would hang a reader or feed it without end. Reads open without blocking, so a FIFO is seen
// and refused before anything waits on it. `size` receives the file's size for a reader's limit.
FILE* open_file(const std::string& path, const char* mode, int64_t* size = nullptr) {
    struct stat info;
    if (!mode_reads_only(mode)) {
        // Writes go to a file that is new or regular; fopen would block on a FIFO.
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            errno = EINVAL;
            return nullptr;
        }
        return fopen(path.c_str(), mode);
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    if (size) *size = int64_t(info.st_size);
    return file;
}

// Copies an existing file to the first free "path.~N~". True when there was nothing to back up.
bool keep_backup(const std::string& path) {
    FILE* source = open_file(path, "rb");
    if (!source) return errno == ENOENT;
    bool ok = false;
    for (int n = 1; n <= kMaxBackups; ++n) {
        std::string backup = path + ".~" + std::to_string(n) + "~";
        FILE* copy = fopen(backup.c_str(), "wbx");  // exclusive: an existing backup is skipped
        if (!copy) {
            if (errno == EEXIST) continue;
            break;
        }
        std::vector<uint8_t> block(kBackupBlock);
        size_t got;
        ok = true;
        while (ok && (got = fread(block.data(), 1, block.size(), source)) > 0)
            ok = fwrite(block.data(), 1, got, copy) == got;
        ok = ok && !ferror(source);
        ok = fclose(copy) == 0 && ok;
        if (!ok) remove(backup.c_str());
        break;
    }
    fclose(source);
    return ok;
}

Stream* open_path(const std::string& path, const char* mode) {
    bool backup = mode[0] == '~';
    const char* file_mode = backup ? mode + 1 : mode;
    if (!mode_reads_only(file_mode)) make_parent_directories(path);
    if (backup && !keep_backup(path)) return nullptr;
    // A reader takes no more than the size the file had when it opened.
    int64_t size = kStreamNoLimit;
    if (FILE* file = open_file(path, file_mode, &size))
        return stream_from_file(file, 0, size, false, false);
    if (!mode_reads_only(file_mode)) return nullptr;

    struct Variant {
        const char* suffix;
        bool compressed, scrambled;
    };
    static constexpr Variant kVariants[] = {
        {".gz", true, false}, {".scram", false, true}, {".gz.scram", true, true}};
    for (const Variant& v : kVariants) {
        if (FILE* file = open_file(path + v.suffix, file_mode, &size))
            return stream_from_file(file, 0, size, v.compressed, v.scrambled);
    }
    return nullptr;
}

// The index's entry for `rest` or one of its variants: the lowest rank, and on equal rank the
// earlier variant.
Stream* open_index_entry(const std::string& rest) {
    static constexpr const char* kSuffixes[] = {"", ".gz", ".scram", ".gz.scram"};
    int best = -1;
    int best_variant = 0;
    const auto& entries = files_state.index.entries;
    for (int v = 0; v < 4; ++v) {
        int i = find_entry((rest + kSuffixes[v]).c_str());
        if (i >= 0 && (best < 0 || entries[size_t(i)].rank < entries[size_t(best)].rank)) {
            best = i;
            best_variant = v;
        }
    }
    if (best < 0) return nullptr;
    const FileIndexEntry& e = entries[size_t(best)];
    return stream_open_range(e.container_path.c_str(), e.offset, e.size, best_variant & 1,
                             best_variant & 2);
}

}  // namespace

Stream* stream_open(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    if (name[0] != '@') return open_path(name, mode);
    std::string rest = name + 1;
    // An "@" name never leaves its root, whatever its ".." segments say.
    std::string normal = normalize_path(rest);
    if (normal.empty() || normal[0] == '/' || normal.compare(0, 2, "..") == 0) return nullptr;
    if (!mode_reads_only(mode[0] == '~' ? mode + 1 : mode)) {
        // Writes go to the home and nowhere else: never on to a data root when the home fails.
        std::string path = home_path(name);
        if (path.empty()) {
            report_failed_save("Can't write " + rest + ": there is no home folder to write in");
            return nullptr;
        }
        Stream* s = open_path(path, mode);
        if (!s) report_failed_save("Can't write " + path + ": " + strerror(errno));
        return s;
    }
    for (int i = 0; const char* root = search_path(i); ++i) {
        if (Stream* s = open_path(root + rest, mode)) return s;
    }
    if (!files_state.index.built) return nullptr;
    return open_index_entry(rest);
}

Stream* stream_open_range(const char* path, int64_t offset, int64_t size, bool compressed,
                          bool scrambled) {
    if (offset < 0 || size < 0) return nullptr;
    int64_t file_size = 0;
    FILE* file = open_file(path, "rb", &file_size);
    if (!file) return nullptr;
    if (offset > file_size) offset = file_size;
    size = std::min(size, file_size - offset);
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    return stream_from_file(file, offset, size, compressed, scrambled);
}

bool stream_close(Stream* stream) {
    if (!stream) return true;
    bool ok = !ferror(stream->file);
    ok = fclose(stream->file) == 0 && ok;
    release(stream);
    return ok;
}

bool stream_seek(Stream* stream, int64_t offset) {
    if (stream->compressed || stream->scrambled || offset < 0 || offset >= stream->limit)
        return false;
    if (fseeko(stream->file, off_t(stream->base_offset + offset), SEEK_SET) != 0) return false;
    stream->pushback = -1;
    stream->taken = offset;
    return true;
}

bool stream_is_scrambled(const Stream* stream) { return stream->scrambled; }
bool stream_is_compressed(const Stream* stream) { return stream->compressed; }

int read_char(Stream* stream) {
    int c = stream->pushback;
    if (c >= 0) {
        stream->pushback = -1;
    } else {
        uint8_t byte;
        if (read_data(stream, &byte, 1) != 1) return -1;
        c = byte;
    }
    return c;
}

int peek_char(Stream* stream) {
    int c = read_char(stream);
    if (c >= 0) stream->pushback = c;
    return c;
}

char* read_line(Stream* stream, char* buffer, int size) {
    if (size <= 0) return nullptr;
    int used = 0;
    bool ended = false;
    while (used < size - 1) {
        int c = read_char(stream);
        if (c < 0) {
            ended = true;
            break;
        }
        buffer[used++] = char(c);
        if (c == '\n') break;
    }
    buffer[used] = '\0';
    return used == 0 && ended ? nullptr : buffer;
}

bool read_whole_line(Stream* stream, char* buffer, int size) {
    for (;;) {
        if (!read_line(stream, buffer, size)) return false;
        const size_t n = strlen(buffer);
        if (n > 0 && buffer[n - 1] == '\n') {
            buffer[n - 1] = '\0';
            return true;
        }
        if (n < size_t(size - 1)) return true;  // the last line, without a line feed
        int c;
        while ((c = read_char(stream)) >= 0 && c != '\n') {
        }
    }
}

size_t read_bytes(Stream* stream, void* buffer, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    if (count > 0 && stream->pushback >= 0) {
        out[done++] = uint8_t(stream->pushback);
        stream->pushback = -1;
    }
    done += read_data(stream, out + done, count - done);
    return done;
}

std::optional<std::string> file_to_string(const char* name) {
    UniqueStream stream(stream_open(name, "rb"));
    if (!stream) return std::nullopt;
    std::string text;
    char block[16384];
    while (size_t got = read_bytes(stream.get(), block, sizeof block)) {
        if (int64_t(text.size() + got) >= kFileToStringLimit) {
            log_printf("File %s too long for file_to_string\n", name);
            return std::nullopt;
        }
        text.append(block, got);
    }
    return text;
}

bool write_char(Stream* stream, int c) {
    if (stream->compressed || stream->scrambled) return false;
    return fputc(c, stream->file) != EOF;
}

bool write_text(Stream* stream, const char* text) {
    if (stream->compressed || stream->scrambled) return false;
    return fputs(text, stream->file) >= 0;
}

size_t write_bytes(Stream* stream, const void* data, size_t count) {
    if (stream->compressed || stream->scrambled) return 0;
    return fwrite(data, 1, count, stream->file);
}

int stream_printf(Stream* stream, const char* format, ...) {
    if (stream->compressed || stream->scrambled) return -1;
    va_list args;
    va_start(args, format);
    int written = vfprintf(stream->file, format, args);
    va_end(args);
    return written;
}

bool stream_flush(Stream* stream) { return fflush(stream->file) == 0; }
