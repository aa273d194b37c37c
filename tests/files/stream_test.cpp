/*
 * Exercises the buffered stream layer: reading by character, line and block with a one-byte
 * push-back, writing into new directories, tilde backups, the size-limited whole-file read,
 * seeking, byte ranges, and the read-only variants of a name (name.gz, name.scram, name.gz.scram).
 * Each test writes files into the fixture's temporary directory, opens them through
 * StreamFiles::open or stream_open_range and compares what comes back with what was written. Gzip
 * inputs come either from the system gzip program or are built by hand around raw_deflate, so that
 * each header flag can be tried. After the data ends, reads are checked to give their end values
 * (-1, nullptr, 0).
 */
#include "files/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/scramble.h"
#include "files_test_support.h"
#include "platform/log.h"

namespace {

// Deterministic for a given seed; char(random()) keeps only the low eight bits of each 32-bit
// draw, so every byte value can occur and the result hardly compresses.
std::string pseudo_random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    return out;
}

// Compressible text with some variety, long enough to need many output windows.
std::string sample_text(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    return out;
}

// Raw deflate data, for building gzip files with header fields the gzip program never writes.
std::string raw_deflate(const std::string& data) {
    z_stream z{};
    // A windowBits of -15 makes zlib emit raw deflate with no zlib header or trailer, which the
    // gzip test then wraps in its own header.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest possible output for this input size, so the single Z_FINISH
    // call below can finish in one pass; the string is then cut to total_out.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class StreamFiles : public ::testing::Test {
protected:
    UniqueStream open(const std::string& name, const char* mode = "rb") {
        return UniqueStream(stream_open((dir / name).c_str(), mode));
    }
    TempDir dir;
};

TEST_F(StreamFiles, CharactersLinesAndBlocksThenEndValues) {
    put_file(dir / "f", "abcdef\nxy");
    UniqueStream s = open("f");
    ASSERT_TRUE(s);
    EXPECT_EQ(peek_char(s.get()), 'a');
    EXPECT_EQ(read_char(s.get()), 'a');
    char line[4];
    // A line longer than the buffer comes in pieces of size - 1, the line feed kept.
    EXPECT_STREQ(read_line(s.get(), line, 4), "bcd");
    EXPECT_STREQ(read_line(s.get(), line, 4), "ef\n");
    char block[8];
    // A block read returns the count actually read, 2 of the 8 asked for, rather than failing.
    EXPECT_EQ(read_bytes(s.get(), block, sizeof block), 2u);
    EXPECT_EQ(std::string(block, 2), "xy");
    // Past the end each kind of read gives its end value: -1, nullptr or 0 bytes.
    EXPECT_EQ(read_char(s.get()), -1);
    EXPECT_EQ(peek_char(s.get()), -1);
    EXPECT_EQ(read_line(s.get(), line, 4), nullptr);
    EXPECT_EQ(read_bytes(s.get(), block, sizeof block), 0u);
}

TEST_F(StreamFiles, PeekedByteComesFirstInABlockRead) {
    put_file(dir / "f", "123");
    UniqueStream s = open("f");
    EXPECT_EQ(peek_char(s.get()), '1');
    char block[3];
    EXPECT_EQ(read_bytes(s.get(), block, 3), 3u);
    EXPECT_EQ(std::string(block, 3), "123");
}

TEST_F(StreamFiles, WritingCreatesDirectoriesAndEveryCallLands) {
    UniqueStream s = open("new/deeper/out.txt", "wb");
    ASSERT_TRUE(s);
    EXPECT_TRUE(write_char(s.get(), 'A'));
    EXPECT_TRUE(write_text(s.get(), "bc"));
    EXPECT_EQ(write_bytes(s.get(), "d\0e", 3), 3u);
    // Nine characters: " 42 1.50\n" is a space, two digits, a space, the four characters of the
    // float and the line feed.
    EXPECT_EQ(stream_printf(s.get(), " %d %.2f\n", 42, 1.5), 9);
    EXPECT_TRUE(stream_flush(s.get()));
    // release passes the stream to stream_close so that the close result itself can be checked.
    EXPECT_TRUE(stream_close(s.release()));
    EXPECT_EQ(read_text_file(dir / "new/deeper/out.txt"), std::string("Abcd\0e 42 1.50\n", 15));
}

TEST_F(StreamFiles, TildeModeKeepsTheNextFreeBackupThenTruncates) {
    put_file(dir / "config", "current");
    put_file(dir / "config.~1~", "first");
    put_file(dir / "config.~2~", "second");
    UniqueStream s = open("config", "~wb");
    ASSERT_TRUE(s);
    s.reset();
    // With backups 1 and 2 already present, the old contents move to number 3 and config itself is
    // emptied.
    EXPECT_EQ(read_text_file(dir / "config"), "");
    EXPECT_EQ(read_text_file(dir / "config.~3~"), "current");
    EXPECT_EQ(read_text_file(dir / "config.~1~"), "first");
    EXPECT_EQ(read_text_file(dir / "config.~2~"), "second");

    // The smallest free number is taken, and a missing file is simply opened.
    std::filesystem::remove(dir / "config.~2~");
    put_file(dir / "config", "again");
    open("config", "~wb").reset();
    EXPECT_EQ(read_text_file(dir / "config.~2~"), "again");
    ASSERT_TRUE(open("fresh", "~wb"));
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.~1~"));
}

TEST_F(StreamFiles, FileToStringRefusesSixteenMebibytes) {
    put_file(dir / "small", std::string("x\0y", 3));
    EXPECT_EQ(file_to_string((dir / "small").c_str()), std::string("x\0y", 3));
    EXPECT_EQ(file_to_string((dir / "missing").c_str()), std::nullopt);

    put_file(dir / "big", "");
    // resize_file sets the size without writing the bytes; one byte under the limit is still read
    // whole.
    std::filesystem::resize_file(dir / "big", kFileToStringLimit - 1);
    std::optional<std::string> just_fits = file_to_string((dir / "big").c_str());
    ASSERT_TRUE(just_fits);
    EXPECT_EQ(int64_t(just_fits->size()), kFileToStringLimit - 1);

    // The test relies on this logged setting line directing later log output to log.txt, which the
    // last expectation checks.
    unsetenv("VELK_LOGFILE");
    log_reset();
    log_printf("VELK_LOGFILE=%s", (dir / "log.txt").c_str());
    // At exactly the limit the read gives std::nullopt, so accepted sizes are strictly below
    // kFileToStringLimit.
    std::filesystem::resize_file(dir / "big", kFileToStringLimit);
    EXPECT_EQ(file_to_string((dir / "big").c_str()), std::nullopt);
    log_reset();
    EXPECT_NE(read_text_file(dir / "log.txt").find("File " + (dir / "big") +
                                                    " too long for file_to_string\n"),
              std::string::npos);
}

TEST_F(StreamFiles, SeekIsForPlainStreamsBelowTheLimit) {
    put_file(dir / "f", "0123456789");
    UniqueStream s = open("f");
    EXPECT_EQ(peek_char(s.get()), '0');
    ASSERT_TRUE(stream_seek(s.get(), 7));
    EXPECT_EQ(read_char(s.get()), '7') << "the push-back is dropped";
    EXPECT_FALSE(stream_seek(s.get(), -1));

    // A range (an archive member) seeks relative to its start and not past its size.
    UniqueStream member(stream_open_range((dir / "f").c_str(), 2, 5, false, false));
    // Offset 2 and size 5 cover "23456"; position 3 inside the range is file byte 5, which leaves
    // "56".
    ASSERT_TRUE(stream_seek(member.get(), 3));
    EXPECT_EQ(read_rest(member.get()), "56");
    // Position 5 equals the range size and is refused, so a range here accepts positions 0 to size
    // - 1.
    EXPECT_FALSE(stream_seek(member.get(), 5));

    // The plain file is replaced by f.gz, which open("f") then finds; a compressed stream refuses
    // a seek even to position 0.
    system_gzip(dir / "f");
    std::filesystem::remove(dir / "f");
    UniqueStream packed = open("f");
    ASSERT_TRUE(packed && stream_is_compressed(packed.get()));
    EXPECT_FALSE(stream_seek(packed.get(), 0));
}

TEST_F(StreamFiles, RangeNeverReadsPastItsSize) {
    put_file(dir / "f", "headerMEMBERtrailer");
    UniqueStream s(stream_open_range((dir / "f").c_str(), 6, 6, false, false));
    char line[64];
    // The line stops at the range end with no line feed, and the "trailer" bytes that follow in
    // the file are never delivered.
    EXPECT_STREQ(read_line(s.get(), line, sizeof line), "MEMBER");
    EXPECT_EQ(read_char(s.get()), -1);
    EXPECT_EQ(read_bytes(s.get(), line, sizeof line), 0u);
}

TEST_F(StreamFiles, DirectoriesDoNotOpen) {
    std::filesystem::create_directories(dir / "folder");
    EXPECT_FALSE(open("folder"));
}

TEST_F(StreamFiles, GzipFromTheSystemProgramReadsBackByteForByte) {
    // An empty file, a short line, text long enough to need many windows, and 200000 random bytes
    // that barely compress.
    const std::string contents[] = {"", "hello\n", sample_text(20000),
                                    pseudo_random_bytes(200000, 7)};
    for (const std::string& original : contents) {
        put_file(dir / "data", original);
        system_gzip(dir / "data");
        std::filesystem::remove(dir / "data");
        UniqueStream s = open("data");
        ASSERT_TRUE(s) << "only data.gz exists";
        EXPECT_TRUE(stream_is_compressed(s.get()));
        std::string read = read_rest(s.get());
        EXPECT_EQ(read.size(), original.size());
        // EXPECT_TRUE on == keeps a mismatch of these large strings from being printed in full.
        EXPECT_TRUE(read == original) << original.size() << " bytes";
        EXPECT_EQ(read_char(s.get()), -1);
    }
}

TEST_F(StreamFiles, PlainNameIsPreferredOverItsGzipFile) {
    put_file(dir / "data", "compressed copy");
    system_gzip(dir / "data");
    put_file(dir / "data", "plain copy");
    EXPECT_EQ(read_rest(open("data").get()), "plain copy");
    EXPECT_EQ(read_rest(open("data", "r+b").get()), "plain copy");
    std::filesystem::remove(dir / "data");
    EXPECT_FALSE(open("data", "r+b")) << "variants are for read-only opens";
}

TEST_F(StreamFiles, GzipHeaderFieldsAreSkippedAndBadHeadersRefused) {
    const std::string text = sample_text(300);
    const std::string body = raw_deflate(text) + std::string(8, '\0');  // trailer unchecked
    // Gzip magic and the deflate method; rest holds a zero time, the extra-flags byte and an OS
    // byte, and each case puts its flag byte between the two.
    const std::string fixed = "\x1F\x8B\x08";
    const std::string rest = std::string("\0\0\0\0\0\x03", 6);
    struct Case {
        const char* label;
        std::string header;
        bool opens;
    };
    // Flag bits as in the gzip header: 0x04 an extra field with a two-byte little-endian length,
    // 0x08 and 0x10 a zero-ended name and comment, 0x02 a two-byte header check whose value ("ck")
    // is not compared, 0x1E all four at once; 0x20 is refused.
    const Case cases[] = {
        {"no fields", fixed + '\0' + rest, true},
        {"extra", fixed + '\x04' + rest + std::string("\x03\0abc", 5), true},
        {"name", fixed + '\x08' + rest + std::string("data.txt\0", 9), true},
        {"comment", fixed + '\x10' + rest + std::string("hi\0", 3), true},
        {"header check", fixed + '\x02' + rest + "ck", true},
        {"all fields", fixed + '\x1E' + rest + std::string("\x01\0Xn\0c\0ck", 9), true},
        {"wrong magic", "\x1F\x8C\x08" + std::string(1, '\0') + rest, false},
        {"method 7", "\x1F\x8B\x07" + std::string(1, '\0') + rest, false},
        {"flags 32", fixed + '\x20' + rest, false},
    };
    for (const Case& c : cases) {
        put_file(dir / "g.gz", c.header + body);
        UniqueStream s = open("g");
        ASSERT_EQ(bool(s), c.opens) << c.label;
        if (s) {
            EXPECT_TRUE(read_rest(s.get()) == text) << c.label;
        }
    }
    // Fields that run past the data.
    const std::string short_headers[] = {
        fixed, fixed + '\x04' + rest + std::string("\x09\0abc", 5),
        fixed + '\x08' + rest + "name without end", fixed + '\x02' + rest + "c"};
    // Each of these ends inside its header: three bytes only, an extra length of 9 with three
    // bytes present, a name with no zero byte, and a header check of one byte.
    for (const std::string& header : short_headers) {
        put_file(dir / "g.gz", header);
        EXPECT_FALSE(open("g")) << header.size() << " header bytes";
    }
}

TEST_F(StreamFiles, CutOrDamagedGzipDataEnds) {
    const std::string original = sample_text(5000);
    put_file(dir / "data", original);
    system_gzip(dir / "data");
    const std::string packed = read_text_file(dir / "data.gz");
    std::filesystem::remove(dir / "data");
    // Cuts at 20 bytes, at a third, and at size - 9, which removes the 8-byte trailer and the last
    // deflate byte.
    for (size_t cut : {size_t(20), packed.size() / 3, packed.size() - 9}) {
        put_file(dir / "data.gz", packed.substr(0, cut));
        UniqueStream s = open("data");
        ASSERT_TRUE(s);
        std::string read = read_rest(s.get());
        EXPECT_LE(read.size(), original.size());
        EXPECT_EQ(read, original.substr(0, read.size())) << "cut at " << cut;
        EXPECT_EQ(read_char(s.get()), -1);
    }
    std::string damaged = packed;
    // Every 97th byte from offset 40 up to 20 bytes before the end is inverted; only a clean end
    // after the read is required, not any particular content.
    for (size_t i = 40; i < damaged.size() - 20; i += 97) damaged[i] = char(~damaged[i]);
    put_file(dir / "data.gz", damaged);
    UniqueStream s = open("data");
    ASSERT_TRUE(s);
    read_rest(s.get());
    EXPECT_EQ(read_char(s.get()), -1);
}

TEST_F(StreamFiles, ScrambledAndScrambledGzipFilesReadBack) {
    const std::string text = sample_text(3000);
    // open("a") finds a.scram as a variant of the plain name.
    put_file(dir / "a.scram", scramble_data(text, 0x12345678));
    UniqueStream s = open("a");
    ASSERT_TRUE(s);
    EXPECT_TRUE(stream_is_scrambled(s.get()));
    EXPECT_FALSE(write_char(s.get(), 'x')) << "scrambled streams are read only";
    EXPECT_TRUE(read_rest(s.get()) == text);

    put_file(dir / "b", text);
    system_gzip(dir / "b");
    // Scrambling the gzip file gives b.gz.scram; with b and b.gz removed, open("b") must
    // unscramble and then inflate.
    put_file(dir / "b.gz.scram", scramble_data(read_text_file(dir / "b.gz"), 0));
    std::filesystem::remove(dir / "b");
    std::filesystem::remove(dir / "b.gz");
    s = open("b");
    ASSERT_TRUE(s);
    EXPECT_TRUE(stream_is_scrambled(s.get()) && stream_is_compressed(s.get()));
    EXPECT_TRUE(read_rest(s.get()) == text);

    // Different keys give different bytes for the same text.
    EXPECT_NE(scramble_data(text, 1).substr(8), scramble_data(text, 2).substr(8));
    // The first four bytes are replaced and the rest of a valid scrambled file kept, so only the
    // magic check can fail.
    put_file(dir / "c.scram", "TXS0" + scramble_data(text, 5).substr(4));
    EXPECT_FALSE(open("c")) << "wrong magic";
    put_file(dir / "c.scram", "TXS1");
    EXPECT_FALSE(open("c")) << "short header";
}

}  // namespace
