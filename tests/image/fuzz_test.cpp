// Every picture reader on damaged input: truncated files, flipped bits and noise. Readers refuse
// or accept without a crash or an out-of-range access (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>

#include "image/image_files.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "image/pnm.h"

namespace {

// Offers the same bytes to each reader in turn; whenever one accepts them its output sizes must
// agree with its own header values, while decode_png_grey16 and decode_link are run only to see
// that they survive.
void read_all_ways(const std::vector<uint8_t>& bytes) {
    Image image;
    std::string error, text;
    GreyImage16 grey;
    if (decode_j(bytes.data(), bytes.size(), 4, image, error)) {
        EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * 4);
    }
    if (decode_pnm(bytes.data(), bytes.size(), image, error)) {
        EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * size_t(image.channels));
    }
    if (decode_png(bytes.data(), bytes.size(), image, text, error)) {
        EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * size_t(image.channels));
    }
    decode_png_grey16(bytes.data(), bytes.size(), grey);
    AnimationFile anim;
    if (decode_animation(bytes, anim, error)) {
        // Every frame entry must index an existing image.
        for (int f : anim.frames) EXPECT_LT(size_t(f), anim.images.size());
    }
    ImageFile file;
    if (decode_still_image("fuzz", bytes, file, error)) {
        // A still image's chain must hold exactly the bytes a full mip chain of its size needs.
        EXPECT_EQ(file.chain.pixels.size(), mip_chain_bytes(file.chain.width, file.chain.height, file.chain.channels));
    }
    std::string target;
    decode_link(bytes, target);
}

// One seed per format: J with and without alpha, binary and text PNM (the text one with a maximum
// of 1000), an 8-bit PNG, a sequence with one inline J frame, and a link.
TEST(ImageFuzz, DamagedFilesOfEveryFormat) {
    Image picture{6, 5, 4, {}};
    for (int i = 0; i < 6 * 5 * 4; ++i) picture.pixels.push_back(uint8_t(i * 37));
    Image rgb{6, 5, 3, std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 90)};
    std::vector<std::string> seeds;
    seeds.push_back(encode_j(picture));
    seeds.push_back(encode_j(rgb));
    seeds.push_back(encode_pnm(rgb));
    seeds.push_back("P3 2 2 1000\n1 2 3 4 5 6 7 8 9 10 11 12\n");
    std::vector<uint8_t> png;
    ASSERT_TRUE(encode_png_8bit(picture, png));
    seeds.emplace_back(png.begin(), png.end());
    seeds.push_back("ANIM1 2 1 3 1\n0 0\n" + encode_j(picture));
    seeds.push_back("LINK @other.png");

    // A fixed seed makes every run damage the seeds in the same way.
    std::mt19937 random(20);
    for (const std::string& seed : seeds) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<uint8_t> bytes(seed.begin(), seed.end());
            // Trials rotate among three damages: truncation to anywhere from 0 to the full size,
            // one to four single-bit flips, and up to 299 bytes mixing random values with bytes
            // taken from the seed.
            switch (trial % 3) {
            case 0:
                bytes.resize(random() % (bytes.size() + 1));
                break;
            case 1:
                for (int k = 0; k < 1 + int(random() % 4); ++k) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
                bytes.assign(random() % 300, 0);
                for (uint8_t& b : bytes) b = random() % 2 ? uint8_t(random()) : uint8_t(seed[random() % seed.size()]);
            }
            read_all_ways(bytes);
        }
    }
}

}  // namespace
