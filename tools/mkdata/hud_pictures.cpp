#include "hud_pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "output_files.h"

namespace {

constexpr char kBoldFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr char kCondensedFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
constexpr double kPi = 3.14159265358979323846;

// One FreeType face at one pixel size, released with the record.
struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Face(const char* file, int pixels) {
        if (FT_Init_FreeType(&library) != 0) return;
        if (FT_New_Face(library, file, 0, &face) != 0) {
            face = nullptr;
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    }
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    explicit operator bool() const { return face != nullptr; }
};

struct Rgba {
    uint8_t r, g, b, a;
};

Image blank(int width, int height, Rgba fill = {0, 0, 0, 0}) {
    Image image{width, height, 4, {}};
    image.pixels.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = fill.r;
        image.pixels[i + 1] = fill.g;
        image.pixels[i + 2] = fill.b;
        image.pixels[i + 3] = fill.a;
    }
    return image;
}

uint8_t* at(Image& image, int x, int y) {
    return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

// "Over" blending of a colour with coverage 0..1, in integers so every run writes the same bytes.
void blend(Image& image, int x, int y, Rgba c, double coverage) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0) return;
    int sa = int(std::lround(std::min(coverage, 1.0) * c.a));
    uint8_t* d = at(image, x, y);
    int da = d[3];
    int out_a = sa + da * (255 - sa) / 255;
    if (out_a == 0) return;
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
        d[k] = uint8_t((src[k] * sa + d[k] * da * (255 - sa) / 255) / out_a);
    d[3] = uint8_t(out_a);
}

// Draws one character with its pen at (x, baseline); returns the advance in pixels.
int draw_char(Image& image, Face& face, unsigned char c, int x, int baseline, Rgba colour) {
    if (FT_Load_Char(face.face, c, FT_LOAD_RENDER) != 0) return 0;
    FT_GlyphSlot g = face.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col) {
            int v = bm.buffer[row * unsigned(bm.pitch) + col];
            blend(image, x + g->bitmap_left + int(col), baseline - g->bitmap_top + int(row), colour,
                  v / 255.0);
        }
    return int(g->advance.x >> 6);
}

int text_pixels(Face& face, const std::string& text) {
    int width = 0;
    for (unsigned char c : text)
        if (FT_Load_Char(face.face, c, FT_LOAD_DEFAULT) == 0) width += int(face.face->glyph->advance.x >> 6);
    return width;
}

void draw_centred(Image& image, Face& face, const std::string& text, int cx, int baseline, Rgba colour) {
    int x = cx - text_pixels(face, text) / 2;
    for (unsigned char c : text) x += draw_char(image, face, c, x, baseline, colour);
}

// Filled disc or ring, antialiased by 4x4 supersampling.
void ring(Image& image, double cx, double cy, double r0, double r1, Rgba colour) {
    for (int y = int(cy - r1) - 1; y <= int(cy + r1) + 1; ++y)
        for (int x = int(cx - r1) - 1; x <= int(cx + r1) + 1; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    double d = std::sqrt(dx * dx + dy * dy);
                    inside += d >= r0 && d <= r1;
                }
            blend(image, x, y, colour, inside / 16.0);
        }
}

// A thick line from a to b, antialiased by supersampling.
void line(Image& image, double ax, double ay, double bx, double by, double half_width, Rgba colour) {
    int x0 = int(std::min(ax, bx) - half_width) - 1, x1 = int(std::max(ax, bx) + half_width) + 1;
    int y0 = int(std::min(ay, by) - half_width) - 1, y1 = int(std::max(ay, by) + half_width) + 1;
    double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4 - ax, py = y + (sy + 0.5) / 4 - ay;
                    double t = std::clamp((px * vx + py * vy) / len2, 0.0, 1.0);
                    double dx = px - t * vx, dy = py - t * vy;
                    inside += dx * dx + dy * dy <= half_width * half_width;
                }
            blend(image, x, y, colour, inside / 16.0);
        }
}

void rect(Image& image, int x0, int y0, int x1, int y1, Rgba colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend(image, x, y, colour, 1.0);
}

}  // namespace

std::string font_problem() {
    Face bold(kBoldFace, 16), condensed(kCondensedFace, 16);
    if (!bold) return std::string("can't open the font ") + kBoldFace;
    if (!condensed) return std::string("can't open the font ") + kCondensedFace;
    return "";
}

namespace {

// A font picture of the characters in order, in cells `cell_height` high with the pen at
// `baseline` below each row's top.
Image font_picture(Face& face, const std::string& chars, int cell_height, int baseline, Rgba ink) {
    // Cell widths: the marker column, the glyph's advance and one pixel of air.
    struct Cell {
        unsigned char c;
        int width;
    };
    std::vector<std::vector<Cell>> rows(1);
    int used = 0;
    for (unsigned char c : chars) {
        FT_Load_Char(face.face, FT_ULong(c), FT_LOAD_DEFAULT);
        int width = 1 + int(face.face->glyph->advance.x >> 6) + 1;
        if (used + width >= kFontWidth) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back({c, width});
        used += width;
    }
    int height = 1;
    while (height < int(rows.size()) * cell_height) height *= 2;
    Image image = blank(kFontWidth, height, {255, 255, 255, 0});
    for (size_t r = 0; r < rows.size(); ++r) {
        int top = int(r) * cell_height, x = 0;
        for (const Cell& cell : rows[r]) {
            std::copy(kFontMarker, kFontMarker + 4, at(image, x, top));
            // The glyph's pen starts right after the marker column.
            FT_Load_Char(face.face, cell.c, FT_LOAD_DEFAULT);
            draw_char(image, face, cell.c, x + 1, top + baseline, ink);
            x += cell.width;
        }
        // The row's last cell closes at a marker; the rest of the row is a spare cell the reader
        // skips as it reaches the picture's edge.
        std::copy(kFontMarker, kFontMarker + 4, at(image, x, top));
    }
    // Cell rows below the last one stay empty; a marker in column 0 closes the last.
    int end = int(rows.size()) * cell_height;
    if (end < height) std::copy(kFontMarker, kFontMarker + 4, at(image, 0, end));
    return image;
}

// Number-plate digits: tall, with their tops at the cells' tops, as plates align glyph tops. They
// are black: a plate takes its foreground colour where the painted digits darken it. Plates are
// 128 texels wide: four plain digits fit, and five ("12345") are wider than 9/8 of the plate, so
// they are painted in the condensed digits, which are made small enough to fit.
Image digits_picture(const char* file, int pixels) {
    Face face(file, pixels);
    FT_Load_Char(face.face, '8', FT_LOAD_RENDER);
    const int top = face.face->glyph->bitmap_top;
    return font_picture(face, "0123456789", top + 3, top + 1, {0, 0, 0, 255});
}

}  // namespace

Image text_font_picture() {
    Face face(kBoldFace, 24);
    std::string chars;
    for (int c = '!'; c <= '~'; ++c) chars += char(c);
    return font_picture(face, chars, kFontCellHeight, 1 + int(face.face->size->metrics.ascender >> 6),
                        {255, 255, 255, 255});
}

Image number_font_picture() { return digits_picture(kBoldFace, 44); }
Image condensed_number_font_picture() { return digits_picture(kCondensedFace, 36); }

Image tachometer_picture() {
    const int size = 256;
    const double c = size / 2.0;
    Image image = blank(size, size);
    ring(image, c, c, 0, 126, {20, 20, 24, 235});
    ring(image, c, c, 118, 124, {200, 200, 205, 255});
    // The red zone from 13000 rpm, then the ticks: 270 degrees clockwise from 135 degrees left of
    // straight up (0 rpm) to 135 degrees right (16000 rpm).
    auto angle = [](double rpm) { return (rpm / 16000.0 * 270.0 - 135.0) * kPi / 180.0; };
    for (double rpm = 13000; rpm <= 16000; rpm += 25) {
        double a = angle(rpm);
        line(image, c + 98 * std::sin(a), c - 98 * std::cos(a), c + 114 * std::sin(a), c - 114 * std::cos(a), 2.5,
             {210, 30, 20, 255});
    }
    Face numbers(kCondensedFace, 22), label(kBoldFace, 14);
    for (int k = 0; k <= 32; ++k) {
        double a = angle(k * 500.0), inner = k % 2 == 0 ? 96 : 106;
        Rgba colour = k >= 26 ? Rgba{255, 80, 60, 255} : Rgba{240, 240, 240, 255};
        line(image, c + inner * std::sin(a), c - inner * std::cos(a), c + 114 * std::sin(a), c - 114 * std::cos(a),
             k % 2 == 0 ? 2.2 : 1.2, colour);
        if (k % 2 == 0)
            draw_centred(image, numbers, std::to_string(k / 2), int(c + 78 * std::sin(a)),
                         int(c - 78 * std::cos(a)) + 8, colour);
    }
    draw_centred(image, label, "x1000 rpm", int(c), int(c) + 70, {170, 170, 175, 255});
    ring(image, c, c, 0, 12, {70, 70, 75, 255});
    return image;
}

Image shifter_picture() {
    const int cell = 128;
    Image image = blank(3 * cell, 3 * cell);
    Face face(kBoldFace, 84);
    const char* symbols[9] = {"1", "2", "3", "4", "5", "6", "N", "R", "-"};
    for (int g = 0; g < 9; ++g) {
        int cx = (g % 3) * cell + cell / 2, cy = (g / 3) * cell + cell / 2;
        ring(image, cx, cy, 0, 46, {15, 15, 18, 220});
        ring(image, cx, cy, 42, 46, {255, 190, 40, 255});
        draw_centred(image, face, symbols[g], cx, cy + 30, {255, 255, 255, 255});
    }
    return image;
}

Image pitboard_picture() {
    // The HUD shows rows 0.1875..0.875 of the picture on a board 1 wide and 0.6875 high.
    const int w = 256, h = 256, top = 48, bottom = 224;
    Image image = blank(w, h);
    rect(image, 0, top, w, bottom, {25, 25, 25, 255});
    rect(image, 6, top + 6, w - 6, bottom - 6, {250, 214, 40, 255});
    for (int x = 6; x < w - 6; x += 2) rect(image, x, top + 6, x + 1, top + 10, {220, 180, 20, 255});
    return image;
}

Image title_picture() {
    const int w = 1024, h = 512;
    Image image = blank(w, h, {0, 0, 0, 255});
    // Evening sky over rolling dirt hills, and the name.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = at(image, x, y);
            double t = double(y) / h;
            p[0] = uint8_t(30 + 200 * t);
            p[1] = uint8_t(40 + 90 * t);
            p[2] = uint8_t(90 - 40 * t);
        }
    for (int x = 0; x < w; ++x) {
        double hill = 360 + 30 * std::sin(x * 0.011) + 18 * std::sin(x * 0.031 + 1.0);
        double near_hill = 420 + 22 * std::sin(x * 0.017 + 2.0);
        for (int y = int(hill); y < h; ++y) blend(image, x, y, {90, 60, 35, 255}, 1.0);
        for (int y = int(near_hill); y < h; ++y) blend(image, x, y, {60, 38, 22, 255}, 1.0);
    }
    Face big(kBoldFace, 140), small(kBoldFace, 30);
    draw_centred(image, big, "TARVEX", w / 2 + 5, 245, {0, 0, 0, 160});
    draw_centred(image, big, "TARVEX", w / 2, 240, {255, 255, 255, 255});
    draw_centred(image, small, "MOTOCROSS", w / 2, 300, {255, 190, 40, 255});
    return image;
}

bool write_hud_pictures(const std::string& out_dir, std::string& problem) {
    problem = font_problem();
    if (!problem.empty()) return false;
    return save_png_output(out_dir + "/font.png", text_font_picture(), problem) &&
           save_png_output(out_dir + "/numbers.png", number_font_picture(), problem) &&
           save_png_output(out_dir + "/numbers-condensed.png", condensed_number_font_picture(), problem) &&
           save_png_output(out_dir + "/tach.png", tachometer_picture(), problem) &&
           save_png_output(out_dir + "/shifter.png", shifter_picture(), problem) &&
           save_png_output(out_dir + "/pitboard.png", pitboard_picture(), problem) &&
           save_png_output(out_dir + "/title.png", title_picture(), problem);
}
