/*
 * Builds the trackside props (the start gate, a straw bale, a tuff block and a stake with course
 * tape) and the atlas pictures that colour them, then writes them all with write_trackside_models.
 * Each model is put together from MeshBuilder pieces (tube, slab, loft) whose surfaces point at a
 * cell of a four-cell atlas through cell(). The matching texture function paints those same cells,
 * so a model's cell numbers and its picture's painted cells must agree. The gate picture is
 * written as PNM and the others as PNG, and writing stops with false at the first save that fails.
 */
#include "trackside_models.h"

#include <cmath>

#include "image/pnm.h"
#include "output_files.h"
#include "track/timing_gates.h"

namespace {

// Looks up the swatch of atlas cell `index` from the layout alone, with no pixels, so models can
// name cells before any picture exists; the 4 matches the 4 every texture here passes to
// make_atlas.
Swatch cell(int index) { return cell_swatch(Atlas{{}, 4}, index); }

}  // namespace

ModelFile start_gate_model() {
    // Steel, Paint and Hinge are cells 0, 1 and 2, the same cells start_gate_texture paints grey
    // steel, white with red stripes, and dark grey.
    enum { Steel, Paint, Hinge };
    MeshBuilder metal, plate;
    // The hinge bar runs 0.1 past the frame on each side, from x -1.65 to 1.65.
    const double half = 1.55, length = 3.3;
    // The hinge bar across the front, the frame round the plate and its cross bars.
    tube(metal, {-half - 0.1, 0.0, 0.0}, {half + 0.1, 0.0, 0.0}, 0.09, 0.09, 12, cell(Hinge));
    for (double x : {-half, half}) tube(metal, {x, 0.05, 0.05}, {x, 0.05, length}, 0.06, 0.06, 8, cell(Steel));
    tube(metal, {-half, 0.05, length}, {half, 0.05, length}, 0.06, 0.06, 8, cell(Steel));
    // Cross bars at z 0.8, 1.6, 2.4 and 3.2, four in all, since the loop stops before 3.3.
    for (double z = 0.8; z < length; z += 0.8) tube(metal, {-half, 0.04, z}, {half, 0.04, z}, 0.035, 0.035, 6, cell(Steel));
    // The painted face the front wheels wait behind: facing up while the gate lies, toward the
    // riders once it is raised.
    slab(plate, {0, 0.06, length / 2 + 0.02}, {1, 0, 0}, {0, 0, -1},
         {-half + 0.04, -length / 2 + 0.06, half - 0.04, -length / 2 + 0.06, half - 0.04, length / 2 - 0.06,
          -half + 0.04, length / 2 - 0.06},
         0.03, cell(Paint), cell(Steel));
    return rigid_model({finish(metal, 48), finish(plate, 16)});
}

Image start_gate_texture() {
    Atlas a = make_atlas(64, 4);
    paint_cell(a, 0, {150, 152, 158}, 10, 51);
    paint_cell(a, 1, {235, 235, 235}, 4, 52);
    // Stripes start at y 0, 0.25, 0.5 and 0.75, each 0.1 tall: four red bands across the white
    // paint cell.
    for (double y = 0; y < 1; y += 0.25) paint_band(a, 1, y, y + 0.1, 0, {200, 30, 30});
    paint_cell(a, 2, {90, 90, 95}, 6, 53);
    return a.image;
}

ModelFile hay_bale_model() {
    MeshBuilder straw;
    // A square bale: rounded edges, two bands of twine.
    loft(straw, {{{-1.5, 0.7, 0}, 0.72, 0.62}, {{-1.44, 0.72, 0}, 0.78, 0.68}, {{1.44, 0.72, 0}, 0.78, 0.68},
                 {{1.5, 0.7, 0}, 0.72, 0.62}},
         {0, 0, 1}, 24, 6, cell(0));
    // Each twine band is a touch larger than the straw body (0.8 by 0.7 against 0.78 by 0.68), so
    // it stands proud of it, and it uses cell 1, which hay_bale_texture paints blue.
    for (double x : {-0.75, 0.75})
        loft(straw, {{{x - 0.03, 0.72, 0}, 0.8, 0.7}, {{x + 0.03, 0.72, 0}, 0.8, 0.7}}, {0, 0, 1}, 24, 6, cell(1),
             false);
    return rigid_model({finish(straw, 2)});
}

Image hay_bale_texture() {
    Atlas a = make_atlas(128, 4);
    paint_cell(a, 0, {205, 175, 95}, 40, 61);
    for (double y = 0.05; y < 1; y += 0.09) paint_band(a, 0, y, y + 0.02, 3.0, {170, 140, 70});
    paint_cell(a, 1, {60, 120, 190}, 8, 62);
    return a.image;
}

ModelFile tuff_block_model() {
    MeshBuilder block;
    // A hollow-looking plastic block: a boxy rounded section, a little narrower at the top.
    loft(block, {{{-2.0, 0.75, 0}, 0.7, 0.7}, {{-1.92, 0.8, 0}, 0.8, 0.8}, {{1.92, 0.8, 0}, 0.8, 0.8},
                 {{2.0, 0.75, 0}, 0.7, 0.7}},
         {0, 0, 1}, 20, 4, cell(0));
    return rigid_model({finish(block, 24)});
}

// The order must match the colours array in tuff_block_texture: index 0, with no name, is the
// yellow block saved as plain tuffblock.png.
std::vector<std::string> tuff_block_colours() { return {"", "red", "blue", "white"}; }

Image tuff_block_texture(int colour) {
    const Rgb colours[] = {{240, 200, 20}, {210, 30, 30}, {30, 80, 200}, {235, 235, 235}};
    Atlas a = make_atlas(64, 4);
    paint_cell(a, 0, colours[colour], 6, uint32_t(71 + colour));
    // A band at three quarters of the base colour, for red 210, 30, 30 giving 157, 22, 22.
    paint_band(a, 0, 0.45, 0.55, 0, {colours[colour].r * 3 / 4, colours[colour].g * 3 / 4, colours[colour].b * 3 / 4});
    return a.image;
}

ModelFile course_tape_model() {
    MeshBuilder stake, tape;
    tube(stake, {0, 0, 0}, {0, 3.0, 0}, 0.045, 0.035, 8, cell(0));
    // The tape hangs a little between stakes: three flat pieces sagging to the middle.
    const double heights[] = {2.7, 2.55, 2.55, 2.7};
    // Three pieces of 8/3 each span x 0 to 8, the same 8 ft step at which track_statues places
    // tape stakes.
    for (int i = 0; i < 3; ++i) {
        const double x0 = i * 8.0 / 3, x1 = (i + 1) * 8.0 / 3, y0 = heights[i], y1 = heights[i + 1];
        // The corners are given relative to the piece's centre, and each piece is 0.2 tall.
        slab(tape, {(x0 + x1) / 2, (y0 + y1) / 2, 0}, {1, 0, 0}, {0, 1, 0},
             {x0 - (x0 + x1) / 2, y0 - (y0 + y1) / 2 - 0.1, x1 - (x0 + x1) / 2, y1 - (y0 + y1) / 2 - 0.1,
              x1 - (x0 + x1) / 2, y1 - (y0 + y1) / 2 + 0.1, x0 - (x0 + x1) / 2, y0 - (y0 + y1) / 2 + 0.1},
             0.01, cell(1), cell(1));
    }
    return rigid_model({finish(stake, 8), finish(tape, 8)});
}

Image course_tape_texture() {
    Atlas a = make_atlas(64, 4);
    paint_cell(a, 0, {230, 230, 225}, 6, 81);
    paint_cell(a, 1, {240, 210, 20}, 4, 82);
    for (double y = -1; y < 2; y += 0.3) paint_band(a, 1, y, y + 0.15, 2.0, {25, 25, 25});
    return a.image;
}

bool write_trackside_models(const std::string& out_dir, std::string& problem) {
    auto file = [&](const std::string& name) { return out_dir + "/" + name; };
    // The + 1 drops the first character of each default name, and the file is saved under what
    // remains inside out_dir.
    const std::string gate = kDefaultGateModel + 1, gate_texture = kDefaultGateTexture + 1;
    if (!save_output(file(gate), model_file_text(start_gate_model()), problem) ||
        !save_output(file(gate_texture), encode_pnm(start_gate_texture()), problem) ||
        !save_output(file("haybale.jm"), model_file_text(hay_bale_model()), problem) ||
        !save_png_output(file("haybale.png"), hay_bale_texture(), problem) ||
        !save_output(file("tuffblock.jm"), model_file_text(tuff_block_model()), problem) ||
        !save_output(file("tape.jm"), model_file_text(course_tape_model()), problem) ||
        !save_png_output(file("tape.png"), course_tape_texture(), problem))
        return false;
    const std::vector<std::string> colours = tuff_block_colours();
    // Index 0 writes tuffblock.png and the rest write names like tuffblock-red.png, the names
    // track_statues asks for.
    for (size_t c = 0; c < colours.size(); ++c)
        if (!save_png_output(file(c == 0 ? "tuffblock.png" : "tuffblock-" + colours[c] + ".png"),
                             tuff_block_texture(int(c)), problem))
            return false;
    return true;
}
