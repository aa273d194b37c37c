#pragma once
// PPM and PGM: "P6"/"P3" (RGB) and "P5"/"P2" (grey), binary or decimal samples, comment lines
// allowed before each header number, any maximum from 1 to 65535 (two bytes a sample above 255),
// samples scaled to 0..255.
#include <string>

#include "image/image.h"

// On failure `error` holds the reason ("Can't parse PPM header", "Can't get PGM dimensions", ...).
bool decode_pnm(const uint8_t* data, size_t size, Image& out, std::string& error);
// Binary PPM (3 channels) or PGM (1 channel) with a maximum of 255.
std::string encode_pnm(const Image& image);
