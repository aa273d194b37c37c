// The scanner against the C library's sscanf: the same input and format must give the same result
// and store the same bytes, except where Tarvex's scanner is meant to differ.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/stream.h"
#include "files_test_support.h"

namespace {

struct Slots {
    alignas(16) unsigned char bytes[4][64];
    Slots() { memset(bytes, 0xAA, sizeof bytes); }
};

class Scanner : public ::testing::Test {
protected:
    UniqueStream stream_of(const std::string& input) {
        std::string path = dir / ("input" + std::to_string(files++));
        put_file(path, input);
        return UniqueStream(stream_open(path.c_str(), "rb"));
    }
    TempDir dir;
    int files = 0;
};

struct Case {
    const char* input;
    const char* format;
};

// Formats and inputs on which the two scanners are specified to agree.
const Case kAgreeing[] = {
    // Widths.
    {"12345", "%2d%3d%n"}, {"abcdef", "%3s%2s%n"}, {"abc def", "%2c%n"}, {"hello", "%10s%n"},
    {"1234.5678", "%4f%n"}, {"-5", "%1d%n"}, {"123456", "%2d%n"}, {"ab", "%3c%n"},
    // Sets and negated sets.
    {"abc123", "%[a-z]%n"}, {"abc123", "%[^0-9]%n"}, {"a-b]c", "%[]a-]%n"}, {"x-y", "%[x-]%n"},
    {"hello world", "%[^ ]%*c%s"}, {"key=value\nnext", "%[^=]=%[^\n]%n"}, {"abcdef", "%3[a-z]%n"},
    {"123", "%[a-z]"}, {"", "%[a-z]"}, {"zyx", "%[z-x]%n"},
    // "%n", suppression and "%%".
    {"  42  ", "%d%n %n"}, {"abc", "%n%s%n"}, {"", "%n"}, {"7 8", "%*d %d%n"}, {"%5", "%%%d"},
    // "%i" prefixes, octal and hexadecimal.
    {"0x1F", "%i%n"}, {"0X1f", "%i"}, {"017", "%i%n"}, {"08", "%i%n"}, {"-0x10", "%i"},
    {"+077", "%i"}, {"0x", "%i%n"}, {"0xg", "%i%n"}, {"12", "%i"}, {"1f", "%x%n"},
    {"0x1f", "%x%n"}, {"FF", "%X"}, {"777", "%o"}, {"78", "%o%n"},
    // Signs and sizes.
    {"-12", "%d"}, {"+12", "%d"}, {"-", "%d"}, {"+-1", "%d"}, {"- 1", "%d"}, {"--5", "%d"},
    {"-3", "%hd"}, {"70000", "%hd"}, {"-9000000000", "%ld"}, {"9000000000", "%lld"},
    {"123", "%Ld"},
    // Floats and exponents.
    {"1.5", "%f"}, {"-2.25e3", "%f"}, {"1e5", "%lf"}, {"1E-2", "%lf"}, {".5", "%f%n"},
    {"5.", "%f%n"}, {"1e", "%f%n"}, {"1e+", "%f%n"}, {"1.5e3x", "%f%n"}, {".", "%f"},
    {"-.e1", "%f"}, {"3.14159265358979", "%lf"}, {"2.5", "%Lf"}, {"1e400", "%lf"},
    {"0.1", "%f"}, {"+7", "%f"},
    // White space.
    {" \t\n 12", "%d"}, {"\r\v\f 12\r\n34", "%d %d%n"}, {"12\n\n34", "%d %d"},
    {"12 34", "%d%d"}, {"a  b", "a b%n"}, {"ab", "a b%n"}, {" x", " %c"}, {" x", "%c%n"},
    {"", ""}, {"", " "}, {"  ", " %n"},
    // Fields that do not match, and data that ends.
    {"12 word", "%d %d"}, {"abc", "%d"}, {"12abc", "%d%d"}, {"", "%d"}, {"   ", "%d"},
    {"", "%s"}, {"", "%c"}, {"12", "%d %d"}, {"12", "%*d%d"}, {"x", "x%d"}, {"1,2", "%d,%d"},
};

TEST_F(Scanner, AgreesWithTheCLibrary) {
    for (const Case& c : kAgreeing) {
        Slots expected, actual;
        unsigned char(&e)[4][64] = expected.bytes;
        unsigned char(&a)[4][64] = actual.bytes;
        int want = sscanf(c.input, c.format, e[0], e[1], e[2], e[3]);
        UniqueStream s = stream_of(c.input);
        int got = stream_scanf(s.get(), c.format, a[0], a[1], a[2], a[3]);
        EXPECT_EQ(got, want) << '"' << c.input << "\" with \"" << c.format << '"';
        EXPECT_EQ(memcmp(e, a, sizeof e), 0)
            << "stored values differ: \"" << c.input << "\" with \"" << c.format << '"';
    }
}

struct Difference {
    const char* input;
    const char* format;
    int result;
    const char* rest;  // what the stream delivers next
};

// Where Tarvex's scanner is meant to differ: a format character that does not match returns -1
// and stays pending; there is no "u", "e" or "g"; "f" reads no infinity, NaN or hexadecimal form.
const Difference kDiffering[] = {
    {"12x", "%dy", -1, "x"},     {"abc", "x%d", -1, "abc"},   {"5", "%u", 0, "5"},
    {"1.5", "%e", 0, "1.5"},     {"1.5", "%g", 0, "1.5"},     {"inf", "%f", 0, "inf"},
    {"nan", "%f", 0, "nan"},     {"0x1p3", "%f", 1, "x1p3"},  {"1 2 3", "%d %d;", -1, " 3"},
};

TEST_F(Scanner, DiffersOnlyWhereMeantTo) {
    for (const Difference& d : kDiffering) {
        Slots c_library, ours;
        int c_result = sscanf(d.input, d.format, c_library.bytes[0], c_library.bytes[1]);
        UniqueStream s = stream_of(d.input);
        EXPECT_EQ(stream_scanf(s.get(), d.format, ours.bytes[0], ours.bytes[1]), d.result)
            << '"' << d.input << "\" with \"" << d.format << '"';
        bool same = c_result == d.result && memcmp(c_library.bytes, ours.bytes, 128) == 0;
        EXPECT_FALSE(same) << "the C library agrees after all: " << d.format;
        EXPECT_EQ(read_rest(s.get()), d.rest) << d.format;
    }
}

TEST_F(Scanner, MismatchLeavesTheCharacterForTheNextRead) {
    int a = 0, b = 0;
    UniqueStream s = stream_of("12 word");
    EXPECT_EQ(stream_scanf(s.get(), "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(read_char(s.get()), 'w');

    s = stream_of("12");
    EXPECT_EQ(stream_scanf(s.get(), "\"%d", &a), -1);
    EXPECT_EQ(read_char(s.get()), '1');

    // The loaders' retry: a quoted text first, a bare word at the same place second.
    char text[64];
    s = stream_of("  word \"two words\"");
    EXPECT_EQ(stream_scanf(s.get(), " \"%63[^\"]\"", text), -1);
    EXPECT_EQ(stream_scanf(s.get(), "%63s", text), 1);
    EXPECT_STREQ(text, "word");
    EXPECT_EQ(stream_scanf(s.get(), " \"%63[^\"]\"", text), 1);
    EXPECT_STREQ(text, "two words");
}

TEST_F(Scanner, CountOfCharactersLeavesOutThePendingOne) {
    int value = 0, consumed = 0;
    UniqueStream s = stream_of("x 31 y");
    EXPECT_EQ(read_char(s.get()), 'x');
    EXPECT_EQ(peek_char(s.get()), ' ');
    EXPECT_EQ(stream_scanf(s.get(), "%d%n", &value, &consumed), 1);
    EXPECT_EQ(consumed, 3) << "the space pending before the call counts; the one after not";
    EXPECT_EQ(read_rest(s.get()), " y");
}

TEST_F(Scanner, ScanIntAndSkipComments) {
    UniqueStream s = stream_of("# first\n# second\n   42 -17 x");
    skip_comments(s.get());
    EXPECT_EQ(peek_char(s.get()), '4');
    EXPECT_EQ(scan_int(s.get()), 42);
    EXPECT_EQ(scan_int(s.get()), -17);
    EXPECT_EQ(scan_int(s.get()), INT_MIN);
    EXPECT_EQ(read_char(s.get()), 'x');

    // A "#" alone stops the skipping right after it, so the next comment line stays.
    s = stream_of("  #\n# not skipped\n7");
    skip_comments(s.get());
    EXPECT_EQ(read_rest(s.get()), "\n# not skipped\n7");

    s = stream_of("\n# comment at the end");
    skip_comments(s.get());
    EXPECT_EQ(read_char(s.get()), -1);
}

}  // namespace
