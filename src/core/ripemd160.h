#pragma once
// RIPEMD-160, the 160-bit digest behind the data marker, the fixed-file check, track digests and
// the network login. Incremental: feed any number of pieces, then finish.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Digest160 = std::array<uint8_t, 20>;

struct Ripemd160 {
    uint32_t h[5];
    uint64_t length;  // bytes fed so far
    uint8_t block[64];
    size_t block_used;
};

void ripemd160_init(Ripemd160& ctx);
void ripemd160_update(Ripemd160& ctx, const void* data, size_t size);
Digest160 ripemd160_final(Ripemd160& ctx);

Digest160 ripemd160(const void* data, size_t size);
// 40 lower-case hexadecimal digits.
std::string digest_hex(const Digest160& digest);
