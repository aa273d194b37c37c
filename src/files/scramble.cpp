/*
 * Writes and reads the scrambled layout. scramble_data emits the magic, the key and the XORed
 * bytes. descrambler_setup checks the magic and loads the key as the keystream state. descramble
 * then continues that same state across calls, so a file can be read in pieces of any size.
 */
#include "files/scramble.h"
#include "core/bytes.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'T', 'X', 'S', '1'};

inline uint8_t next_mask(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
}

}  // namespace

bool descrambler_setup(Descrambler& descrambler, const uint8_t (&header)[kScrambleHeaderSize]) {
    if (memcmp(header, kMagic, sizeof kMagic) != 0) return false;
    descrambler.state = get_u32(header + 4);
    return true;
}

void descramble(Descrambler& descrambler, uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= next_mask(descrambler.state);
}

std::string scramble_data(const std::string& plain, uint32_t key) {
    std::string out(kMagic, sizeof kMagic);
    // The key goes low byte first, which is the layout's little-endian order; 0x01020304 becomes
    // bytes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out += char(uint8_t(key >> shift));
    uint32_t state = key;
    for (char c : plain) out += char(uint8_t(c) ^ next_mask(state));
    return out;
}
