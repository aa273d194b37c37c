/*
 * Paints a rider's number as dark strokes on a clear white square, then recolours each pixel
 * between the plate's foreground and background by its red channel. It builds the mip chain from
 * that picture and clears a one-texel border on every level; make_number_plate uploads the result
 * as a texture.
 */
#include "render/number_plate.h"

#include <algorithm>

#include "render/text.h"
#include "render/textures.h"

namespace {

constexpr uint8_t kClear[4] = {255, 255, 255, 0};

void clear_border(uint8_t* level, int width, int height) {
    auto clear = [&](int x, int y) { std::copy_n(kClear, 4, level + (size_t(y) * size_t(width) + size_t(x)) * 4); };
    for (int x = 0; x < width; ++x) {
        clear(x, 0);
        clear(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        clear(0, y);
        clear(width - 1, y);
    }
}

}  // namespace

MipChain number_plate_image(const char* text, int width, int height, const uint8_t background[3],
                            const uint8_t foreground[3]) {
    width = std::clamp(width, 1, 4096);
    height = std::clamp(height, 1, 4096);
    Image top{width, height, 4, {}};
    top.pixels.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < top.pixels.size(); i += 4) std::copy_n(kClear, 4, &top.pixels[i]);
    render_text_to_image(top, 1, 1, 1, 1, text ? text : "");
    // The painted strokes are dark: where red is low the plate takes the foreground colour.
    for (size_t i = 0; i < top.pixels.size(); i += 4) {
        // k runs from 0 for a fully dark stroke to 1 for untouched white. For example, foreground
        // 0, background 200 and red 128 give 0 + 200 × 0.502 = 100. The difference is taken in
        // int, so a background darker than the foreground works too, and alpha keeps its painted
        // value.
        const float k = top.pixels[i] / 255.0f;
        for (int c = 0; c < 3; ++c)
            top.pixels[i + size_t(c)] = uint8_t(float(foreground[c]) + float(background[c] - foreground[c]) * k);
    }
    MipChain chain = make_mip_chain(top, MipAlpha::Mean);
    // The border is cleared after make_mip_chain, level by level, because each smaller level is
    // averaged from the one above and would otherwise carry painted texels to its edge.
    for (int level = 0; level < mip_level_count(chain.width, chain.height); ++level)
        clear_border(&chain.pixels[mip_level_offset(chain, level)], mip_level_width(chain, level),
                     mip_level_height(chain, level));
    return chain;
}

GLuint make_number_plate(const char* text, int width, int height, const uint8_t background[3],
                         const uint8_t foreground[3]) {
    size_t memory = 0;
    return create_texture(number_plate_image(text, width, height, background, foreground), 0, memory);
}
