#pragma once
// 8-bit PNG for pictures the program makes (ground textures, the track map): grey, RGB or RGBA
// pixels, rows top to bottom. Nothing that varies between runs (no time stamp) is written, so
// the same pixels always give the same bytes.
#include <cstdint>
#include <vector>

#include "track/terrain_images.h"

// `image.channels` is 1 (grey), 3 (RGB) or 4 (RGBA). False when the image is empty or its pixel
// count does not match its size.
bool encode_png_8bit(const PixelImage& image, std::vector<uint8_t>& out);
