// The 8-bit PNG encoder, checked against libpng's own reader.
#include "image/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

// Decodes with libpng's simplified reader into the same channel layout.
Image reference_decode(const std::vector<uint8_t>& bytes, int channels) {
    // libpng's simplified reader needs the struct zeroed and its version set before begin_read, or
    // the read is refused.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // The output format is set after the header is read, so libpng converts to the requested
    // layout whatever the file stores; any channel count other than 1 or 3 asks for RGBA.
    image.format = channels == 1 ? PNG_FORMAT_GRAY : (channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA);
    Image out{int(image.width), int(image.height), channels, {}};
    // PNG_IMAGE_SIZE depends on the format just set, so this must follow it.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 has libpng use packed rows, matching the Image layout.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
    return out;
}

TEST(PngWriter, GreyRgbAndRgbaReadBackExactlyAndTheSameImageGivesTheSameBytes) {
    for (int channels : {1, 3, 4}) {
        Image image{7, 3, channels, {}};
        // Bytes wrap modulo 256 (k = 7 gives 270, stored as 14), so rows and channels all differ
        // and any swap shows.
        for (size_t k = 0; k < size_t(7 * 3 * channels); ++k)
            image.pixels.push_back(uint8_t(k * 37 + 11));
        std::vector<uint8_t> first, second;
        // The channel count is streamed into the failure message to show which pass broke.
        ASSERT_TRUE(encode_png_8bit(image, first)) << channels;
        ASSERT_TRUE(encode_png_8bit(image, second));
        EXPECT_EQ(first, second) << "no time stamp or other varying chunk";
        Image back = reference_decode(first, channels);
        EXPECT_EQ(back.width, 7);
        EXPECT_EQ(back.height, 3);
        EXPECT_EQ(back.pixels, image.pixels) << channels << " channels";
    }
}

TEST(PngWriter, ScreenshotsAreWrittenFromBottomUpRowsAndReadBackWithTheirText) {
    // Three rows as the frame buffer gives them, bottom first.
    Image frame{2, 3, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}};
    std::vector<uint8_t> png;
    ASSERT_TRUE(encode_png_bottom_up(frame, png));
    Image back = reference_decode(png, 3);
    // Rows come back reversed: the buffer's last row, 5 and 6, is the top of the file.
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
    Image colour;
    std::string text, error;
    ASSERT_TRUE(decode_png(png.data(), png.size(), colour, text, error));
    EXPECT_EQ(colour.pixels, back.pixels);
    EXPECT_TRUE(text.empty());
    // A four-channel frame is refused by the bottom-up writer.
    EXPECT_FALSE(encode_png_bottom_up(Image{2, 2, 4, std::vector<uint8_t>(16)}, png));
}

TEST(PngWriter, RefusesImagesThatDoNotAddUp) {
    std::vector<uint8_t> out{1, 2, 3};
    const Image bad[] = {
        {0, 4, 3, {}},                                  // no width
        {2, 2, 2, std::vector<uint8_t>(8)},             // grey with alpha is not offered
        {2, 2, 3, std::vector<uint8_t>(11)},            // one byte short
        {kMaxImageSide + 1, 1, 1, std::vector<uint8_t>(kMaxImageSide + 1)},
    };
    for (const Image& image : bad) {
        EXPECT_FALSE(encode_png_8bit(image, out)) << image.width << "x" << image.height;
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
