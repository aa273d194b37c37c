/*
 * Checks the RIPEMD-160 digest against the published test vectors. Each vector is hashed in one
 * call and also fed through the incremental init, update and final calls in pieces of several
 * sizes, and every way must give the same digest.
 */
#include "core/ripemd160.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct Vector {
    std::string message;
    const char* digest;
};

// The test vectors published with the algorithm.
const Vector kVectors[] = {
    {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

TEST(Ripemd160, PublishedVectors) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(digest_hex(ripemd160(v.message.data(), v.message.size())), v.digest)
            << "message of " << v.message.size() << " bytes";
    }
}

TEST(Ripemd160, PiecesOfAnySizeGiveTheSameDigest) {
    for (const Vector& v : kVectors) {
        // Pieces of 55, 56, 63, 64 and 65 bytes land where a 64-byte block fills and where the
        // padding can no longer fit its 8-byte length in the same block. Pieces of 1 and 3 bytes
        // split every block unevenly.
        for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000}) {
            Ripemd160 ctx;
            ripemd160_init(ctx);
            for (size_t at = 0; at < v.message.size(); at += piece) {
                // The last piece is cut to what remains. The empty message gets no update call at
                // all.
                size_t n = std::min(piece, v.message.size() - at);
                ripemd160_update(ctx, v.message.data() + at, n);
            }
            EXPECT_EQ(digest_hex(ripemd160_final(ctx)), v.digest)
                << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
