#pragma once
// The fonts and the HUD's pictures, rasterised from the DejaVu faces with FreeType.
//
// The font picture holds the 94 printable characters '!'..'~' in code order, each in a cell of
// its own. Cells are marked with the colour of pixel (0, 0): a marker in a cell row's top pixel
// row starts each cell, and a marker in pixel column 0 starts each cell row. Each row's last
// cell closes at a marker too: what lies beyond, up to the picture's edge, is a spare cell that
// the reader skips by starting the next row.
#include <string>

#include "image/image.h"

inline constexpr int kFontWidth = 512;
inline constexpr int kFontCellHeight = 32;
inline constexpr uint8_t kFontMarker[4] = {255, 0, 255, 255};

// Which faces the generator draws with; empty when FreeType or the fonts are missing.
std::string font_problem();

Image text_font_picture();
// "numbers.png" and "numbers-condensed.png": the digits for number plates, black on clear.
Image number_font_picture();
Image condensed_number_font_picture();
Image tachometer_picture();  // "tach.png": a dial for 0..16000 rpm, 270 degrees of sweep
Image shifter_picture();     // "shifter.png": 3 x 3 gear symbols, gear index g at (g % 3, g / 3)
Image pitboard_picture();    // "pitboard.png"
Image title_picture();       // "title.png": the loading screen, twice as wide as high

// Writes the three fonts and four pictures into the data root.
bool write_hud_pictures(const std::string& out_dir, std::string& problem);
