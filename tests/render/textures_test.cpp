// Textures from every picture format, read back from GL pixel by pixel; the cache by name and
// generation, links, animations, script canvases, and damaged files.
#include <gtest/gtest.h>

#include "core/messages.h"
#include "gl_test_support.h"
#include "image/j_format.h"
#include "image/png_codec.h"
#include "image/pnm.h"
#include "render/gl_setup.h"
#include "render/textures.h"

namespace {

// Fills w*h*channels bytes from a linear congruential step that wraps modulo 2^32 through
// uint32_t, keeping the top byte of each state. The same seed always gives the same picture, so
// every expected image can be rebuilt exactly.
Image noise_image(int w, int h, int channels, uint32_t seed) {
    Image image{w, h, channels, std::vector<uint8_t>(size_t(w) * size_t(h) * size_t(channels))};
    for (uint8_t& b : image.pixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return image;
}

// The PNG bytes are returned as a std::string so they can be stored like text. A failed encode is
// recorded by EXPECT_TRUE, but the test still goes on with whatever bytes were produced.
std::string png_of(const Image& image) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(encode_png_8bit(image, out));
    return {out.begin(), out.end()};
}

// Writes the ASCII P3 form with a maximum of 255 and each sample as a decimal followed by a space.
// P3 holds RGB, so callers pass three-channel images.
std::string p3_of(const Image& image) {
    std::string text = "P3\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    for (uint8_t b : image.pixels) text += std::to_string(b) + " ";
    return text;
}

// Tests expect 0 after clean loads and exactly 1 after each damaged file.
int shown_count() { return message_ring.shown; }

using Textures = GlTest;

// Each case is stored under its plain name and loaded with an "@" before it, then compared byte
// for byte with a mip chain built from the expected image. An 8x8 picture gives levels of 8, 4, 2
// and 1 texels per side, so levels 0, 1 and 3 check the base, one reduction and the single last
// texel.
TEST_F(Textures, EveryFormatUploadsAndReadsBackPixelByPixel) {
    const Image rgb = noise_image(8, 8, 3, 1), rgba = noise_image(8, 8, 4, 2);
    Image grey_picture = noise_image(8, 8, 1, 3);
    Image grey_as_rgb{8, 8, 3, {}};
    // A grey PNG is expected to come back as RGB, with each grey value copied into all three
    // channels.
    for (uint8_t v : grey_picture.pixels) grey_as_rgb.pixels.insert(grey_as_rgb.pixels.end(), {v, v, v});
    struct Case {
        const char* name;
        std::string bytes;
        const Image* expected;
    } cases[] = {
        {"a.j7", encode_j(rgba), &rgba},
        {"b.j6", encode_j(rgb), &rgb},
        {"c.ppm", encode_pnm(rgb), &rgb},
        {"d.ppm", p3_of(rgb), &rgb},
        {"e.png", png_of(rgb), &rgb},
        {"f.png", png_of(rgba), &rgba},
        {"g.png", png_of(grey_picture), &grey_as_rgb},
        {"h.seq", "ANIM1 1 1 4 0 0 " + encode_j(rgba), &rgba},
    };
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        GLuint id = load_texture((std::string("@") + c.name).c_str());
        ASSERT_NE(id, 0u) << c.name;
        // Every reference level is built with MipAlpha::Mean, so the loader's levels must come out
        // the same way for every format.
        MipChain chain = make_mip_chain(*c.expected, MipAlpha::Mean);
        for (int level : {0, 1, 3}) {
            // The read uses the expected channel count, so the grey case is read back as three
            // channels.
            Image back = read_texture_level(id, level, c.expected->channels);
            EXPECT_EQ(back.width, mip_level_width(chain, level)) << c.name;
            const uint8_t* want = chain.pixels.data() + mip_level_offset(chain, level);
            // Only back's length is walked, so this also depends on the level's size matching the
            // width check above.
            EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.end(), want)) << c.name << " level " << level;
        }
    }
    // f.png is already cached, so this returns the texture checked above. Its base level is saved
    // as a picture for inspection.
    Image level0 = read_texture_level(load_texture("@f.png"), 0, 4);
    save_frame(level0, "texture-f.png");
    // None of the eight loads above, nor the repeat, may raise a message.
    EXPECT_EQ(shown_count(), 0);
}

TEST_F(Textures, CachedByNameUntilANewGeneration) {
    put("grass.png", png_of(noise_image(8, 8, 3, 5)));
    put("logo.png", png_of(noise_image(8, 8, 3, 6)));
    GLuint logo = load_texture("@logo.png");  // start-up: generation 0
    // Together with free_textures(false), this starts a new generation. Textures loaded from here
    // on belong to it, while logo stays in generation 0.
    new_texture_generation();
    free_textures(false);
    GLuint first = load_texture("@grass.png");
    EXPECT_EQ(load_texture("@grass.png"), first);
    // Two entries, logo and grass, show that the second grass load hit the cache instead of adding
    // one.
    EXPECT_EQ(texture_state.textures.size(), 2u);
    EXPECT_STREQ(texture_name(first), "@grass.png");
    // An 8x8 RGB level 0 alone is 8*8*3 = 192 bytes, and the counted memory must exceed that.
    EXPECT_GT(texture_state.texture_memory, size_t(8 * 8 * 3));

    // Another letter case: a warning and the same texture.
    EXPECT_EQ(load_texture("@GRASS.png"), first);
    EXPECT_NE(std::string(shown_message(0)).find("case mismatch on '@GRASS.png'"), std::string::npos);

    // The next track: the old track's textures go, the start-up ones stay.
    new_texture_generation();
    free_textures(false);
    EXPECT_EQ(texture_name(first), nullptr);
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_EQ(load_texture("@logo.png"), logo);
    EXPECT_EQ(texture_state.textures.size(), 1u);
    // After the reload only a nonzero id is required, since GL may hand back the freed name or a
    // new one.
    GLuint again = load_texture("@grass.png");
    EXPECT_NE(again, 0u);
    EXPECT_EQ(texture_state.textures.size(), 2u);
}

TEST_F(Textures, LinkChainsResolveAndLoopsEnd) {
    put("real.png", png_of(noise_image(8, 8, 3, 7)));
    put("one.tex", "LINK @two.tex\n");
    put("two.tex", "LINK\n  @real.png  \n");
    // Two hops, one.tex then two.tex then real.png, are followed. The spaces and line breaks
    // around the target in two.tex are trimmed.
    GLuint real = load_texture("@one.tex");
    ASSERT_NE(real, 0u);
    EXPECT_STREQ(texture_name(real), "@real.png");
    EXPECT_EQ(load_texture("@real.png"), real);
    EXPECT_EQ(load_texture("@one.tex"), real);
    // Link names never get entries of their own: the single entry is real.png, reached from either
    // name.
    EXPECT_EQ(texture_state.textures.size(), 1u);

    put("loop.tex", "LINK @loop.tex");
    put("out.tex", "LINK ../../etc/passwd");
    // A link to itself yields 0 rather than following the chain forever. A target climbing out
    // with ".." also yields 0.
    EXPECT_EQ(load_texture("@loop.tex"), 0u);
    EXPECT_EQ(load_texture("@out.tex"), 0u);
}

TEST_F(Textures, SizePolicyAndHintsOnUpload) {
    // 3x5 is uploaded as 2x4 and the warning names the file.
    put("odd.png", png_of(noise_image(3, 5, 3, 8)));
    // Each side is rounded down to a power of two: 3 becomes 2 and 5 becomes 4.
    GLuint odd = load_texture("@odd.png");
    Image back = read_texture_level(odd, 0, 3);
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.height, 4);

    // Detail reduction skips '!' names.
    texture_state.settings.detail_reduction = 2;
    Image big = noise_image(512, 256, 3, 9);
    put("big.png", png_of(big));
    EXPECT_EQ(read_texture_level(load_texture("@big.png"), 0, 3).width, 256);
    // The "!" form returns the texture already cached under its name, reduced. Only full.png,
    // loaded first with "!", keeps its 512 width.
    EXPECT_EQ(read_texture_level(load_texture("!@big.png"), 0, 3).width, 256);  // cached under its name
    put("full.png", png_of(big));
    EXPECT_EQ(read_texture_level(load_texture("!@full.png"), 0, 3).width, 512);

    // The border of a clamped RGB texture is its most frequent edge colour.
    Image edges{4, 4, 3, std::vector<uint8_t>(48, 255)};
    put("white.png", png_of(edges));
    // With all-white edges, the border's red is 1.0 and its alpha is 0, so only the colour comes
    // from the edges.
    glBindTexture(GL_TEXTURE_2D, load_texture("@white.png"));
    float border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 1.0f);
    EXPECT_FLOAT_EQ(border[3], 0.0f);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    put("tile-repeat.png", png_of(edges));
    // The same pixels under another name give GL_REPEAT, so the wrap mode follows from the name
    // and not from the picture.
    glBindTexture(GL_TEXTURE_2D, load_texture("@tile-repeat.png"));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);

    // Compression asked for by the hint text, or always; the memory counted is what the driver
    // keeps either way.
    put("hinted.png", png_of(noise_image(8, 8, 3, 14)));
    // The ".info" file beside a picture holds its hint text. Here "[compress]" asks for a
    // compressed internal format.
    put("hinted.png.info", "[compress]");
    size_t before = texture_state.texture_memory;
    glBindTexture(GL_TEXTURE_2D, load_texture("@hinted.png"));
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_NE(internal, GL_RGB8);
    // The memory count grows by whatever the driver reports for the compressed texture, not by the
    // raw RGB size.
    EXPECT_GT(texture_state.texture_memory, before);
    // With compression set to No, the same hint is ignored. The driver may report either GL_RGB or
    // GL_RGB8 for the plain format.
    texture_state.settings.compress = CompressTextures::No;
    put("plain.png", png_of(noise_image(8, 8, 3, 14)));
    put("plain.png.info", "[compress]");
    glBindTexture(GL_TEXTURE_2D, load_texture("@plain.png"));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_TRUE(internal == GL_RGB || internal == GL_RGB8) << internal;

    // The hint text stays with the texture.
    put("plate.png.info", "[numberbackground: 1 1 1]");
    put("plate.png", png_of(edges));
    const char* info = texture_info(load_texture("@plate.png"));
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::string(info).find("[numberbackground:"), std::string::npos);
}

TEST_F(Textures, AnimationsFollowTheTicWithAndWithoutLoop) {
    const Image frames[2] = {noise_image(4, 4, 4, 10), noise_image(4, 4, 4, 11)};
    std::string images = encode_j(frames[0]) + encode_j(frames[1]);
    // The two headers differ only in one field. The steps below show loop.seq repeating and
    // once.seq holding its last frame.
    put("loop.seq", "ANIM1 2 2 4 1 0 1 " + images);
    put("once.seq", "ANIM1 2 2 4 0 0 1 " + images);
    GLuint loop = load_texture("@loop.seq"), once = load_texture("@once.seq");
    start_animation(loop, 100);
    start_animation(once, 100);
    auto shown = [&](GLuint id) {
        Image back = read_texture_level(id, 0, 4);
        return back.pixels == frames[0].pixels ? 0 : back.pixels == frames[1].pixels ? 1 : -1;
    };
    struct Step {
        int tic, loop, once;
    } steps[] = {{90, 0, 0}, {104, 1, 1}, {108, 0, 1}, {500, 0, 1}, {501, 0, 1}, {4 + 500, 1, 1}};
    for (const Step& s : steps) {
        update_animations(s.tic);
        EXPECT_EQ(shown(loop), s.loop) << s.tic;
        EXPECT_EQ(shown(once), s.once) << s.tic;
    }
    pause_animation(loop);
    // Unpaused, tic 508 would give 408/4 = 102 and so frame 0. The pause keeps frame 1, the frame
    // shown at tic 504.
    update_animations(508);
    EXPECT_EQ(shown(loop), 1);

    // A script composes a picture from the frames of an animation. The sequence lists its
    // images in reverse, so frame 0 is image 1: an opaque square and one a quarter visible.
    Image opaque = noise_image(4, 4, 4, 12), faint{4, 4, 4, {}};
    for (int i = 0; i < 16; ++i) {
        opaque.pixels[size_t(i) * 4 + 3] = 255;
        faint.pixels.insert(faint.pixels.end(), {200, 100, 0, 64});
    }
    put("board.seq", "ANIM1 2 2 4 1 1 0 " + encode_j(faint) + encode_j(opaque));
    GLuint board = load_texture("@board.seq");
    const float whole[6] = {0, 0, 0, 0, 1, 1}, corner[6] = {0, 0, 0.5f, 0.5f, 0.5f, 0.5f};
    // Pasting works only between begin_custom_frame and end_custom_frame. Indices outside 0..1
    // fail for a two-frame sequence, and so does a missing texture.
    EXPECT_FALSE(paste_custom_frame(board, 0, whole));  // no canvas before begin
    ASSERT_TRUE(begin_custom_frame(board));
    EXPECT_FALSE(begin_custom_frame(load_texture("@none.png")));
    EXPECT_FALSE(paste_custom_frame(board, 2, whole));
    EXPECT_FALSE(paste_custom_frame(board, -1, whole));
    ASSERT_TRUE(paste_custom_frame(board, 1, corner));  // the faint square onto clear texels
    end_custom_frame(board);
    Image canvas = read_texture_level(board, 0, 4);
    // Byte 3 is the alpha of texel (0,0), which lies outside the pasted rectangle, so begin left
    // it cleared.
    EXPECT_EQ(canvas.pixels[3], 0);  // outside the rectangle: cleared
    // Texel (2,2) starts at byte (2*4+2)*4 = 40. Pasted onto cleared texels, the faint colour is
    // kept unblended.
    const uint8_t* texel = &canvas.pixels[(2 * 4 + 2) * 4];
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{200, 100, 0, 64}));

    // The opaque frame everywhere, then the faint one over its corner.
    ASSERT_TRUE(begin_custom_frame(board));
    ASSERT_TRUE(paste_custom_frame(board, 0, whole));
    ASSERT_TRUE(paste_custom_frame(board, 1, corner));
    end_custom_frame(board);
    canvas = read_texture_level(board, 0, 4);
    EXPECT_EQ(std::vector<uint8_t>(canvas.pixels.begin(), canvas.pixels.begin() + 4),
              std::vector<uint8_t>(opaque.pixels.begin(), opaque.pixels.begin() + 4));
    const size_t at = (3 * 4 + 3) * 4;
    // Texel (3,3) is byte 60. With source alpha 64, the result is dest*(255-64) + src*64 divided
    // by 255 in integer arithmetic, and the destination stays fully opaque.
    EXPECT_EQ(canvas.pixels[at], (opaque.pixels[at] * 191 + 200 * 64) / 255);
    EXPECT_EQ(canvas.pixels[at + 1], (opaque.pixels[at + 1] * 191 + 100 * 64) / 255);
    EXPECT_EQ(canvas.pixels[at + 3], 255);
}

TEST_F(Textures, DamagedFilesGiveOneMessageAndTheDefault) {
    // bad.png carries a valid PNG signature followed by junk, and bad.seq has a cut-short header.
    // Both must fail with one message that names the file.
    put("bad.png", "\x89PNG\r\n\x1a\n not really");
    put("bad.seq", "ANIM1 2 1 0 0");
    for (const char* name : {"@bad.png", "@bad.seq"}) {
        clear_messages();
        EXPECT_EQ(load_texture(name), 0u);
        EXPECT_EQ(shown_count(), 1) << name;
        EXPECT_NE(std::string(shown_message(0)).find(name), std::string::npos);
    }
    // texture_or_default falls back to a real GL texture instead of 0.
    GLuint fallback = texture_or_default("@bad.png");
    EXPECT_EQ(fallback, default_texture());
    EXPECT_TRUE(glIsTexture(fallback));
}

TEST_F(Textures, CpuImagesAndRgbaPictures) {
    put("hm.png", png_of(noise_image(300, 200, 3, 12)));
    texture_state.settings.detail_reduction = 4;
    // load_image gives a CPU-side mip chain, cached by name like textures.
    const MipChain* image = load_image("@hm.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 256);  // power of two; a level more would leave fewer than 16385 texels
    EXPECT_EQ(image->height, 128);
    EXPECT_EQ(load_image("@hm.png"), image);
    // Images loaded after it leave it where it was: callers keep the pointer.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "more" + std::to_string(i) + ".png";
        put(name, png_of(noise_image(16, 16, 3, uint32_t(i))));
        ASSERT_NE(load_image(("@" + name).c_str()), nullptr);
    }
    // After forty further loads, the same pointer is returned and still reads its old width.
    EXPECT_EQ(load_image("@hm.png"), image);
    EXPECT_EQ(image->width, 256);

    Image out;
    put("font.j6", encode_j(noise_image(2, 2, 3, 13)));
    // read_rgba widens the three-channel picture to four channels, filling alpha with 255.
    ASSERT_TRUE(read_rgba("@font.j6", out));
    EXPECT_EQ(out.channels, 4);
    EXPECT_EQ(out.pixels[3], 255);
}

}  // namespace
