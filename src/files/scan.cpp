// The text scanner. It reads through the stream's single character of push-back: every character
// is peeked first and taken only when it belongs to the field, so a character that ends a field or
// fails to match stays pending for the next read.
#include <climits>
#include <cstdlib>
#include <string>

#include "files/stream.h"

namespace {

// A field without a width is limited to this many characters.
constexpr long kDefaultWidth = 1000000;

enum class Size { Default, Short, Long, LongLong };

// How a conversion ended: it matched, the input did not fit, or there was no input at all.
enum class Field { Matched, Mismatch, DataEnded };

struct Scan {
    Stream* stream;
    long consumed = 0;  // characters taken since the call began, for "%n"
    va_list args;
};

int peek(Scan& scan) { return peek_char(scan.stream); }

void take(Scan& scan) {
    read_char(scan.stream);
    ++scan.consumed;
}

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_space(Scan& scan) {
    while (is_space(peek(scan))) take(scan);
}

int digit_value(int c, int base) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'z' ? c - 'a' + 10
            : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                   : 99;
    return d < base ? d : -1;
}

// An optionally signed integer. Base 0 takes it from the prefix ("0x" hexadecimal, "0" octal);
// base 16 also accepts a "0x" prefix. Too many digits wrap around, as in two's complement.
Field scan_integer(Scan& scan, int base, long width, uint64_t& value) {
    skip_space(scan);
    int c = peek(scan);
    if (c < 0) return Field::DataEnded;
    bool negative = false;
    bool digits = false;
    uint64_t magnitude = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        take(scan);
        if (--width == 0) return Field::Mismatch;
        c = peek(scan);
    }
    if ((base == 0 || base == 16) && c == '0') {
        take(scan);
        digits = true;
        if (--width > 0 && ((c = peek(scan)) == 'x' || c == 'X')) {
            take(scan);
            --width;
            base = 16;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    for (; width > 0; --width) {
        int d = digit_value(peek(scan), base);
        if (d < 0) break;
        take(scan);
        magnitude = magnitude * uint64_t(base) + uint64_t(d);
        digits = true;
    }
    if (!digits) return Field::Mismatch;
    value = negative ? 0 - magnitude : magnitude;
    return Field::Matched;
}

// A decimal number: sign, digits, "." and digits, and an "e" exponent; at least one digit before
// the exponent. The text is converted by the C library so values round exactly as strtod's do.
Field scan_float(Scan& scan, long width, std::string& text) {
    skip_space(scan);
    int c = peek(scan);
    if (c < 0) return Field::DataEnded;
    auto accept = [&](bool ok) {
        if (!ok || width <= 0) return false;
        text += char(c);
        take(scan);
        --width;
        c = peek(scan);
        return true;
    };
    auto is_digit = [&] { return c >= '0' && c <= '9'; };
    bool digits = false;
    accept(c == '+' || c == '-');
    while (accept(is_digit())) digits = true;
    if (accept(c == '.'))
        while (accept(is_digit())) digits = true;
    if (!digits) return Field::Mismatch;
    if (accept(c == 'e' || c == 'E')) {
        accept(c == '+' || c == '-');
        while (accept(is_digit())) {
        }
    }
    return Field::Matched;
}

// Parses the set of a "%[" conversion starting after the "["; returns the format after the
// closing "]", or null when the set is not closed.
const char* parse_set(const char* f, bool (&in_set)[256]) {
    bool negate = *f == '^';
    if (negate) ++f;
    bool member[256] = {};
    const char* start = f;
    for (; *f && (*f != ']' || f == start); ++f) {
        unsigned char c = static_cast<unsigned char>(*f);
        unsigned char lo = static_cast<unsigned char>(f[-1]);
        unsigned char hi = static_cast<unsigned char>(f[1]);
        // "a-z" is a range; a "-" first, last or between a reversed pair is itself a member.
        if (c == '-' && f != start && f[1] && f[1] != ']' && lo <= hi) {
            for (int m = lo; m <= hi; ++m) member[m] = true;
            ++f;
        } else {
            member[c] = true;
        }
    }
    if (*f != ']') return nullptr;
    for (int i = 0; i < 256; ++i) in_set[i] = member[i] != negate;
    return f + 1;
}

void store_integer(Scan& scan, Size size, uint64_t value) {
    switch (size) {
        case Size::Short: *va_arg(scan.args, short*) = static_cast<short>(value); break;
        case Size::Long: *va_arg(scan.args, long*) = static_cast<long>(value); break;
        case Size::LongLong: *va_arg(scan.args, long long*) = static_cast<long long>(value); break;
        case Size::Default: *va_arg(scan.args, int*) = static_cast<int>(value); break;
    }
}

void store_float(Scan& scan, Size size, const std::string& text) {
    switch (size) {
        case Size::Long: *va_arg(scan.args, double*) = strtod(text.c_str(), nullptr); break;
        case Size::LongLong:
            *va_arg(scan.args, long double*) = strtold(text.c_str(), nullptr);
            break;
        case Size::Default:
        case Size::Short: *va_arg(scan.args, float*) = strtof(text.c_str(), nullptr); break;
    }
}

int run(Scan& scan, const char* f) {
    int stored = 0;
    auto data_ended = [&] { return stored == 0 ? -1 : stored; };
    while (*f) {
        int fc = static_cast<unsigned char>(*f);
        if (is_space(fc)) {
            while (is_space(static_cast<unsigned char>(*f))) ++f;
            skip_space(scan);
            continue;
        }
        if (fc == '%' && f[1] == '%') {
            ++f;  // "%%" matches a "%" like any other format character
        } else if (fc == '%') {
            ++f;
            bool suppress = *f == '*';
            if (suppress) ++f;
            long width = 0;
            for (; *f >= '0' && *f <= '9'; ++f)
                if (width < kDefaultWidth) width = width * 10 + (*f - '0');
            Size size = Size::Default;
            if (*f == 'h') {
                size = Size::Short;
                ++f;
            } else if (*f == 'l') {
                size = f[1] == 'l' ? Size::LongLong : Size::Long;
                f += f[1] == 'l' ? 2 : 1;
            } else if (*f == 'L' || *f == 'q') {
                size = Size::LongLong;
                ++f;
            }
            char conversion = *f;
            if (conversion == '\0') return stored;
            ++f;
            bool has_width = width > 0;
            if (!has_width) width = conversion == 'c' ? 1 : kDefaultWidth;

            Field field = Field::Matched;
            switch (conversion) {
                case 'd':
                case 'i':
                case 'o':
                case 'x':
                case 'X': {
                    int base = conversion == 'd' ? 10 : conversion == 'i' ? 0
                               : conversion == 'o' ? 8 : 16;
                    uint64_t value = 0;
                    field = scan_integer(scan, base, width, value);
                    if (field == Field::Matched && !suppress) store_integer(scan, size, value);
                    break;
                }
                case 'f': {
                    std::string text;
                    field = scan_float(scan, width, text);
                    if (field == Field::Matched && !suppress) store_float(scan, size, text);
                    break;
                }
                case 's':
                case 'c':
                case '[': {
                    bool in_set[256];
                    if (conversion == '[') {
                        f = parse_set(f, in_set);
                        if (!f) return stored;
                    } else {
                        if (conversion == 's') skip_space(scan);
                        for (int i = 0; i < 256; ++i) in_set[i] = conversion == 'c' || !is_space(i);
                    }
                    char* out = suppress ? nullptr : va_arg(scan.args, char*);
                    long count = 0;
                    int c = peek(scan);
                    if (c < 0) return data_ended();
                    for (; count < width && c >= 0 && in_set[c]; c = peek(scan), ++count) {
                        take(scan);
                        if (out) out[count] = char(c);
                    }
                    if (count == 0) return stored;
                    if (out && conversion != 'c') out[count] = '\0';
                    break;
                }
                case 'n':
                    if (!suppress) store_integer(scan, size, uint64_t(scan.consumed));
                    continue;  // "%n" is not a value
                default:
                    return stored;  // no such conversion
            }
            if (field == Field::DataEnded) return data_ended();
            if (field == Field::Mismatch) return stored;
            if (!suppress) ++stored;
            continue;
        }
        // A format character that must equal the next input character.
        if (peek(scan) != static_cast<unsigned char>(*f)) return -1;
        take(scan);
        ++f;
    }
    return stored;
}

}  // namespace

int stream_vscanf(Stream* stream, const char* format, va_list args) {
    Scan scan{stream, 0, {}};
    va_copy(scan.args, args);
    int result = run(scan, format);
    va_end(scan.args);
    return result;
}

int stream_scanf(Stream* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = stream_vscanf(stream, format, args);
    va_end(args);
    return result;
}

int scan_int(Stream* stream) {
    int value;
    return stream_scanf(stream, "%d", &value) == 1 ? value : INT_MIN;
}

void skip_comments(Stream* stream) {
    for (;;) {
        int consumed = 0;
        stream_scanf(stream, " #%*[^\n]%n", &consumed);
        if (consumed <= 0) return;
    }
}
