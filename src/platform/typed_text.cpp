#include "platform/typed_text.h"

#include <cstdint>

namespace {

// The length of the sequence a lead byte starts, and the payload bits it carries; 0 for a byte
// that cannot start one.
int sequence_length(uint8_t lead, uint32_t* bits) {
    if (lead < 0x80) return *bits = lead, 1;
    if ((lead & 0xE0) == 0xC0) return *bits = lead & 0x1F, 2;
    if ((lead & 0xF0) == 0xE0) return *bits = lead & 0x0F, 3;
    if ((lead & 0xF8) == 0xF0) return *bits = lead & 0x07, 4;
    return 0;
}

bool is_typed_character(uint32_t code) { return (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF); }

}  // namespace

int decode_typed_text(const char* utf8, size_t length, int* codes, int capacity) {
    static constexpr uint32_t kSmallestOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    int count = 0;
    size_t i = 0;
    while (i < length && utf8[i] != '\0' && count < capacity) {
        uint32_t code = 0;
        int n = sequence_length(static_cast<uint8_t>(utf8[i]), &code);
        if (n == 0) {
            ++i;
            continue;
        }
        int k = 1;
        for (; k < n && i + size_t(k) < length; ++k) {
            auto b = static_cast<uint8_t>(utf8[i + size_t(k)]);
            if ((b & 0xC0) != 0x80) break;
            code = (code << 6) | (b & 0x3F);
        }
        if (k < n) {
            // Truncated: skip the lead byte only, so a following character survives.
            ++i;
            continue;
        }
        i += size_t(n);
        bool valid = code >= kSmallestOfLength[n] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid && is_typed_character(code)) codes[count++] = int(code);
    }
    return count;
}
