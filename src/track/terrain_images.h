#pragma once
// The image formats of the terrain files, decoded from and encoded to bytes in memory: 16-bit
// greyscale PNG for heights, binary and text PPM/PGM for shading and shadows, and 8-bit PNG for
// the pictures the program makes (ground textures, the track map). Every size is
// checked before anything is allocated, so a damaged file is refused, never trusted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Neither side of a terrain image is ever above 4097 pixels; this leaves room without letting a
// damaged header ask for gigabytes.
inline constexpr int kMaxImageSide = 8192;

struct GreyImage16 {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> samples;  // rows top to bottom
};

struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels;  // rows top to bottom
};

// Any PNG as 16-bit grey: palettes expanded, grey below 8 bits expanded, alpha dropped, colour
// turned to grey with the standard weights, 8-bit samples widened to v * 257.
bool decode_png_grey16(const uint8_t* data, size_t size, GreyImage16& out);
bool encode_png_grey16(const GreyImage16& image, std::vector<uint8_t>& out);
// 8-bit grey, RGB or RGBA by `image.channels` (1, 3 or 4). False when the image is empty or its
// pixel count does not match its size. The same pixels always give the same bytes.
bool encode_png_8bit(const PixelImage& image, std::vector<uint8_t>& out);

// "P6"/"P3" (RGB) and "P5"/"P2" (grey), comment lines allowed before each header number, samples
// scaled to 0..255. On failure `error` holds the reason ("Can't parse PPM header" and the like).
bool decode_pnm(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
// Binary PPM (3 channels) or PGM (1 channel).
std::string encode_pnm(const PixelImage& image);
