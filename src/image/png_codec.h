#pragma once
// PNG through libpng, decoded from and encoded to bytes in memory. Every size is checked before
// anything is allocated, so a damaged file is refused, never trusted.
#include <string>
#include <vector>

#include "image/image.h"

// A picture as 8-bit RGB or RGBA: palettes expanded, grey below 8 bits expanded, 16-bit samples
// cut to 8, grey turned into RGB, a transparency chunk turned into alpha. `text` receives every
// text chunk (before and after the image data), one per line. On failure `error` says why.
bool decode_png(const uint8_t* data, size_t size, Image& out, std::string& text,
                std::string& error);

// Any PNG as 16-bit grey: palettes expanded, grey below 8 bits expanded, alpha dropped, colour
// turned to grey with the standard weights, 8-bit samples widened to v * 257.
bool decode_png_grey16(const uint8_t* data, size_t size, GreyImage16& out);
bool encode_png_grey16(const GreyImage16& image, std::vector<uint8_t>& out);
// 8-bit grey, RGB or RGBA by `image.channels` (1, 3 or 4). False when the image is empty or its
// pixel count does not match its size. The same pixels always give the same bytes.
bool encode_png_8bit(const Image& image, std::vector<uint8_t>& out);
// 8-bit RGB from rows stored bottom to top, as the frame buffer is read back (screenshots).
bool encode_png_bottom_up(const Image& image, std::vector<uint8_t>& out);
