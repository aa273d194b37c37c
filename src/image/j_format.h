#pragma once
// The program's own lossless formats: "J6" (RGB) and "J7" (RGBA). After the token come the width
// and height (decimal, '#' comment lines allowed before each) and one white-space byte, then one
// byte per channel per pixel in row order. Each byte is added, modulo 256, to a prediction from
// the pixels already decoded in the same channel: 0 for the first pixel, the left neighbour in
// the first row, the upper neighbour in the first column, and elsewhere left + up - up-left
// clamped to 0..255.
#include <string>

#include "image/image.h"

// Decodes the image that starts at `data` (with its "J6"/"J7" token, after optional white space)
// into `channels` bytes a pixel (3 or 4; a J6 read with 4 gets alpha 255, a J7 read with 3 loses
// its alpha). `used`, when given, receives the bytes the image took, so a sequence file can go on
// after it.
bool decode_j(const uint8_t* data, size_t size, int channels, Image& out, std::string& error,
              size_t* used = nullptr);
// J6 for 3 channels, J7 for 4; empty for any other image.
std::string encode_j(const Image& image);
