// Arbitrary bytes through the archive reader, the index and the gzip layer: nothing may crash,
// read out of bounds (the sanitizer build checks) or loop, and every read ends.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/file_index.h"
#include "files/scramble.h"
#include "files/stream.h"
#include "files_test_support.h"

namespace {

// Drains a stream through every reading call.
void read_everything(Stream* s) {
    // The small buffers split long lines and words across several calls.
    char line[16];
    int value;
    char word[8];
    // The drain stops once neither a scan nor a single character makes progress, or once a line
    // read fails at the end. The 100000-round cap keeps a stalled stream from looping forever.
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (stream_scanf(s, "%d %7s", &value, word) < 0 && read_char(s) < 0) break;
        skip_comments(s);
        if (!read_line(s, line, sizeof line) && peek_char(s) < 0) break;
    }
    read_rest(s);
    // After read_rest the stream must stay at its end.
    EXPECT_EQ(read_char(s), -1);
}

std::string random_bytes(std::mt19937& random, size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    return out;
}

class Fuzz : public DataRoots {};

TEST_F(Fuzz, RandomAndCutArchives) {
    // A fixed seed gives every run the same inputs.
    std::mt19937 random(20240611);
    const std::string good = archive_bytes({{"a.txt", "12 34\n# c\nword"},
                                            {"dir/b.txt.gz", "\x1F\x8B\x08"},
                                            {"c.scram", "TXS1\1\2\3\4abc"},
                                            {"d", std::string(300, 'd')}});
    // Rounds take turns between three inputs. The first is the archive cut at a random length. The
    // second is the archive with one to four bytes overwritten. The third is random bytes, half
    // the time placed behind a one-member header whose size is below 1000.
    for (int round = 0; round < 150; ++round) {
        std::string bytes;
        switch (round % 3) {
            case 0: bytes = good.substr(0, random() % (good.size() + 1)); break;
            case 1:
                bytes = good;
                for (int flips = 1 + random() % 4; flips > 0; --flips)
                    bytes[random() % bytes.size()] = char(random());
                break;
            default:
                bytes = random_bytes(random, random() % 600);
                if (random() % 2) bytes = std::to_string(random() % 1000) + " x\n-\n" + bytes;
        }
        put_file(data() + "pack.saf", bytes);
        // Freeing the index makes file_index read the rewritten archive.
        free_file_index();
        for (const char* const* name = file_index(); *name; ++name) {
            UniqueStream s(stream_open((std::string("@") + *name).c_str(), "rb"));
            if (s) read_everything(s.get());
        }
    }
}

TEST_F(Fuzz, RandomCutAndDamagedGzipData) {
    std::mt19937 random(77);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i * 31 % 977) + " words # and more\n";
    put_file(dir / "t", text);
    system_gzip(dir / "t");
    const std::string packed = read_text_file(dir / "t.gz");
    for (int round = 0; round < 200; ++round) {
        std::string bytes = packed;
        // Rounds cycle through four inputs: a cut file, one to eight overwritten bytes, the first
        // 10 real bytes followed by up to 40000 random ones, and a scrambled cut copy.
        switch (round % 4) {
            case 0: bytes.resize(random() % (packed.size() + 1)); break;
            case 1:
                for (int flips = 1 + random() % 8; flips > 0; --flips)
                    bytes[random() % bytes.size()] = char(random());
                break;
            case 2: bytes = packed.substr(0, 10) + random_bytes(random, random() % 40000); break;
            default: bytes = scramble_data(bytes.substr(0, random() % packed.size()), round);
        }
        put_file(dir / "g.gz", bytes);
        put_file(dir / "g.gz.scram", bytes);
        for (const char* name : {"g.gz", "g.gz.scram"}) {
            // name[4] is the terminator for g.gz and a dot for g.gz.scram, so only the .scram copy
            // is opened with scrambled set.
            bool scrambled = name[4] == '.';
            UniqueStream s(stream_open_range((dir / name).c_str(), 0, kStreamNoLimit, true,
                                             scrambled));
            if (s) read_everything(s.get());
        }
    }
}

}  // namespace
