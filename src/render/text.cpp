/*
 * Turns font pictures into per-character texture rectangles and advances, then lays strings out as
 * glyph quads and styled runs, and draws them or blends them into images. A font picture is cut at
 * marker pixels that match its top-left pixel; widths are measured in cell heights, so one text
 * line is one unit tall. layout_text reads tabs, newlines and "ESC [ … m" sequences for bold,
 * palette colours and shadows, and draw_text sends its quads to GL in batches of 256 under the
 * current model view. Centred, right-aligned and shadowed variants move the model view before
 * calling draw_text. begin_text_screen and end_text_screen must enclose screen text as a push and
 * pop pair.
 */
#include "render/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "render/textures.h"

// Shared by every function here: the loaded fonts, the scratch quad and run vectors reused by each
// draw_text call, and the optional hook that receives runs.
TextState text_state;

namespace {

// Advance, in cell heights, of a character that a font does not cut; such characters also keep an
// all-zero rectangle.
constexpr float kMissingAdvance = 2.0f / 3.0f;
// 256 quads are 1024 vertices, so every index of a batch fits in a GLushort.
constexpr int kQuadsPerBatch = 256;
// Parameters of an escape sequence beyond this count are read but dropped.
constexpr int kMaxEscapeNumbers = 64;

// The order in which characters appear in the picture, cell by cell along a row and then row by
// row.
const char kTextFontChars[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char kDigits[] = "0123456789";

struct FontFile {
    const char* name;
    const char* chars;
};
// One picture per font slot; both number fonts cut only the ten digits.
const FontFile kFontFiles[kFontSlots] = {
    {"@font.png", kTextFontChars},
    {"@numbers.png", kDigits},
    {"@numbers-condensed.png", kDigits},
};

// An empty string also counts as white space, so layout and drawing do nothing for it.
bool only_white_space(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!isspace((unsigned char)*p)) return false;
    return true;
}

float space_advance(const Font& font) { return font.advance[' ']; }

// The next tab stop: a multiple of eight spaces strictly right of x.
float next_tab(const Font& font, float x) {
    const float stop = 8 * space_advance(font);
    if (stop <= 0) return x;
    float n = float(int(x / stop)) + 1;
    while (n * stop <= x) n += 1;
    return n * stop;
}

// Skips an escape sequence starting at the escape byte; collects its numbers and final byte.
const char* read_escape(const char* p, int* numbers, int& count, char& final_byte) {
    ++p;  // the escape
    // '[' lies inside the final-byte range '@'..'~', so it must be stepped over here or it would
    // end the sequence.
    if (*p == '[') ++p;
    count = 0;
    final_byte = 0;
    bool in_number = false;
    int value = 0;
    for (; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c >= '@' && c <= '~') {
            final_byte = char(c);
            ++p;
            break;
        }
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 1000000);
            in_number = true;
        } else if (c == ';') {
            if (count < kMaxEscapeNumbers) numbers[count++] = value;
            value = 0;
            in_number = false;
        }
    }
    if (in_number && count < kMaxEscapeNumbers) numbers[count++] = value;
    return p;
}

// Four bytes per texel, indexed by the chain's width; no bounds check, so callers keep x and y
// inside the picture.
const uint8_t* pixel(const MipChain& chain, int x, int y) {
    return &chain.pixels[(size_t(y) * size_t(chain.width) + size_t(x)) * 4];
}

}  // namespace

// Bits 0, 1 and 2 of the index select red, green and blue; indices 8–15 use full intensity, 0–7
// use 0.75. Example: 9 is full red, and 8 is black.
void palette_colour(int index, float rgba[4]) {
    const float level = index >= 8 ? 1.0f : 0.75f;
    const int bits = index & 7;
    rgba[0] = bits & 1 ? level : 0;
    rgba[1] = bits & 2 ? level : 0;
    rgba[2] = bits & 4 ? level : 0;
    rgba[3] = 1;
}

// Every rectangle and advance is reset first, so a rejected picture still leaves a usable font of
// empty rectangles. Each cell spans from the previous marker, or x = 0, to the next marker on its
// row's top line, and down to the next marker in column 0. When no marker follows on the row, the
// next character starts the row below, and after the last row the cutting goes back to the top.
// Returns the number of characters cut.
int cut_font(MipChain& picture, const char* chars, Font& font) {
    for (int c = 0; c < 256; ++c) {
        std::fill(font.rect[c], font.rect[c] + 4, 0.0f);
        font.advance[c] = kMissingAdvance;
    }
    const int w = picture.width, h = picture.height;
    if (picture.channels != 4 || w < 1 || h < 1) return 0;
    uint8_t marker[4];
    std::memcpy(marker, pixel(picture, 0, 0), 4);
    auto is_marker = [&](int x, int y) { return std::memcmp(pixel(picture, x, y), marker, 4) == 0; };
    auto marker_right_of = [&](int x, int y) {
        for (++x; x < w; ++x)
            if (is_marker(x, y)) return x;
        return w;
    };
    auto marker_below = [&](int y) {
        for (++y; y < h; ++y)
            if (is_marker(0, y)) return y;
        return h;
    };

    int top = 0, bottom = marker_below(0), left = 0, right = marker_right_of(0, 0);
    int cut = 0;
    for (const char* p = chars; *p; ++p) {
        if (right == w) {
            top = bottom == h ? 0 : bottom;
            left = 0;
            right = marker_right_of(0, top);
            bottom = marker_below(top);
        }
        const unsigned char c = (unsigned char)*p;
        font.rect[c][0] = float(left) / float(w);
        font.rect[c][1] = float(top) / float(h);
        font.rect[c][2] = float(right) / float(w);
        font.rect[c][3] = float(bottom) / float(h);
        // Cell width over cell height: a 16×16 cell advances 1 and an 8×16 cell 0.5. marker_below
        // always lies below top, so the divisor is never zero.
        font.advance[c] = float(right - left) / float(bottom - top);
        ++cut;
        left = right;
        right = left < w ? marker_right_of(left, top) : w;
    }
    // The digit fonts cut no '-', so their space keeps kMissingAdvance.
    font.advance[' '] = font.advance['-'];

    // The markers become clear white so that filtering never shows them; (0, 0) goes last as it
    // is the colour compared with.
    auto clear = [&](int x, int y) {
        uint8_t* q = &picture.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
        q[0] = q[1] = q[2] = 255;
        q[3] = 0;
    };
    for (int y = 0; y < h; ++y) {
        // Only row 0 and rows that start with a column-0 marker can hold markers.
        if (y != 0 && !is_marker(0, y)) continue;
        for (int x = 1; x < w; ++x)
            if (is_marker(x, y)) clear(x, y);
        if (y != 0) clear(0, y);
    }
    clear(0, 0);
    // Rebuilt from the cleared base level so that coarser levels carry no marker colour.
    picture = make_mip_chain(mip_base(picture), MipAlpha::Mean);
    return cut;
}

// A picture that cannot be read, or that lacks four channels, gets a message and an empty font.
// The TextFont slot is uploaded and its pixels dropped; the other slots keep their pixels for
// render_text_to_image, which needs them.
void load_fonts() {
    free_fonts();
    for (int slot = 0; slot < kFontSlots; ++slot) {
        Font& font = text_state.fonts[slot];
        font = Font{};
        Image picture;
        if (!read_rgba(kFontFiles[slot].name, picture) || picture.channels != 4) {
            char message[600];
            snprintf(message, sizeof message, "Can't open font '%.512s'", kFontFiles[slot].name);
            print_message(message);
            cut_font(font.image, kFontFiles[slot].chars, font);  // all rectangles empty
            continue;
        }
        font.image = make_mip_chain(picture, MipAlpha::Mean);
        cut_font(font.image, kFontFiles[slot].chars, font);
        if (slot == TextFont) {
            size_t memory = 0;
            font.texture = create_texture(font.image, 0, memory);
            font.image = MipChain{};
        }
    }
}

void free_fonts() {
    for (Font& font : text_state.fonts) {
        if (font.texture) glDeleteTextures(1, &font.texture);
        font = Font{};
    }
}

// Returns the widest line, in cell heights: a newline starts a new line at 0, escapes add nothing,
// and trailing spaces count.
float text_width(const char* text, const Font& font) {
    float x = 0, widest = 0;
    int numbers[kMaxEscapeNumbers];
    for (const char* p = text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c == 27) {
            int count;
            char final_byte;
            p = read_escape(p, numbers, count, final_byte);
            continue;
        }
        ++p;
        if (c == '\t') {
            x = next_tab(font, x);
        } else if (c == '\n' || c == '\r') {
            x = 0;
            continue;
        } else {
            x += font.advance[c];
        }
        widest = std::max(widest, x);
    }
    return widest;
}

// Quads and runs are in cell-height units, with line n spanning y = -n to -n + 1. A run gathers
// consecutive glyphs and the spaces between them in one style. It records the position and colour
// of its first glyph, and an escape, tab or line break ends it.
void layout_text(const Font& font, float r, float g, float b, float a, const char* text, TextStyle style,
                 std::vector<GlyphQuad>& quads, std::vector<TextRun>& runs) {
    quads.clear();
    runs.clear();
    if (!text || only_white_space(text)) return;
    bool palette_mode = false, bold = style.bold, shadow = style.shadow;
    int index = 0;
    float x = 0, y = 0;
    bool run_open = false;
    auto colour = [&](float out[4]) {
        if (palette_mode) {
            palette_colour(index + (bold ? 8 : 0), out);
            out[3] = a;
        } else {
            // Bold brightens a plain colour by 0.25 per channel, capped at 1: 0.75 becomes 1.0. In
            // palette mode it selects the full-intensity half instead.
            out[0] = bold ? std::min(r + 0.25f, 1.0f) : r;
            out[1] = bold ? std::min(g + 0.25f, 1.0f) : g;
            out[2] = bold ? std::min(b + 0.25f, 1.0f) : b;
            out[3] = a;
        }
    };
    int numbers[kMaxEscapeNumbers];
    for (const char* p = text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c == 27) {
            int count;
            char final_byte;
            p = read_escape(p, numbers, count, final_byte);
            if (final_byte != 'm') continue;
            // "ESC [ m" with no numbers acts as a reset, like 0.
            if (count == 0) numbers[count++] = 0;
            for (int i = 0; i < count; ++i) {
                const int n = numbers[i];
                if (n == 0) {
                    palette_mode = false;
                    bold = false;
                    shadow = false;
                } else if (n == 1) {
                    bold = true;
                } else if (n == 22) {
                    bold = false;
                } else if (n >= 30 && n <= 37 && !shadow) {
                    palette_mode = true;
                    index = n - 30;
                } else if (n >= 40 && n <= 47 && shadow) {
                    palette_mode = true;
                    index = n - 40;
                    shadow = false;
                }
            }
            run_open = false;
            continue;
        }
        ++p;
        if (c == '\r' || c == '\n') {
            x = 0;
            if (c == '\n') y -= 1;
            run_open = false;
            continue;
        }
        if (c == '\t') {
            x = next_tab(font, x);
            run_open = false;
            continue;
        }
        if (c == ' ') {
            // Spaces join an open run but never start one, so leading spaces only move x.
            if (run_open) runs.back().text += ' ';
            x += space_advance(font);
            continue;
        }
        GlyphQuad q;
        q.x0 = x;
        q.y0 = y;
        q.x1 = x + font.advance[c];
        q.y1 = y + 1;
        std::copy(font.rect[c], font.rect[c] + 4, &q.s0);
        colour(q.rgba);
        quads.push_back(q);
        if (!run_open) {
            TextRun run;
            run.x = x;
            run.y = y;
            std::copy(q.rgba, q.rgba + 4, run.rgba);
            run.bold = bold;
            run.shadow = shadow;
            runs.push_back(run);
            run_open = true;
        }
        runs.back().text += char(c);
        x = q.x1;
    }
}

void draw_text(float r, float g, float b, float a, const char* text, TextStyle style) {
    const Font& font = text_state.fonts[TextFont];
    if (!text || font.texture == 0 || only_white_space(text)) return;
    std::vector<GlyphQuad>& quads = text_state.scratch_quads;
    std::vector<TextRun>& runs = text_state.scratch_runs;
    layout_text(font, r, g, b, a, text, style, quads, runs);
    // Each run's position is moved by the x–y part of the model view only; depth and projection
    // are not applied.
    if (text_state.hook) {
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        for (TextRun& run : runs) {
            const float x = run.x, y = run.y;
            run.x = m[0] * x + m[4] * y + m[12];
            run.y = m[1] * x + m[5] * y + m[13];
            text_state.hook(run);
        }
    }

    // Blending and texturing stay enabled after the call; only the client arrays are turned off
    // and the colour reset to white.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind_texture(font.texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    float vertices[kQuadsPerBatch * 4 * 3], coords[kQuadsPerBatch * 4 * 2], colours[kQuadsPerBatch * 4 * 4];
    GLushort indices[kQuadsPerBatch * 6];
    // The index pattern is the same for every batch, so it is built once: triangles (v, v+1, v+2)
    // and (v, v+2, v+3) per quad.
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        const GLushort v = GLushort(q * 4);
        const GLushort quad[6] = {v, GLushort(v + 1), GLushort(v + 2), v, GLushort(v + 2), GLushort(v + 3)};
        std::copy(quad, quad + 6, indices + q * 6);
    }
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glColorPointer(4, GL_FLOAT, 0, colours);
    for (size_t first = 0; first < quads.size(); first += kQuadsPerBatch) {
        const int n = int(std::min(quads.size() - first, size_t(kQuadsPerBatch)));
        for (int i = 0; i < n; ++i) {
            const GlyphQuad& q = quads[first + size_t(i)];
            // Top-left, top-right, bottom-right, bottom-left.
            const float corner[4][4] = {{q.x0, q.y1, q.s0, q.t0},
                                        {q.x1, q.y1, q.s1, q.t0},
                                        {q.x1, q.y0, q.s1, q.t1},
                                        {q.x0, q.y0, q.s0, q.t1}};
            for (int k = 0; k < 4; ++k) {
                float* v = vertices + (i * 4 + k) * 3;
                v[0] = corner[k][0];
                v[1] = corner[k][1];
                v[2] = 0;
                coords[(i * 4 + k) * 2] = corner[k][2];
                coords[(i * 4 + k) * 2 + 1] = corner[k][3];
                std::copy(q.rgba, q.rgba + 4, colours + (i * 4 + k) * 4);
            }
        }
        glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, indices);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor4f(1, 1, 1, 1);
}

void draw_text_plain(float r, float g, float b, float a, const char* text) { draw_text(r, g, b, a, text); }

void draw_text_white(const char* text) { draw_text(1, 1, 1, 1, text); }

void draw_text_shadowed(float r, float g, float b, float a, const char* text) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The shadow sits 1/16 of a line right and down, drawn first in black at half alpha so the
    // text covers it. The matrix pop keeps the offset from reaching the second draw.
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    TextStyle shadow;
    shadow.shadow = true;
    draw_text(0, 0, 0, a / 2, text, shadow);
    glPopMatrix();
    draw_text(r, g, b, a, text);
}

void draw_text_hud(const char* text) { draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, text); }

void draw_text_centred(float r, float g, float b, float a, float left, float right, const char* text) {
    glPushMatrix();
    // glPushMatrix and glTranslatef act on the current matrix mode, so the model view must be
    // current. Example: left 0, right 10 and width 4 give an offset of 3.
    glTranslatef(((right - left) - text_width(text)) / 2 + left, 0, 0);
    draw_text(r, g, b, a, text);
    glPopMatrix();
}

void draw_text_centred_shadowed(float r, float g, float b, float a, float left, float right, const char* text) {
    glPushMatrix();
    glTranslatef(((right - left) - text_width(text)) / 2 + left, 0, 0);
    draw_text_shadowed(r, g, b, a, text);
    glPopMatrix();
}

void draw_text_right_shadowed(float r, float g, float b, float a, float right, const char* text) {
    glPushMatrix();
    glTranslatef(right - text_width(text), 0, 0);
    draw_text_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// Blends NumberFont glyphs, centred, into an RGBA image on the CPU; escapes are skipped with no
// effect. Width is the sum of the glyphs' cell widths in source pixels, and height is the tallest
// cell. Characters outside the digit font add nothing.
void render_text_to_image(Image& image, float r, float g, float b, float a, const char* text) {
    const Font* font = &text_state.fonts[NumberFont];
    if (font->image.pixels.empty() || !text || !*text || image.channels != 4) return;
    auto measure = [&](const Font& f, int& width, int& height) {
        width = height = 0;
        int numbers[kMaxEscapeNumbers];
        for (const char* p = text; *p;) {
            if (*p == 27) {
                int count;
                char final_byte;
                p = read_escape(p, numbers, count, final_byte);
                continue;
            }
            const float* q = f.rect[(unsigned char)*p++];
            width += int(q[2] * float(f.image.width)) - int(q[0] * float(f.image.width));
            height = std::max(height, int(q[3] * float(f.image.height)) - int(q[1] * float(f.image.height)));
        }
    };
    int width, height;
    measure(*font, width, height);
    const Font& condensed = text_state.fonts[CondensedNumberFont];
    // Example: for a 64-pixel-wide image, text wider than 72 pixels switches to the condensed font
    // when it is loaded.
    if (width > 9 * image.width / 8 && !condensed.image.pixels.empty()) {
        font = &condensed;
        measure(*font, width, height);
    }
    int x = image.width / 2 - width / 2;
    const int y = image.height / 2 - height / 2;
    const MipChain& src = font->image;
    int numbers[kMaxEscapeNumbers];
    for (const char* p = text; *p;) {
        if (*p == 27) {
            int count;
            char final_byte;
            p = read_escape(p, numbers, count, final_byte);
            continue;
        }
        const float* q = font->rect[(unsigned char)*p++];
        const int x0 = int(q[0] * float(src.width)), x1 = int(q[2] * float(src.width));
        const int y0 = int(q[1] * float(src.height)), y1 = int(q[3] * float(src.height));
        for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx) {
                const int dx = x + sx - x0, dy = y + sy - y0;
                if (dx < 0 || dy < 0 || dx >= image.width || dy >= image.height) continue;
                const uint8_t* s = pixel(src, sx, sy);
                uint8_t* d = &image.pixels[(size_t(dy) * size_t(image.width) + size_t(dx)) * 4];
                const float sa = s[3] / 255.0f * a;
                const float sc[3] = {s[0] / 255.0f * r, s[1] / 255.0f * g, s[2] / 255.0f * b};
                // Colour is the tinted source times sa plus the destination times 1 − sa; alpha is
                // sa² plus the destination alpha times 1 − sa.
                for (int k = 0; k < 3; ++k) d[k] = uint8_t((sc[k] * sa + d[k] / 255.0f * (1 - sa)) * 255);
                d[3] = uint8_t((sa * sa + d[3] / 255.0f * (1 - sa)) * 255);
            }
        x += x1 - x0;
    }
}

void begin_text_screen(const ScreenTangents& view, float lines) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float u = 2 * view.ty / lines;
    glTranslatef(-view.tx, view.ty - u, -1);
    glScalef(u, u, 1);
}

void end_text_screen() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Leaves texturing off, and blending off as well; draw_text turns both back on.
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
