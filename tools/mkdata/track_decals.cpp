#include "track_decals.h"

#include <algorithm>

#include "exact_math.h"
#include "output_files.h"

namespace {

// Upper-case letters of the sponsor's name, 5 x 7, top row first.
struct Glyph {
    char letter;
    const char* rows[7];
};
const Glyph kGlyphs[] = {
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
};

void put(Image& image, int x, int y, const uint8_t rgba[4]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::copy(rgba, rgba + 4, &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4]);
}

Decal place(const std::string& texture, Vec2 at, double angle, float size, float aspect) {
    Decal d;
    d.texture_name = texture;
    d.x = float(at.x), d.z = float(at.z);
    d.angle = float(angle), d.size = size, d.aspect = aspect;
    d.sin_angle = float(exact_sin(angle)), d.cos_angle = float(exact_cos(angle));
    return d;
}

}  // namespace

// Worn white paint: fully covering in the middle, thinner at the line's ends.
Image start_line_picture() {
    Image image{64, 8, 4, std::vector<uint8_t>(64 * 8 * 4, 0)};
    for (int y = 1; y < 7; ++y)
        for (int x = 0; x < 64; ++x) {
            int edge = std::min(x, 63 - x);
            const uint8_t paint[4] = {245, 245, 240, uint8_t(edge < 4 ? 60 + edge * 40 : 225)};
            put(image, x, y, paint);
        }
    return image;
}

// The name in white on an orange panel with a dark rim, on a clear background.
Image sponsor_picture() {
    Image image{128, 64, 4, std::vector<uint8_t>(128 * 64 * 4, 0)};
    const uint8_t rim[4] = {30, 30, 30, 230}, panel[4] = {240, 120, 20, 220}, ink[4] = {250, 250, 250, 255};
    for (int y = 6; y < 58; ++y)
        for (int x = 2; x < 126; ++x) put(image, x, y, y < 9 || y > 54 || x < 5 || x > 122 ? rim : panel);
    const char* name = "TARVEX";
    const int scale = 3, advance = 6 * scale, left = (128 - (6 * advance - scale)) / 2, top = (64 - 7 * scale) / 2;
    for (int i = 0; name[i]; ++i) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kGlyphs)
            if (g.letter == name[i]) glyph = &g;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (glyph->rows[row][column] == '#')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            put(image, left + i * advance + column * scale + dx, top + row * scale + dy, ink);
    }
    return image;
}

// Each picture's first coordinate runs to the right and its rows toward a rider at the gate
// looking down the start straight, so the name reads upright from there.
DecalTable start_decals(const Course& course, float extent) {
    const PathSample& gate = sample_at(course.paths[0], course.gate_s);
    const double angle = start_heading(course);
    const Vec2 ahead = gate.t, left = left_of(gate.t);
    const double box = course.start_half_width;
    DecalTable table;
    table.extent = extent;
    // The back of the start box, across its whole width, 8 ft behind the gate.
    table.decals.push_back(place("@decal-startline.png", gate.p - ahead * 8, angle, 1.5f, float(2 * box / 1.5)));
    // The name on the dirt 20 ft past the gate, and on the grass either side of the start box.
    table.decals.push_back(place("@decal-sponsor.png", gate.p + ahead * 20, angle, 7, 2));
    table.decals.push_back(place("@decal-sponsor.png", gate.p + left * (box + 9), angle, 6, 2));
    table.decals.push_back(place("@decal-sponsor.png", gate.p - left * (box + 9), angle, 6, 2));
    for (size_t i = 0; i < table.decals.size(); ++i) insert_decal(table, int(i));
    return table;
}

bool write_decal_pictures(const std::string& out_dir, std::string& problem) {
    return save_png_output(out_dir + "/decal-startline.png", start_line_picture(), problem) &&
           save_png_output(out_dir + "/decal-sponsor.png", sponsor_picture(), problem);
}
