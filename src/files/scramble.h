#pragma once
// Scrambled data files (".scram"). This is obfuscation, not security: it keeps casual readers from
// browsing or editing the files, and anyone holding this code can read and write them.
//
// Layout: the four bytes "TXS1", a 32-bit little-endian key, then the data, every byte XORed with
// the next byte of a keystream. The keystream starts from the key; for each byte the state
// advances as state = state * 1664525 + 1013904223 and the byte's mask is the state's top byte.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kScrambleHeaderSize = 8;

struct Descrambler {
    uint32_t state = 0;
};

// Checks the header and starts the keystream; false when the header is not ours.
bool descrambler_setup(Descrambler& descrambler, const uint8_t (&header)[kScrambleHeaderSize]);

// Descrambles `size` bytes in place, continuing the keystream.
void descramble(Descrambler& descrambler, uint8_t* data, size_t size);

// The scrambled form of `plain` (header included). The key only varies the output; pass a fixed
// key where files must come out byte-identical on every run.
std::string scramble_data(const std::string& plain, uint32_t key);
