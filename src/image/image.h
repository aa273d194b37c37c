#pragma once
// Pictures in memory: one level of 8-bit pixels (Image), 16-bit grey samples (GreyImage16), and a
// full mip chain (MipChain) with the operations textures need before upload: building the
// smaller levels, making sides powers of two, and dropping top levels. Nothing here touches GL,
// so the terrain and the renderer share it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No picture the program uses has a side above 4096; this leaves room without letting a damaged
// header ask for gigabytes.
inline constexpr int kMaxImageSide = 8192;

struct GreyImage16 {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> samples;  // rows top to bottom
};

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels;  // rows top to bottom
};

// The base level followed directly by each smaller level, each max(w/2, 1) x max(h/2, 1) of the
// one before, down to 1x1.
struct MipChain {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// How the alpha of a smaller level is made from the four texels above it.
enum class MipAlpha { Mean, Maximum };

int mip_level_count(int width, int height);
int mip_level_width(const MipChain& chain, int level);
int mip_level_height(const MipChain& chain, int level);
size_t mip_level_offset(const MipChain& chain, int level);
size_t mip_level_bytes(const MipChain& chain, int level);
size_t mip_chain_bytes(int width, int height, int channels);

// One level from the level above by 2x2 boxes: truncated means, with RGBA colour weighted by
// alpha (the plain mean when the alpha sum is 0 or 1020). A level one texel wide or high
// averages pairs along the other side.
void make_mip_level(const uint8_t* above, int width, int height, int channels, uint8_t* out,
                    MipAlpha alpha);
MipChain make_mip_chain(const Image& base, MipAlpha alpha);
// The top level alone, as an Image.
Image mip_base(const MipChain& chain);

// A picture that carries its own smaller levels: the base level is the top W x 2H/3 block, the
// first smaller level sits below it at the left, and each further level goes below the one
// before while that still lies inside the picture, else to its right. False (and `out`
// untouched) when the height is not a multiple of 3 or a level would fall outside the picture.
bool extract_custom_mips(const Image& image, MipChain& out);

// Both sides to the largest power of two not above them (a side of 1 or 2 becomes 1 when the
// other side needs rescaling), sampling the nearest texel, and the chain built anew. False when
// the sides were powers of two already.
bool make_power_of_two(MipChain& chain, MipAlpha alpha);
void drop_top_level(MipChain& chain);
// Up to `levels` top levels go, but only while both sides are above 128 and the next level
// keeps at least `min_texels` texels. Returns the number dropped.
int drop_detail_levels(MipChain& chain, int levels, size_t min_texels = 0);
// While a side is above 16, the top level goes when the bilinear upsample of the next level
// reproduces it within 4 in every channel. Returns the number dropped.
int drop_redundant_levels(MipChain& chain);
// Top levels go while the base has more than `max_texels` texels and the next level keeps more
// than 16384. Returns the number dropped.
int reduce_to_texels(MipChain& chain, size_t max_texels);

// The colour a clamped RGB texture shows beyond its edges: the most frequent of the edge texels
// of the base level, counted in 8x8x8 bins; each channel is its bin / 7 (ties go to the lower
// bin). Alpha is 0; a texture with alpha gets transparent black.
struct BorderColour {
    float rgba[4] = {0, 0, 0, 0};
};
BorderColour border_colour(const MipChain& chain);
