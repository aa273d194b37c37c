// Picture files as textures see them: the J6/J7 formats, PNG hint text, sequences and links, mip
// chains and the size policy.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

#include "files/file_index.h"
#include "image/image_files.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "image/pnm.h"
#include "image/texture_names.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

Image noise_image(int w, int h, int channels, uint32_t seed) {
    Image image{w, h, channels, std::vector<uint8_t>(size_t(w) * size_t(h) * size_t(channels))};
    // A linear congruential step per byte, keeping its top eight bits; the same seed always yields
    // the same picture.
    for (uint8_t& b : image.pixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return image;
}

TEST(JFormat, RoundTripsByteExact) {
    // Sizes include one-pixel rows and columns and odd sides, for both channel counts.
    for (int channels : {3, 4})
        for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {9, 1}, {13, 11}}) {
            Image image = noise_image(w, h, channels, uint32_t(w * 31 + h + channels));
            std::string file = encode_j(image);
            EXPECT_EQ(file.substr(0, 2), channels == 3 ? "J6" : "J7");
            Image back;
            std::string error;
            size_t used = 0;
            ASSERT_TRUE(decode_j(reinterpret_cast<const uint8_t*>(file.data()), file.size(), channels, back, error, &used));
            // The decoder reports having used the whole file, so nothing trails the pixel data.
            EXPECT_EQ(used, file.size());
            EXPECT_EQ(back.pixels, image.pixels) << w << "x" << h << "x" << channels;
            // Written again, the same bytes.
            EXPECT_EQ(encode_j(back), file);
        }
}

TEST(JFormat, PredictsFromDecodedNeighbours) {
    // One pixel: the stored bytes themselves. Then left, up, and left + up - up-left clamped.
    std::string file = "J6\n# a comment\n2 2\n";
    // Four pixels in row order, three stored bytes each; the arithmetic wraps at 256, so 0xff acts
    // as -1.
    file += std::string("\x0a\x14\x1e" "\x05\x05\x05" "\x01\x02\x03" "\xff\x00\x01", 12);
    Image out;
    std::string error;
    ASSERT_TRUE(decode_j(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 3, out, error));
    // (1,1) is predicted as left + up - up-left = (16, 27, 38) and stored as -1, 0, +1.
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{10, 20, 30, 15, 25, 35, 11, 22, 33, 15, 27, 39}));
    // Read with alpha, a J6 picture is opaque.
    ASSERT_TRUE(decode_j(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 4, out, error));
    EXPECT_EQ(out.pixels[3], 255);
}

TEST(JFormat, BadHeadersAreRefused) {
    // A bare header, an unknown type, zero width, an oversized width, too few pixel bytes for 2 by
    // 2, and a dimension followed directly by a non-space character.
    for (const char* text : {"J7", "J8 1 1 x", "J7 0 1 \x01", "J7 99999 1 ", "J7 2 2 \x01\x02", "J7 1 1x1234"}) {
        Image out;
        std::string error;
        EXPECT_FALSE(decode_j(reinterpret_cast<const uint8_t*>(text), strlen(text), 4, out, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.pixels.empty());
    }
}

TEST(Pnm, AnyMaximumIsScaledTo255) {
    struct Case {
        std::string text;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"P3\n1 1\n1\n1 0 1\n", {255, 0, 255}},
        {"P3 2 1 1000 1000 500 0 250 999 1\n", {255, 127, 0, 63, 254, 0}},
        {"P6 1 1 127\n" + std::string("\x7f\x40\x00", 3), {255, 128, 0}},
        {"P6 1 1 65535\n" + std::string("\xff\xff\x80\x00\x00\x01", 6), {255, 127, 0}},
        {"P2 2 1 3 3 1\n", {255, 85}},
    };
    // Each result matches v * 255 / max truncated, e.g. 500 of 1000 gives 127, 64 of 127 gives
    // 128, and a two-byte 0x8000 of 65535 gives 127.
    for (const Case& c : cases) {
        Image image;
        std::string error;
        ASSERT_TRUE(decode_pnm(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), image, error)) << c.text;
        EXPECT_EQ(image.pixels, c.pixels) << c.text;
    }
}

// A tEXt chunk with its length and check sum.
std::string text_chunk(const std::string& keyword, const std::string& text) {
    std::string body = "tEXt" + keyword + '\0' + text;
    // The length counts only keyword, separator and text, not the four type letters, while the CRC
    // covers type and data, as PNG requires; both are written big-endian.
    uint32_t length = uint32_t(body.size() - 4);
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    std::string chunk;
    for (int shift : {24, 16, 8, 0}) chunk += char(length >> shift);
    chunk += body;
    for (int shift : {24, 16, 8, 0}) chunk += char(crc >> shift);
    return chunk;
}

TEST(PngText, ChunksBeforeAndAfterThePixelsAreCollected) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(encode_png_8bit(noise_image(3, 2, 3, 1), png));
    std::string bytes(png.begin(), png.end());
    // The final 12 bytes are the IEND chunk; offset 33 is the end of the 8-byte signature plus the
    // 25-byte IHDR chunk.
    bytes.insert(bytes.size() - 12, text_chunk("Comment", "[mip_max_alpha]"));  // before IEND
    bytes.insert(33, text_chunk("Comment", "[compress]"));                      // after IHDR
    Image out;
    std::string text, error;
    ASSERT_TRUE(decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, text, error)) << error;
    // Texts come in file order, each followed by a line feed.
    EXPECT_EQ(text, "[compress]\n[mip_max_alpha]\n");
    EXPECT_EQ(out.channels, 3);
}

TEST(MipChains, AlphaWeightsColourAndMaximumAlphaIsKept) {
    // One red opaque texel and three transparent green ones: the colour stays red.
    Image base{2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0}};
    MipChain mean = make_mip_chain(base, MipAlpha::Mean);
    // Level 0 has 16 bytes and level 1 a single RGBA texel, 20 in all.
    ASSERT_EQ(mean.pixels.size(), 20u);
    // The mean alpha is (255 + 0 + 0 + 0) / 4 = 63, while colour is weighted by alpha, so only the
    // opaque red texel counts.
    EXPECT_EQ(std::vector<uint8_t>(mean.pixels.begin() + 16, mean.pixels.end()), (std::vector<uint8_t>{255, 0, 0, 63}));
    MipChain max = make_mip_chain(base, MipAlpha::Maximum);
    // Maximum mode keeps the largest alpha of the four, 255.
    EXPECT_EQ(max.pixels[19], 255);
    // All transparent or all opaque: the plain mean.
    Image clear{2, 1, 4, {100, 0, 0, 0, 200, 0, 0, 0}};
    // Byte 8 is the red of the single level-1 texel: (100 + 200) / 2.
    EXPECT_EQ(make_mip_chain(clear, MipAlpha::Mean).pixels[8], 150);
    // RGB and one-texel-wide levels: truncated means of pairs.
    Image column{1, 4, 3, {0, 0, 0, 3, 3, 3, 10, 10, 10, 20, 20, 20}};
    MipChain chain = make_mip_chain(column, MipAlpha::Mean);
    // Level 1 is (0 + 3) / 2 = 1 and (10 + 20) / 2 = 15; level 2 is (1 + 15) / 2 = 8.
    EXPECT_EQ(std::vector<uint8_t>(chain.pixels.begin() + 12, chain.pixels.end()),
              (std::vector<uint8_t>{1, 1, 1, 15, 15, 15, 8, 8, 8}));
}

TEST(MipChains, CustomLayoutIsExtracted) {
    // 8 wide, 12 high: base 8x8, level 1 4x4 at (0,8), level 2 2x2 right of it at (4,8),
    // level 3 1x1 below that at (4,10).
    Image image{8, 12, 3, std::vector<uint8_t>(8 * 12 * 3, 0)};
    auto paint = [&](int x0, int y0, int w, int h, uint8_t v) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int k = 0; k < 3; ++k) image.pixels[(size_t(y) * 8 + size_t(x)) * 3 + size_t(k)] = v;
    };
    paint(0, 0, 8, 8, 10);
    paint(0, 8, 4, 4, 20);
    paint(4, 8, 2, 2, 30);
    paint(4, 10, 1, 1, 40);
    MipChain chain;
    ASSERT_TRUE(extract_custom_mips(image, chain));
    EXPECT_EQ(chain.width, 8);
    EXPECT_EQ(chain.height, 8);
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(chain.pixels[mip_level_offset(chain, level)], 10 * (level + 1)) << level;
    image.height = 10;
    image.pixels.resize(8 * 10 * 3);
    // Ten rows leave no room for the four-row level below the base, so extraction fails.
    EXPECT_FALSE(extract_custom_mips(image, chain));
}

MipChain chain_of(int w, int h, int channels, uint32_t seed) {
    return make_mip_chain(noise_image(w, h, channels, seed), MipAlpha::Mean);
}

TEST(SizePolicy, PowersOfTwoReductionAndRedundantLevels) {
    // 3x5 becomes 2x4 by nearest sampling.
    Image odd = noise_image(3, 5, 3, 4);
    MipChain chain = make_mip_chain(odd, MipAlpha::Mean);
    // Each side drops to the power of two at or below it, 3 to 2 and 5 to 4, and true reports that
    // the chain changed.
    EXPECT_TRUE(make_power_of_two(chain, MipAlpha::Mean));
    EXPECT_EQ(chain.width, 2);
    EXPECT_EQ(chain.height, 4);
    EXPECT_EQ(chain.pixels.size(), mip_chain_bytes(2, 4, 3));
    // Texel (1, 3) comes from (1, 3 * 5 / 4 = 3).
    EXPECT_EQ(chain.pixels[(3 * 2 + 1) * 3], odd.pixels[(3 * 3 + 1) * 3]);
    // A chain already in powers of two is left alone and reports false.
    EXPECT_FALSE(make_power_of_two(chain, MipAlpha::Mean));

    // Reduction 4 on 1024x1024 stops at 128: only while both sides are above 128.
    chain = chain_of(1024, 1024, 3, 9);
    // Going from 1024 to 512, 256 and then 128 drops three levels.
    EXPECT_EQ(drop_detail_levels(chain, 4), 3);
    EXPECT_EQ(chain.width, 128);
    EXPECT_EQ(chain.pixels.size(), mip_chain_bytes(128, 128, 3));
    MipChain wide = chain_of(512, 64, 3, 2);
    // 64 is not above 128, so nothing is dropped.
    EXPECT_EQ(drop_detail_levels(wide, 2), 0);

    // A 2x upscale of a smooth picture (a gradient) loses its top level; noise keeps it.
    Image big{64, 64, 3, std::vector<uint8_t>(64 * 64 * 3)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 3; ++k) big.pixels[(size_t(y) * 64 + size_t(x)) * 3 + size_t(k)] = uint8_t(x / 2 + y / 2 + k);
    MipChain upscale = make_mip_chain(big, MipAlpha::Mean);
    EXPECT_GE(drop_redundant_levels(upscale), 1);
    EXPECT_LE(upscale.width, 32);
    MipChain noisy = chain_of(64, 64, 3, 11);
    EXPECT_EQ(drop_redundant_levels(noisy), 0);
    MipChain tiny = chain_of(16, 16, 3, 1);
    std::fill(tiny.pixels.begin(), tiny.pixels.end(), 7);
    EXPECT_EQ(drop_redundant_levels(tiny), 0);  // never below a side of 16

    // Sequences: cut to at most 65536 texels.
    MipChain frame = chain_of(512, 512, 4, 3);
    // 512 by 512 is 262144 texels; one dropped level gives 256 by 256, exactly 65536.
    EXPECT_EQ(reduce_to_texels(frame, 65536), 1);
    EXPECT_EQ(frame.width, 256);
}

TEST(BorderColour, MostFrequentEdgeBin) {
    // A 4x4 picture: the edge is mostly (255, 0, 36) -> bins (7, 0, 0); the centre differs.
    Image image{4, 4, 3, {}};
    for (int i = 0; i < 16; ++i) {
        // The 12 edge texels of the 4 by 4 grid; the corner at index 0 is then made blue, leaving
        // 11 of the dominant colour.
        bool edge = i / 4 == 0 || i / 4 == 3 || i % 4 == 0 || i % 4 == 3;
        std::vector<uint8_t> c = edge ? std::vector<uint8_t>{255, 0, 36} : std::vector<uint8_t>{0, 255, 0};
        if (i == 0) c = {0, 0, 255};
        image.pixels.insert(image.pixels.end(), c.begin(), c.end());
    }
    BorderColour border = border_colour(make_mip_chain(image, MipAlpha::Mean));
    EXPECT_FLOAT_EQ(border.rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(border.rgba[1], 0.0f);
    EXPECT_FLOAT_EQ(border.rgba[2], 0.0f);  // 36 * 7 / 255 = 0
    EXPECT_FLOAT_EQ(border.rgba[3], 0.0f);
    Image rgba = noise_image(4, 4, 4, 1);
    BorderColour clear = border_colour(make_mip_chain(rgba, MipAlpha::Mean));
    for (float c : clear.rgba) EXPECT_EQ(c, 0.0f);
}

// Files through the data names: a temporary data root.
class PictureFiles : public ::testing::Test {
protected:
    // Both data roots point into the temporary directory, and the file index is dropped so it is
    // built again for them; the Tarvex folder under XDG_DATA_HOME is created as well.
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("QX_HOME", (dir / "data").c_str(), 1);
        free_file_index();
        make_parent_directories(dir / "xdg/Tarvex/");
        make_parent_directories(dir / "data/");
    }
    void TearDown() override {
        free_file_index();
        unsetenv("XDG_DATA_HOME");
        unsetenv("QX_HOME");
    }
    void put(const std::string& name, const std::string& bytes) {
        make_parent_directories(dir / ("data/" + name));
        write_text_file(dir / ("data/" + name), bytes);
        // The index is dropped after each write so the next lookup finds the new file.
        free_file_index();
    }
    static std::string png_of(const Image& image) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(encode_png_8bit(image, out));
        return {out.begin(), out.end()};
    }
    TempDir dir;
};

TEST_F(PictureFiles, PngTextAndInfoAskForMaximumAlpha) {
    Image base{2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0}};
    put("flag.png", png_of(base));
    ImageFile file;
    std::string error;
    ASSERT_TRUE(read_still_image("@flag.png", file, error)) << error;
    // Byte 19 is the level-1 alpha: 63, the mean, when no hint is given.
    EXPECT_EQ(file.chain.pixels[19], 63);
    put("flag.png.info", "[mip_max_alpha]\n[numberbackground: 1 2 3]\n");
    ASSERT_TRUE(read_still_image("@flag.png", file, error));
    EXPECT_NE(file.text.find("[numberbackground:"), std::string::npos);
    // The .info file's text reaches file.text, and [mip_max_alpha] switches to the maximum, 255.
    EXPECT_EQ(file.chain.pixels[19], 255);
    // A bad custom height warns and keeps the picture as it is.
    put("flag.png.info", "[mip_custom]");
    ASSERT_TRUE(read_still_image("@flag.png", file, error));
    EXPECT_EQ(file.chain.height, 2);
}

TEST_F(PictureFiles, SequencesWithInlineAndNamedPictures) {
    Image a = noise_image(4, 4, 4, 1), b = noise_image(4, 4, 4, 2);
    put("b.png", png_of(b));
    // Header: 3 frames, 2 images, 5 ticks per frame and looping; then the frame list 0 1 0, an
    // inline J picture, and a PNG line naming @b.png with spaces around it.
    std::string seq = "ANIM1 3 2 5 1\n0 1 0\n" + encode_j(a) + "\nPNG  @b.png  \n";
    AnimationFile anim;
    std::string error;
    ASSERT_TRUE(decode_animation(bytes_of(seq), anim, error)) << error;
    EXPECT_EQ(anim.frames, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(anim.ticks_per_frame, 5);
    EXPECT_TRUE(anim.loop);
    ASSERT_EQ(anim.images.size(), 2u);
    EXPECT_EQ(mip_base(anim.images[0]).pixels, a.pixels);
    EXPECT_EQ(mip_base(anim.images[1]).pixels, b.pixels);

    struct Case {
        std::string text, error;
    } bad[] = {
        {"ANIM1 1 1 5", "EOF while reading .seq"},
        {"ANIM1 1 1 0 0 0 " + encode_j(a), "Bad .seq header"},  // no ticks per frame
        {"ANIM1 1 1 5 0 1 " + encode_j(a), "Bad .seq frame index"},
        {"ANIM1 1 1 5 0 0 GIF x", "Error reading .seq frame 0"},
        {"ANIM1 1 1 5 0 0 PNG @missing.png", "Can't read @missing.png"},
        {"ANIM1 1 1 5 0 0 PNG ../escape.png", "Can't read ../escape.png"},
        {"ANIM1 1 2 5 0 0 " + encode_j(a) + encode_j(noise_image(2, 4, 4, 1)), "Width/height mismatch reading .seq"},
        {"ANIM1 1 2 5 0 0 " + encode_j(a) + "PNG @c.png", "Depth mismatch reading .seq"},
        {"ANIM1 99999 1 5 0", "Bad .seq header"},
    };
    // c.png is RGB while the inline J picture has alpha, which gives the depth mismatch case; it
    // is written before the loop so that case can read it.
    put("c.png", png_of(noise_image(4, 4, 3, 1)));
    for (const Case& c : bad) {
        error.clear();
        EXPECT_FALSE(decode_animation(bytes_of(c.text), anim, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(PictureFiles, LinksKindsAndVariants) {
    std::string target;
    // Spaces around the target are dropped; an empty target is refused.
    EXPECT_TRUE(decode_link(bytes_of("LINK   @real.png \n"), target));
    EXPECT_EQ(target, "@real.png");
    EXPECT_FALSE(decode_link(bytes_of("LINK   \n"), target));
    // Leading spaces before "P3" still give Ppm, while "P5 1" and "J7x" count as Other.
    EXPECT_EQ(image_file_kind(reinterpret_cast<const uint8_t*>("  P3 1"), 6), ImageFileKind::Ppm);
    EXPECT_EQ(image_file_kind(reinterpret_cast<const uint8_t*>("P5 1"), 4), ImageFileKind::Other);
    EXPECT_EQ(image_file_kind(reinterpret_cast<const uint8_t*>("J7x"), 3), ImageFileKind::Other);

    // The suffix goes before the extension, in .seq, .png, .ppm order, and before a -repeat part
    // of the name.
    EXPECT_EQ(companion_names("@bikes/frame.png", "_norm"),
              (std::vector<std::string>{"@bikes/frame_norm.seq", "@bikes/frame_norm.png", "@bikes/frame_norm.ppm"}));
    EXPECT_EQ(companion_names("@grass-repeat.png", "_spec")[1], "@grass_spec-repeat.png");

    for (const char* name : {"riders/rider_red.png", "riders/rider_blue.png.scram", "riders/rider_red_norm.png",
                             "riders/other.png", "riders/rider_x.ppm"})
        put(name, "x");
    // Only the PNG files named rider_ plus a variant are listed, the .scram one under its plain
    // name; the _norm companion, the .ppm file and other.png are not. "default" with an empty data
    // name comes first, then the variants in alphabetical order.
    TextureVariants variants = list_texture_variants("rider_");
    EXPECT_EQ(variants.display, (std::vector<std::string>{"default", "blue", "red"}));
    EXPECT_EQ(variants.data, (std::vector<std::string>{"", "@riders/rider_blue.png", "@riders/rider_red.png"}));
}

}  // namespace
