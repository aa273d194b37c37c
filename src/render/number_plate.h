#pragma once
// Number plates: a rider's number painted with the number fonts into a clear square in the
// plate's colours, made a texture the plate models are drawn with.
#include <epoxy/gl.h>

#include <cstdint>

#include "image/image.h"

// The plate picture with its whole mip chain: the digits (the condensed font when the number is
// too wide for the plain one) coloured from `foreground` where they are dark to `background`,
// clear around them, and every level with a clear one-texel border so the plate's edges never
// smear.
MipChain number_plate_image(const char* text, int width, int height, const uint8_t background[3],
                            const uint8_t foreground[3]);

// number_plate_image as an uncompressed texture; 0 when it cannot be made.
GLuint make_number_plate(const char* text, int width, int height, const uint8_t background[3],
                         const uint8_t foreground[3]);
