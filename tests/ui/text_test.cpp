// Fonts cut by their marker pixels, text layout with escapes, tabs and the shadow pass, and
// digits painted into number plates.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/messages.h"
#include "files/file_index.h"
#include "hud_pictures.h"
#include "render/text.h"
#include "ui_test_support.h"

namespace {

// Valid only once fonts are loaded, which HudTest::SetUp does; the FontCutting tests build their
// own Font instead.
const Font& text_font() { return text_state.fonts[TextFont]; }

// The cast keeps bytes above 127 from indexing with a negative value. Advances are in line
// heights, as the one-line-down and 16-pixels-a-line checks below show.
float advance(char c) { return text_font().advance[(unsigned char)c]; }

void expect_colour(const TextRun& run, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(run.rgba[0], r) << run.text;
    EXPECT_FLOAT_EQ(run.rgba[1], g) << run.text;
    EXPECT_FLOAT_EQ(run.rgba[2], b) << run.text;
    EXPECT_FLOAT_EQ(run.rgba[3], a) << run.text;
}

// '!' through '~' are the 94 printable characters other than space, so every one must get a cell.
// Space is not cut, but the test expects it to advance as far as '-', and byte 128 to advance 2/3
// of a line.
TEST(FontCutting, TheGeneratedFontHasEveryPrintableCharacterAndNoMarkerLeft) {
    Image picture = text_font_picture();
    MipChain chain = make_mip_chain(picture, MipAlpha::Mean);
    std::string chars;
    for (int c = '!'; c <= '~'; ++c) chars += char(c);
    Font font;
    EXPECT_EQ(cut_font(chain, chars.c_str(), font), 94);
    int glyphs = 0;
    for (int c = 0; c < 256; ++c) {
        // A rect is left, top, right, bottom as fractions of the top mip level. Only a non-empty
        // one counts as a glyph, and its height times the level's height must come back to
        // kFontCellHeight pixels.
        const float* r = font.rect[c];
        if (r[2] > r[0] && r[3] > r[1]) {
            ++glyphs;
            // Each cell is one line high and about as wide as its glyph.
            EXPECT_NEAR((r[3] - r[1]) * float(chain.height), kFontCellHeight, 0.01) << char(c);
            EXPECT_GT(font.advance[c], 0.1f) << char(c);
            EXPECT_LT(font.advance[c], 1.2f) << char(c);
        }
    }
    EXPECT_EQ(glyphs, 94);
    EXPECT_FLOAT_EQ(font.advance[' '], font.advance['-']);
    EXPECT_FLOAT_EQ(font.advance[128], 2.0f / 3);
    EXPECT_GT(font.advance['W'], font.advance['i']);
    // The cell of 'A' holds ink; no marker pixel survives in the top level.
    const float* a = font.rect['A'];
    int ink = 0;
    // Converts the rect of 'A' back to whole pixels and counts the pixels whose alpha is above
    // 128.
    for (int y = int(a[1] * float(chain.height)); y < int(a[3] * float(chain.height)); ++y)
        for (int x = int(a[0] * float(chain.width)); x < int(a[2] * float(chain.width)); ++x)
            ink += chain.pixels[(size_t(y) * size_t(chain.width) + size_t(x)) * 4 + 3] > 128;
    EXPECT_GT(ink, 40);
    // Compares all four bytes of every pixel, so a marker counts as left only if cut_font kept its
    // exact colour.
    for (size_t p = 0; p < size_t(chain.width) * size_t(chain.height); ++p)
        ASSERT_FALSE(std::memcmp(&chain.pixels[p * 4], kFontMarker, 4) == 0) << "marker left at " << p;
}

TEST(FontCutting, CellsFollowTheMarkersOfAHandMadePicture) {
    // Two cell rows of height 4 in an 8-wide picture: row 0 has cells 0..3 and 3..6 and a spare
    // cell to the edge; row 1 one cell 0..5.
    Image picture{8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 0)};
    auto mark = [&](int x, int y) {
        uint8_t* p = &picture.pixels[size_t(y * 8 + x) * 4];
        p[0] = 9, p[1] = 8, p[2] = 7, p[3] = 6;
    };
    // Markers at x 0, 3 and 6 on row 0 each start a cell that runs to the next marker. The markers
    // at y 0 and y 4 in column 0 make each cell row 4 pixels high.
    mark(0, 0), mark(3, 0), mark(6, 0), mark(0, 4), mark(5, 4);
    MipChain chain = make_mip_chain(picture, MipAlpha::Mean);
    Font font;
    // Only three characters are given, so the spare cell from x 6 to the edge takes none and the
    // count stays 3.
    EXPECT_EQ(cut_font(chain, "abc", font), 3);
    const float expected[3][4] = {{0, 0, 3 / 8.f, 4 / 8.f}, {3 / 8.f, 0, 6 / 8.f, 4 / 8.f}, {0, 4 / 8.f, 5 / 8.f, 1}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(font.rect['a' + i][k], expected[i][k]) << i << k;
    // Advance is cell width over cell height: 'c' spans 5 pixels in a row 4 high, so it advances
    // 5/4 of a line.
    EXPECT_FLOAT_EQ(font.advance['c'], 5.0f / 4);
    EXPECT_EQ(chain.pixels[size_t(4 * 8 + 5) * 4 + 3], 0);  // the marker is cleared
}

class TextTest : public HudTest {};

TEST_F(TextTest, TheDefaultFontsLoadAndAMissingOneIsSaid) {
    EXPECT_NE(text_font().texture, 0u);
    EXPECT_TRUE(text_font().image.pixels.empty());  // its pixels live on the GPU only
    auto glyphs = [](const Font& font) {
        int n = 0;
        for (int c = 0; c < 256; ++c) n += font.rect[c][2] > font.rect[c][0];
        return n;
    };
    EXPECT_EQ(glyphs(text_font()), 94);
    // The number fonts hold 10 digits each. Unlike the text font, they keep their pixels on the
    // CPU and have no texture; the plate painted below uses them.
    for (int slot : {NumberFont, CondensedNumberFont}) {
        const Font& digits = text_state.fonts[slot];
        EXPECT_EQ(glyphs(digits), 10);
        EXPECT_EQ(digits.texture, 0u);
        EXPECT_FALSE(digits.image.pixels.empty());
    }
    EXPECT_LT(text_state.fonts[CondensedNumberFont].advance['0'], text_state.fonts[NumberFont].advance['0']);
    EXPECT_EQ(message_ring.shown, 0);

    // A plate painted with them, to look at.
    Image plate{128, 64, 4, std::vector<uint8_t>(128 * 64 * 4, 255)};
    render_text_to_image(plate, 0.1f, 0.1f, 0.1f, 1, "12345");
    int ink = 0;
    // Counts the pixels whose red byte fell below 60 on the white plate, that is, the ones painted
    // dark.
    for (size_t p = 0; p < plate.pixels.size(); p += 4) ink += plate.pixels[p] < 60;
    EXPECT_GT(ink, 500);
    save_frame(plate, "plate-12345.png");

    // Deleting the number picture and dropping the file index makes the next load miss it. The
    // result is one message and an empty NumberFont, while the text font still loads.
    std::filesystem::remove(dir / "data/numbers.png");
    free_file_index();
    load_fonts();
    ASSERT_EQ(message_ring.shown, 1);
    EXPECT_STREQ(shown_message(0), "Can't open font '@numbers.png'");
    EXPECT_EQ(glyphs(text_state.fonts[NumberFont]), 0);
    EXPECT_EQ(glyphs(text_font()), 94);
}

TEST_F(TextTest, WidthsTakeTheWidestLineAndTabStops) {
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"ab\ncde", advance('c') + advance('d') + advance('e')},
        {"\tx", 8 * advance(' ') + advance('x')},
        {"x\tx", 8 * advance(' ') + advance('x')},
        {"\x1b[1;31mab\x1b[0m", advance('a') + advance('b')},
        {"", 0},
    };
    // A multi-line string measures its widest line. A tab moves to the next 8-space stop, whether
    // it starts at the margin or after an 'x'. Escape sequences add no width, and the empty string
    // measures 0.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

TEST_F(TextTest, EscapesSetColourAndBoldAndEachRunIsRecordedWhereItStarts) {
    draw(64, 64, [](const ScreenTangents&) {
        // The escapes in turn: 1;31 is bold red, 0 resets, 1 alone is bold, 22;34 turns bold off
        // and sets blue, and a bare m resets. Each change starts a new run.
        draw_text(0.5f, 0.25f, 0.5f, 0.8f, "a\x1b[1;31mb\x1b[0mc\x1b[1md\x1b[22;34me\x1b[mf");
    });
    std::vector<TextRun> t = texts();
    ASSERT_EQ(t.size(), 6u);
    const char* expected_text[6] = {"a", "b", "c", "d", "e", "f"};
    float x = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[size_t(i)].text, expected_text[i]);
        EXPECT_NEAR(t[size_t(i)].x, x, 1e-5) << i;
        EXPECT_NEAR(t[size_t(i)].y, 0, 1e-6);
        x += advance(expected_text[i][0]);
    }
    expect_colour(t[0], 0.5f, 0.25f, 0.5f, 0.8f);
    expect_colour(t[1], 1, 0, 0, 0.8f);  // bold red: palette 9
    EXPECT_TRUE(t[1].bold);
    expect_colour(t[2], 0.5f, 0.25f, 0.5f, 0.8f);
    expect_colour(t[3], 0.75f, 0.5f, 0.75f, 0.8f);  // bold in the caller's colour: each + 0.25
    expect_colour(t[4], 0, 0, 0.75f, 0.8f);
    EXPECT_FALSE(t[4].bold);
    expect_colour(t[5], 0.5f, 0.25f, 0.5f, 0.8f);
}

// Each call records its shadow pass before its text, so runs 0 and 1 come from the first call and
// runs 2 to 5 from the second.
TEST_F(TextTest, TheShadowStaysBlackUntilABackgroundCodeEndsIt) {
    draw(64, 64, [](const ScreenTangents&) {
        draw_text_shadowed(1, 1, 1, 0.6f, "\x1b[31mred");
        glTranslatef(0, -2, 0);
        draw_text_shadowed(1, 1, 1, 1, "\x1b[44mx\x1b[31my");
    });
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].shadow);
    // The shadow has half the caller's alpha, 0.6 becoming 0.3, and sits 1/16 of a line right and
    // down.
    expect_colour(runs[0], 0, 0, 0, 0.3f);
    EXPECT_NEAR(runs[0].x, 1.0f / 16, 1e-6);
    EXPECT_NEAR(runs[0].y, -1.0f / 16, 1e-6);
    expect_colour(runs[1], 0.75f, 0, 0, 0.6f);
    EXPECT_NEAR(runs[1].x, 0, 1e-6);
    // In the second shadow pass, 44 ends the pass in blue and the red after it then acts.
    expect_colour(runs[2], 0, 0, 0.75f, 0.5f);
    expect_colour(runs[3], 0.75f, 0, 0, 0.5f);
    EXPECT_EQ(runs[2].text + runs[3].text, "xy");
    // The text itself ignores the background code.
    expect_colour(runs[4], 1, 1, 1, 1);
    expect_colour(runs[5], 0.75f, 0, 0, 1);
}

TEST_F(TextTest, TabsLineUpAndLinesGoDown) {
    // On the first line X follows a tab after one glyph, on the second after two. The \r returns
    // to the margin of the second line before the last tab.
    draw(64, 64, [](const ScreenTangents&) { draw_text_white("a\tX\nab\tX\r\tY"); });
    std::vector<TextRun> t = texts();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[1].text, "X");
    EXPECT_EQ(t[3].text, "X");
    EXPECT_NEAR(t[1].x, t[3].x, 1e-5);
    EXPECT_NEAR(t[1].x, 8 * advance(' '), 1e-5);
    EXPECT_NEAR(t[3].y, t[1].y - 1, 1e-6);
    EXPECT_NEAR(t[4].x, t[1].x, 1e-5);  // carriage return: back to the margin, same line
    EXPECT_NEAR(t[4].y, t[3].y, 1e-6);
}

TEST_F(TextTest, OnlySpacesDrawNothing) {
    Image frame = draw(32, 32, [](const ScreenTangents&) { draw_text_white("  \t \n "); }, 0.0f);
    EXPECT_TRUE(runs.empty());
    for (uint8_t v : frame.pixels) ASSERT_EQ(v, 0);
}

TEST_F(TextTest, TextIsDrawnWhereItIsRecorded) {
    Image frame = draw(256, 64, [](const ScreenTangents& view) {
        begin_text_screen(view, 4);
        draw_text_white("HUD");
        end_text_screen();
    }, 0.0f);
    save_frame(frame, "text-hud.png");
    // The top line of a four-line screen, from the left edge, about three glyphs wide.
    int lit_top = 0, lit_below = 0, right_most = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            if (pixel_at(frame, x, y)[0] > 128) {
                (y < 16 ? lit_top : lit_below)++;
                right_most = std::max(right_most, x);
            }
    EXPECT_GT(lit_top, 60);
    EXPECT_EQ(lit_below, 0);
    EXPECT_NEAR(right_most, text_width("HUD") * 16, 4);
}

TEST_F(TextTest, WidePlateNumbersUseTheCondensedFont) {
    // Number fonts of 4-pixel red digits and 2-pixel green ones, 8 high.
    auto digits = [](int width, uint8_t r, uint8_t g) {
        Image picture{64, 16, 4, std::vector<uint8_t>(64 * 16 * 4, 0)};
        for (int d = 0; d < 10; ++d)
            for (int y = 1; y < 8; ++y)
                for (int x = d * width + 1; x < (d + 1) * width; ++x) {
                    uint8_t* p = &picture.pixels[size_t(y * 64 + x) * 4];
                    p[0] = r, p[1] = g, p[3] = 255;
                }
        for (int d = 0; d <= 10; ++d) {
            uint8_t* p = &picture.pixels[size_t(d * width) * 4];
            p[0] = p[1] = p[2] = p[3] = 77;
        }
        picture.pixels[size_t(8 * 64) * 4] = 77;  // the cell row ends at y = 8
        std::fill_n(&picture.pixels[size_t(8 * 64) * 4], 4, 77);
        return make_mip_chain(picture, MipAlpha::Mean);
    };
    for (int slot : {NumberFont, CondensedNumberFont}) {
        Font& font = text_state.fonts[slot];
        // NumberFont gets 4-pixel red digits and CondensedNumberFont 2-pixel green ones, so the
        // colour on the plate tells which font painted it. With cells 8 high, their advances are
        // 0.5 and 0.25 of a line.
        font.image = digits(slot == NumberFont ? 4 : 2, slot == NumberFont ? 255 : 0, slot == NumberFont ? 0 : 255);
        // cut_font cuts into the font's own image, replacing the fonts SetUp loaded for the rest
        // of this test.
        ASSERT_EQ(cut_font(font.image, "0123456789", font), 10);
    }
    auto paint = [](const char* text) {
        Image plate{16, 16, 4, std::vector<uint8_t>(16 * 16 * 4, 0)};
        render_text_to_image(plate, 1, 1, 1, 1, text);
        int red = 0, green = 0, left = 16, right = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = &plate.pixels[size_t(y * 16 + x) * 4];
                red += p[0] > 200;
                green += p[1] > 200;
                if (p[3] > 200) left = std::min(left, x), right = std::max(right, x);
            }
        return std::array<int, 4>{red, green, left, right};
    };
    // "12" is 8 wide, within 9/8 of the plate: the plain font, centred (cells 4..11).
    auto two = paint("12");
    EXPECT_GT(two[0], 0);
    EXPECT_EQ(two[1], 0);
    EXPECT_EQ(two[2], 5);
    EXPECT_EQ(two[3], 11);
    // "12345" would be 20 wide, above 18: the condensed font, 10 wide from x = 3.
    auto five = paint("12345");
    EXPECT_EQ(five[0], 0);
    EXPECT_GT(five[1], 0);
    EXPECT_EQ(five[2], 4);
    EXPECT_EQ(five[3], 12);
}

}  // namespace
