#pragma once
// Text on screen: bitmap fonts cut from pictures, laid out one line tall in model-view units,
// with escape sequences for colour and bold, tabs, and a shadow pass. Three fonts: the text font
// ("@font.png", printable ASCII) drawn as a texture, and the two number fonts ("@numbers.png",
// "@numbers-condensed.png", the digits) kept as pixels to paint number plates.
//
// Every styled run of text also goes to a hook, so tests can see what was written, where and in
// which colour without reading pixels.
#include <epoxy/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "image/image.h"

struct Font {
    GLuint texture = 0;  // 0 for a font kept as pixels only
    MipChain image;      // RGBA with its mip chain, kept for the number fonts
    float rect[256][4] = {};  // s0, t0, s1, t1; all 0 for a character the font lacks
    float advance[256] = {};  // in line heights; 2/3 for a character the font lacks
};

enum FontSlot { TextFont, NumberFont, CondensedNumberFont, kFontSlots };

// The style a text starts in. A shadow pass draws the text's shadow: palette colours do not
// apply to it until a background code (40..47) ends the pass.
struct TextStyle {
    bool bold = false;
    bool shadow = false;
};

// One run of characters drawn in one colour: the text (escapes taken out), where the run starts
// in camera space (the current model-view applied to the pen, z = -1 being the screen), and the
// colour its quads got.
struct TextRun {
    std::string text;
    float x = 0, y = 0;
    float rgba[4] = {0, 0, 0, 0};
    bool bold = false;
    bool shadow = false;
};

// One glyph quad as laid out, in the units of the text (one line tall).
struct GlyphQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
    float rgba[4];
};

struct TextState {
    Font fonts[kFontSlots];
    std::function<void(const TextRun&)> hook;  // tests record here; empty in the game
    // Reused by every draw so that text makes no allocations frame after frame.
    std::vector<GlyphQuad> scratch_quads;
    std::vector<TextRun> scratch_runs;
};
extern TextState text_state;

// The view's tangents (Part of the viewport record): (-tx, -ty) is the bottom-left corner of the
// plane z = -1 and (tx, ty) the top-right.
struct ScreenTangents {
    float tx = 1, ty = 1;
};

// The 16 colours of the escape codes; 0..7 plain, 8..15 bright (8 stays black).
void palette_colour(int index, float rgba[4]);

// Cuts a font from an RGBA picture by its marker pixels for `chars` in order, then clears the
// markers and rebuilds the mip chain. Returns how many characters got a cell.
int cut_font(MipChain& picture, const char* chars, Font& font);
// Reads the three fonts ("Can't open font '...'" for one that cannot be read, which stays empty)
// and makes the text font a texture.
void load_fonts();
void free_fonts();

float text_width(const char* text, const Font& font = text_state.fonts[TextFont]);

// The quads a text makes, and its runs for the hook (positions in text units). Empty for a text
// of only white space.
void layout_text(const Font& font, float r, float g, float b, float a, const char* text, TextStyle style,
                 std::vector<GlyphQuad>& quads, std::vector<TextRun>& runs);

// Draws with the current model-view: the first line covers y 0..1 from x = 0, each further line
// one lower. Nothing without a font texture.
void draw_text(float r, float g, float b, float a, const char* text, TextStyle style = {});
void draw_text_plain(float r, float g, float b, float a, const char* text);
void draw_text_white(const char* text);
void draw_text_shadowed(float r, float g, float b, float a, const char* text);
void draw_text_hud(const char* text);
void draw_text_centred(float r, float g, float b, float a, float left, float right, const char* text);
void draw_text_centred_shadowed(float r, float g, float b, float a, float left, float right, const char* text);
void draw_text_right_shadowed(float r, float g, float b, float a, float right, const char* text);

// Paints a text (digits) into an RGBA image with the number font, or the condensed one when the
// text is wider than 9/8 of the image; centred, glyph tops aligned.
void render_text_to_image(Image& image, float r, float g, float b, float a, const char* text);

// A model-view in which one unit is one text line of a screen of `lines` lines, the first line
// (y 0..1) at the top; pushes the matrix. end_text_screen pops it.
void begin_text_screen(const ScreenTangents& view, float lines);
void end_text_screen();

// One flat quad at z = 0, blended.
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
