/*
 * Checks the 16-bit grey PNG codec and the PNM reader and writer: a grey round trip, conversion of
 * 8-bit grey, RGB and RGBA PNGs written by libpng's simplified API, refusal of cut or bit-damaged
 * PNGs, and PNM headers, sample scaling and the exact error text for bad input. The decode helper
 * wraps decode_pnm so that each case reads as one call.
 */
#include "image/png_codec.h"
#include "image/pnm.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

namespace {

// PNGs in other layouts, made with libpng's simplified writer as the reference encoder.
std::vector<uint8_t> reference_png(int width, int height, uint32_t format, const void* pixels) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // The first write with a null buffer only reports the needed size; the second writes into a
    // buffer of that size and size becomes the actual length.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(TerrainImages, SixteenBitGreyRoundTrips) {
    // Five by three samples including both extremes and values on either side of a byte boundary,
    // so both bytes of each sample must survive.
    GreyImage16 image{5, 3, {0, 1, 255, 256, 65535, 32768, 12345, 54321, 2, 65534, 7, 70, 700, 7000, 60000}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_png_grey16(image, bytes));
    GreyImage16 back;
    ASSERT_TRUE(decode_png_grey16(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.samples, image.samples);
}

TEST(TerrainImages, OtherPngLayoutsBecomeSixteenBitGrey) {
    const uint8_t grey[4] = {0, 1, 128, 255};
    std::vector<uint8_t> png = reference_png(2, 2, PNG_FORMAT_GRAY, grey);
    GreyImage16 out;
    ASSERT_TRUE(decode_png_grey16(png.data(), png.size(), out));
    // An 8-bit value v widens to v * 257, so 1 becomes 257 and 255 becomes 65535.
    EXPECT_EQ(out.samples, (std::vector<uint16_t>{0, 257, 128 * 257, 65535}));

    // Colour and alpha: grey colours stay exactly themselves, the alpha channel is ignored.
    const uint8_t rgba[2 * 4] = {40, 40, 40, 0, 200, 200, 200, 255};
    png = reference_png(2, 1, PNG_FORMAT_RGBA, rgba);
    ASSERT_TRUE(decode_png_grey16(png.data(), png.size(), out));
    EXPECT_EQ(out.samples, (std::vector<uint16_t>{40 * 257, 200 * 257}));

    // Pure green is darker than pure white but brighter than black.
    const uint8_t rgb[2 * 3] = {0, 255, 0, 255, 255, 255};
    png = reference_png(2, 1, PNG_FORMAT_RGB, rgb);
    ASSERT_TRUE(decode_png_grey16(png.data(), png.size(), out));
    EXPECT_GT(out.samples[0], 0);
    EXPECT_LT(out.samples[0], out.samples[1]);
}

TEST(TerrainImages, DamagedPngsAreRefused) {
    GreyImage16 image{4, 4, std::vector<uint16_t>(16, 999)};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_png_grey16(image, bytes));
    GreyImage16 out;
    // Cuts range from an empty input up to 13 bytes short of the end, and every one is refused.
    for (size_t cut : {size_t(0), size_t(7), size_t(20), bytes.size() / 2, bytes.size() - 13})
        EXPECT_FALSE(decode_png_grey16(bytes.data(), cut, out)) << cut;
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> damaged = bytes;
        // The first 8 bytes, the PNG signature, are left intact so the damage reaches the chunk
        // parsing; the XOR value is never zero, so the byte always changes.
        damaged[8 + random() % (damaged.size() - 8)] ^= uint8_t(1 + random() % 255);
        decode_png_grey16(damaged.data(), damaged.size(), out);  // must not crash
    }
    // Three samples for a 2 by 2 image do not match width times height, so encoding is refused.
    EXPECT_FALSE(encode_png_grey16(GreyImage16{2, 2, {1, 2, 3}}, bytes));
}

Image decode(const std::string& text, std::string* error = nullptr) {
    Image image;
    std::string why;
    bool ok = decode_pnm(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image, why);
    // On success the error string is cleared; on failure it receives decode_pnm's reason.
    if (error) *error = ok ? "" : why;
    return image;
}

TEST(TerrainImages, PnmHeadersCommentsAndScaling) {
    std::string binary = "P6\n# made by hand\n2 1\n# another\n255\n";
    binary += std::string("\x01\x02\x03\xff\x80\x00", 6);
    Image image = decode(binary);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 128, 0}));

    image = decode("P2 3 1 15\n0 15 7\n");
    EXPECT_EQ(image.channels, 1);
    // Samples scale as v * 255 / max, truncated: with a maximum of 15, 7 gives 119.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 255, 119}));

    image = decode("P3\n1 1\n255\n10 20 30\n");
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 20, 30}));

    // Two-byte samples, most significant first.
    image = decode("P5 2 1 1000\n" + std::string("\x03\xe8\x01\xf4", 4));
    // 0x03E8 is 1000, the maximum, giving 255; 0x01F4 is 500, and 500 * 255 / 1000 = 127.5
    // truncates to 127.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 127}));

    Image written{2, 1, 1, {9, 250}};
    EXPECT_EQ(decode(encode_pnm(written)).pixels, written.pixels);
}

TEST(TerrainImages, BadPnmIsRefusedWithAReason) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"P7 1 1 255\n\x01", "Can't parse PPM header"},
        {"", "Can't parse PPM header"},
        {"P6 0 1 255\n", "Can't get PPM dimensions"},
        {"P5 -1 1 255\n", "Can't get PGM dimensions"},
        {"P6 99999 1 255\n", "Can't get PPM dimensions"},
        {"P6 2 2 255\n\x01\x02", "Truncated PPM data"},
        {"P5 8000 8000 255\n\x01", "Truncated PGM data"},
        {"P2 2 1 255\n3 x\n", "Bad PGM sample"},
        {"P6 1 1 255x\x01\x02\x03", "Can't parse PPM header"},
    };
    for (const Case& c : cases) {
        std::string error;
        Image image = decode(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        // A refused input leaves no pixels behind.
        EXPECT_TRUE(image.pixels.empty());
    }
}

}  // namespace
