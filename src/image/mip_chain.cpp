/*
 * Builds and trims mip chains, which hold every level of a picture back to back in one byte
 * vector: level 0 first, then each level half as wide and high (rounded down, at least 1). Level
 * sizes and offsets are recomputed from the chain's width, height and channels, so any change of
 * shape must change the bytes to match, as drop_top_level does. make_mip_chain fills levels from
 * the one above, extract_custom_mips copies them out of one laid-out image, and make_power_of_two
 * resamples level 0 and rebuilds. The drop functions remove top levels under different tests, and
 * border_colour reads level 0's edge.
 */
#include "image/image.h"

#include <algorithm>
#include <array>
#include <cstring>

// Halves both sides together until each is 1. For example, 5x3 gives 5x3, 2x1 and 1x1, so 3
// levels.
int mip_level_count(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++levels;
    }
    return levels;
}

// Shifting right by the level equals halving that many times, so these sides match the steps of
// mip_level_count.
int mip_level_width(const MipChain& chain, int level) { return std::max(chain.width >> level, 1); }
int mip_level_height(const MipChain& chain, int level) { return std::max(chain.height >> level, 1); }

size_t mip_level_bytes(const MipChain& chain, int level) {
    return size_t(mip_level_width(chain, level)) * size_t(mip_level_height(chain, level)) *
           size_t(chain.channels);
}

// Adds up the sizes of all earlier levels, so each call loops over the levels above.
size_t mip_level_offset(const MipChain& chain, int level) {
    size_t offset = 0;
    for (int l = 0; l < level; ++l) offset += mip_level_bytes(chain, l);
    return offset;
}

// The offset just past the last level is the size of the whole chain. For example, 4x4 RGB takes
// 48 + 12 + 3 = 63 bytes.
size_t mip_chain_bytes(int width, int height, int channels) {
    MipChain shape{width, height, channels, {}};
    return mip_level_offset(shape, mip_level_count(width, height));
}

// Writes one level from the level above as truncated 2x2 box averages. With four channels the
// colour is weighted by alpha, so transparent texels lend no colour. Two texels with red 200 and
// alpha 255 plus two with red 0 and alpha 0 give 102000 / 510 = 200, not the plain 100. When all
// four alphas are 0 or all are 255 the plain average is used, which also keeps an a_sum of 0 out
// of the division. Alpha is the largest of the four under MipAlpha::Maximum, and otherwise their
// truncated average.
void make_mip_level(const uint8_t* above, int width, int height, int channels, uint8_t* out,
                    MipAlpha alpha) {
    const int w = std::max(width / 2, 1);
    const int h = std::max(height / 2, 1);
    const size_t stride = size_t(width) * size_t(channels);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::min(2 * y, height - 1);
        const int y1 = std::min(2 * y + 1, height - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, width - 1);
            const int x1 = std::min(2 * x + 1, width - 1);
            // On a side one texel long the same texel is taken twice, which averages the pair.
            const uint8_t* t[4] = {above + size_t(y0) * stride + size_t(x0) * size_t(channels),
                                   above + size_t(y0) * stride + size_t(x1) * size_t(channels),
                                   above + size_t(y1) * stride + size_t(x0) * size_t(channels),
                                   above + size_t(y1) * stride + size_t(x1) * size_t(channels)};
            uint8_t* o = out + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
            if (channels != 4) {
                for (int k = 0; k < channels; ++k) o[k] = uint8_t((t[0][k] + t[1][k] + t[2][k] + t[3][k]) / 4);
                continue;
            }
            const int a_sum = t[0][3] + t[1][3] + t[2][3] + t[3][3];
            for (int k = 0; k < 3; ++k) {
                if (a_sum == 0 || a_sum == 4 * 255) {
                    o[k] = uint8_t((t[0][k] + t[1][k] + t[2][k] + t[3][k]) / 4);
                } else {
                    int weighted = 0;
                    for (const uint8_t* p : t) weighted += p[k] * p[3];
                    o[k] = uint8_t(weighted / a_sum);
                }
            }
            o[3] = alpha == MipAlpha::Maximum
                       ? std::max(std::max(t[0][3], t[1][3]), std::max(t[2][3], t[3][3]))
                       : uint8_t(a_sum / 4);
        }
    }
}

namespace {

// Levels are made in increasing order because each one reads the level written just before it.
void fill_levels(MipChain& chain, MipAlpha alpha) {
    const int levels = mip_level_count(chain.width, chain.height);
    for (int l = 1; l < levels; ++l)
        make_mip_level(chain.pixels.data() + mip_level_offset(chain, l - 1),
                       mip_level_width(chain, l - 1), mip_level_height(chain, l - 1),
                       chain.channels, chain.pixels.data() + mip_level_offset(chain, l), alpha);
}

// True only for v > 0 with a single set bit.
bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Gives the largest power of two not above v, so a power of two comes back unchanged. For example,
// 300 gives 256.
int power_of_two_below(int v) {
    int p = 1;
    while (p * 2 <= v) p *= 2;
    return p;
}

}  // namespace

// Level 0 is a copy of the base pixels, and every later level is computed from it.
MipChain make_mip_chain(const Image& base, MipAlpha alpha) {
    MipChain chain{base.width, base.height, base.channels, {}};
    chain.pixels.resize(mip_chain_bytes(base.width, base.height, base.channels));
    std::copy(base.pixels.begin(), base.pixels.end(), chain.pixels.begin());
    fill_levels(chain, alpha);
    return chain;
}

// Copies only level 0, giving back a plain image at the chain's full size.
Image mip_base(const MipChain& chain) {
    Image base{chain.width, chain.height, chain.channels, {}};
    base.pixels.assign(chain.pixels.begin(), chain.pixels.begin() + ptrdiff_t(mip_level_bytes(chain, 0)));
    return base;
}

// Reads a chain drawn into one image. Level 0 fills the top two thirds and level 1 starts at the
// left under it. Each later level goes below the previous one if that one ended above the image's
// bottom, and otherwise to its right at the same top. For an 8x12 image, level 1 (4x4) sits at
// (0,8) and reaches row 12, so level 2 goes to (4,8) and level 3 to (4,10). A level outside the
// image fails and leaves out untouched.
bool extract_custom_mips(const Image& image, MipChain& out) {
    if (image.height < 3 || image.height % 3 != 0 || image.width < 1) return false;
    const int base_height = image.height / 3 * 2;
    MipChain chain{image.width, base_height, image.channels, {}};
    chain.pixels.resize(mip_chain_bytes(chain.width, chain.height, chain.channels));
    const size_t texel = size_t(image.channels);
    const size_t stride = size_t(image.width) * texel;
    int left = 0, top = 0, prev_w = 0, prev_h = 0;
    const int levels = mip_level_count(chain.width, chain.height);
    for (int l = 0; l < levels; ++l) {
        const int w = mip_level_width(chain, l);
        const int h = mip_level_height(chain, l);
        if (l == 1) {
            left = 0;
            top = base_height;
        } else if (l > 1) {
            if (top + prev_h < image.height) {
                top += prev_h;
            } else {
                left += prev_w;
            }
        }
        if (left + w > image.width || top + h > image.height) return false;
        uint8_t* to = chain.pixels.data() + mip_level_offset(chain, l);
        for (int y = 0; y < h; ++y)
            memcpy(to + size_t(y) * size_t(w) * texel,
                   image.pixels.data() + size_t(top + y) * stride + size_t(left) * texel,
                   size_t(w) * texel);
        prev_w = w;
        prev_h = h;
    }
    out = std::move(chain);
    return true;
}

// Returns false and changes nothing when both sides are already powers of two. Otherwise each side
// becomes the largest power of two not above it, or 1 when it is 2 or less. Level 0 is resampled
// by nearest texel, and the whole chain is rebuilt from it, so the old lower levels are discarded.
bool make_power_of_two(MipChain& chain, MipAlpha alpha) {
    if (is_power_of_two(chain.width) && is_power_of_two(chain.height)) return false;
    const int w = chain.width <= 2 ? 1 : power_of_two_below(chain.width);
    const int h = chain.height <= 2 ? 1 : power_of_two_below(chain.height);
    Image base{w, h, chain.channels, {}};
    base.pixels.resize(size_t(w) * size_t(h) * size_t(chain.channels));
    const size_t texel = size_t(chain.channels);
    for (int y = 0; y < h; ++y) {
        // The product is taken in 64 bits so large sides cannot overflow. For example, when 300
        // columns become 256, column 255 reads source column 255 * 300 / 256 = 298.
        const int sy = int(int64_t(y) * chain.height / h);
        for (int x = 0; x < w; ++x) {
            const int sx = int(int64_t(x) * chain.width / w);
            memcpy(&base.pixels[(size_t(y) * size_t(w) + size_t(x)) * texel],
                   &chain.pixels[(size_t(sy) * size_t(chain.width) + size_t(sx)) * texel], texel);
        }
    }
    chain = make_mip_chain(base, alpha);
    return true;
}

// Once level 0's bytes are erased, the rest of the vector is exactly the chain of the halved
// shape, because level 1's sides are the halved sides. A 1x1 chain is left as is.
void drop_top_level(MipChain& chain) {
    if (chain.width <= 1 && chain.height <= 1) return;
    chain.pixels.erase(chain.pixels.begin(), chain.pixels.begin() + ptrdiff_t(mip_level_bytes(chain, 0)));
    chain.width = std::max(chain.width / 2, 1);
    chain.height = std::max(chain.height / 2, 1);
}

// Drops at most `levels` top levels. It stops once either side is 128 or less, or once the next
// level would hold fewer than min_texels texels, and returns how many it dropped.
int drop_detail_levels(MipChain& chain, int levels, size_t min_texels) {
    int dropped = 0;
    while (dropped < levels && chain.width > 128 && chain.height > 128 &&
           size_t(chain.width / 2) * size_t(chain.height / 2) >= min_texels) {
        drop_top_level(chain);
        ++dropped;
    }
    return dropped;
}

namespace {

// The nearer sample gets 3/4, truncated.
int blend(int far, int near) { return (far + 3 * near) >> 2; }

// Predicts each texel of level 0 bilinearly from level 1, weighting 3/4 and 1/4 in each direction
// with edges clamped. It is true only if every channel lies within 4 of its prediction. Rows 1 and
// 2 both blend level-1 rows 0 and 1: row 1 leans on row 0 and row 2 on row 1. Row 0 uses row 0
// twice.
bool upsample_matches(const MipChain& chain) {
    const int W = chain.width, H = chain.height, n = chain.channels;
    const int w = mip_level_width(chain, 1), h = mip_level_height(chain, 1);
    const uint8_t* top = chain.pixels.data();
    const uint8_t* next = chain.pixels.data() + mip_level_offset(chain, 1);
    auto at = [&](int x, int y, int k) { return int(next[(size_t(y) * size_t(w) + size_t(x)) * size_t(n) + size_t(k)]); };
    for (int y = 0; y < H; ++y) {
        const int ya = std::max((y + 1) / 2 - 1, 0), yb = std::min((y + 1) / 2, h - 1);
        // An even row lies nearer the second row of its pair, an odd row nearer the first.
        const int y_near = y % 2 == 0 ? yb : ya, y_far = y % 2 == 0 ? ya : yb;
        for (int x = 0; x < W; ++x) {
            const int xa = std::max((x + 1) / 2 - 1, 0), xb = std::min((x + 1) / 2, w - 1);
            const int x_near = x % 2 == 0 ? xb : xa, x_far = x % 2 == 0 ? xa : xb;
            for (int k = 0; k < n; ++k) {
                int near_row = blend(at(x_far, y_near, k), at(x_near, y_near, k));
                int far_row = blend(at(x_far, y_far, k), at(x_near, y_far, k));
                int v = blend(far_row, near_row);
                int actual = top[(size_t(y) * size_t(W) + size_t(x)) * size_t(n) + size_t(k)];
                if (v - actual > 4 || actual - v > 4) return false;
            }
        }
    }
    return true;
}

}  // namespace

// Keeps dropping the top level while a side exceeds 16 and the next level rebuilds it within 4 per
// channel. Each new top level is tested again.
int drop_redundant_levels(MipChain& chain) {
    int dropped = 0;
    while ((chain.width > 16 || chain.height > 16) && upsample_matches(chain)) {
        drop_top_level(chain);
        ++dropped;
    }
    return dropped;
}

// Drops top levels while level 0 has more than max_texels texels, but never so far that level 0
// holds 16384 texels or fewer. For example, 1024x1024 with a limit of 100000 drops to 512x512 and
// then to 256x256, whose 65536 texels fit, and returns 2.
int reduce_to_texels(MipChain& chain, size_t max_texels) {
    int dropped = 0;
    while (size_t(chain.width) * size_t(chain.height) > max_texels &&
           size_t(mip_level_width(chain, 1)) * size_t(mip_level_height(chain, 1)) > 16384) {
        drop_top_level(chain);
        ++dropped;
    }
    return dropped;
}

// Works on three-channel chains only. Each texel on the border of level 0 is counted in one of 512
// bins, 8 steps per channel, and the colour of the fullest bin is returned. Corners count twice,
// ties go to the lowest bin, and alpha is not set here.
BorderColour border_colour(const MipChain& chain) {
    BorderColour border;
    if (chain.channels != 3) return border;
    std::array<int, 512> bins{};
    auto count = [&](int x, int y) {
        const uint8_t* p = &chain.pixels[(size_t(y) * size_t(chain.width) + size_t(x)) * 3];
        // v * 7 / 255 reaches 7 only for 255. For example, (255, 128, 0) maps to steps 7, 3 and 0,
        // which is bin 7 * 64 + 3 * 8 = 472 and comes back as 1, 3/7 and 0.
        ++bins[size_t((p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255)];
    };
    for (int x = 0; x < chain.width; ++x) {
        count(x, 0);
        count(x, chain.height - 1);
    }
    for (int y = 0; y < chain.height; ++y) {
        count(0, y);
        count(chain.width - 1, y);
    }
    size_t best = size_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
    border.rgba[0] = float(best / 64) / 7.0f;
    border.rgba[1] = float(best / 8 % 8) / 7.0f;
    border.rgba[2] = float(best % 8) / 7.0f;
    return border;
}
