/*
 * Draws the menus and the console over the race with fixed-function GL, in window pixels with y
 * down. draw_front_end lays the current page out first, then places the title, items, sliders,
 * text cursor, standings table and notes from fe.layout's rectangles, so drawing and mouse hit
 * tests use the same positions. Each drawing path runs between begin_pixels and end_pixels, which
 * push and pop both matrices around its work. Every outside text passes through shown() before it
 * is drawn. The Quit page draws its own screen instead of items, and the console page is drawn
 * only by draw_console.
 */
#include "ui/menu_draw.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "core/version.h"
#include "render/text.h"

namespace {

// Pixel coordinates, y down, for the whole front end.
void begin_pixels(int width, int height) {
    // The ortho bounds put height at the bottom and 0 at the top, so y grows downward like
    // ItemRect. Depth test, lighting and culling are switched off so the overlay covers the race;
    // end_pixels pops the matrices but does not switch these back on.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
}

void end_pixels() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Text `size` pixels tall with its top-left corner at (x, y).
void text_at(float x, float y, float size, float r, float g, float b, float a, const char* text) {
    // Text is drawn at unit size, so it is scaled by size and flipped in y to read upright in the
    // y-down projection; the origin moves to y + size, the bottom of the line.
    glPushMatrix();
    glTranslatef(x, y + size, 0);
    glScalef(size, -size, 1);
    draw_text_shadowed(r, g, b, a, text);
    glPopMatrix();
}

float text_pixels(const char* text, float size) { return text_width(text) * size; }

// Texts from outside (names typed or read from the configuration) are shown, never obeyed: their
// control bytes would be colour escapes.
std::string shown(const std::string& text) {
    // Bytes 0..31 become '?', so "a\tb" shows as "a?b"; bytes from 127 up pass unchanged.
    std::string out = text;
    for (char& c : out)
        if ((unsigned char)c < 32) c = '?';
    return out;
}

void draw_slider(const ItemRect& r, const NumberSetting& n, float line, bool selected) {
    const float mid = (r.y0 + r.y1) / 2;
    const float half = line * 0.12f;
    fill_rect(0.25f, 0.25f, 0.25f, 0.9f, r.slider_left, mid - half, r.slider_right, mid + half);
    const double span = n.max - n.min;
    // The fill covers the value's fraction of the range: min 0, max 10, value 2.5 gives t 0.25, a
    // quarter of the track. A value outside the range pins to an end, and an empty range draws no
    // fill.
    const float t = span > 0 ? float(std::clamp((n.value - n.min) / span, 0.0, 1.0)) : 0.0f;
    const float x = r.slider_left + t * (r.slider_right - r.slider_left);
    fill_rect(1.0f, 0.75f, 0.16f, 0.9f, r.slider_left, mid - half, x, mid + half);
    const float knob = line * 0.3f;
    if (selected) fill_rect(1, 1, 1, 1, x - knob / 2, mid - knob, x + knob / 2, mid + knob);
    else fill_rect(0.85f, 0.85f, 0.85f, 1, x - knob / 2, mid - knob, x + knob / 2, mid + knob);
}

void draw_items(FrontEnd& fe) {
    const MenuLayout& l = fe.layout;
    // The items are rebuilt each frame; a rectangle names its item by index, and one whose index
    // falls outside the list is skipped.
    const std::vector<MenuItem> items = page_items(fe, fe.page);
    const float size = l.line * 0.8f;
    for (const ItemRect& r : l.rects) {
        if (r.item < 0 || r.item >= int(items.size())) continue;
        const MenuItem& item = items[size_t(r.item)];
        const bool selected = r.item == fe.selected;
        if (selected) fill_rect(1.0f, 0.75f, 0.16f, 0.3f, r.x0, r.y0, r.x1, r.y1);
        const float y = r.y0 + (l.line - size) / 2;
        const float bright = selected ? 1.0f : 0.85f;
        if (selected) text_at(l.label_x, y, size, 1, 0.9f, 0.4f, 1, shown(item.label).c_str());
        else text_at(l.label_x, y, size, bright, bright, bright, 1, shown(item.label).c_str());
        if (item.kind == ItemKind::Button) continue;
        std::string value = shown(item_value_text(fe, item));
        float x = r.value_x;
        if (item.kind == ItemKind::Number) {
            draw_slider(r, *item.number, l.line, selected);
            // A number's value text goes one line to the right of its slider instead of at
            // value_x.
            x = r.slider_right + l.line;
        }
        if (item.kind == ItemKind::Choice && item.chooser_title) value += "  ...";
        text_at(x, y, size, 1, 1, 1, 1, value.c_str());
        // The text cursor, a bar before the character it stands at.
        if (item.kind == ItemKind::Text && selected) {
            // When the cursor belongs to another text, the bar stands at the end of this one. The
            // width is measured on the shown text, the same string that was drawn.
            const int at = fe.cursor.text == item.text ? fe.cursor.position : int(item.text->text.size());
            const std::string before = shown(item.text->text.substr(0, size_t(std::max(0, at))));
            const float cx = x + text_pixels(before.c_str(), size);
            fill_rect(1, 1, 1, 1, cx, r.y0 + l.line * 0.1f, cx + 2, r.y1 - l.line * 0.1f);
        }
    }
    // Arrows say the page goes on above or below.
    if (!l.rects.empty()) {
        // The first rectangle's item above 0 means items scrolled off the top; the last one below
        // the final index means more follow.
        if (l.rects.front().item > 0) text_at(l.label_x - l.line, l.rects.front().y0, size, 1, 1, 1, 0.8f, "^");
        if (l.rects.back().item < int(items.size()) - 1)
            text_at(l.label_x - l.line, l.rects.back().y0, size, 1, 1, 1, 0.8f, "v");
    }
}

// The standings table under the page's buttons: the heading, the column names, then a row per
// entrant, best first, as many as fit; the player's row always shows, in grey.
void draw_standings(const FrontEnd& fe, float top, int width, int height) {
    const Series* series = shown_series(fe);
    if (!series) return;
    const StandingsTable table = standings_table(*series);
    const MenuLayout& l = fe.layout;
    const float size = l.line * 0.7f, row = size * 1.25f;
    const float left = l.label_x, right = float(width) * 0.95f;
    text_at(left, top, size, 1.0f, 0.75f, 0.16f, 1, shown(table.heading).c_str());
    top += row * 1.5f;
    // "No." and "Total" narrow, the rounds sharing what is left.
    const int rounds = int(table.columns.size()) - 2;
    const float first = size * 4, second = size * 5;
    // Example: size 14, left 100, right 950 leave 950-100-56-70 = 724 pixels; 10 rounds get 72.4
    // each, inside the clamp of 42..98. Columns starting at or past `right` are not drawn.
    const float round_width =
        rounds > 0 ? std::clamp((right - left - first - second) / float(rounds), size * 3, size * 7) : 0;
    auto column_x = [&](size_t c) {
        if (c == 0) return left;
        if (c == 1) return left + first;
        return left + first + second + float(c - 2) * round_width;
    };
    for (size_t c = 0; c < table.columns.size(); ++c)
        if (column_x(c) < right) text_at(column_x(c), top, size, 0.8f, 0.8f, 0.8f, 1, table.columns[c].c_str());
    top += row;
    // Rows fill from top down to 2.5 lines above the bottom, the band kept for the help line and
    // version, with at least one row.
    const int fit = std::max(1, int((float(height) - l.line * 2.5f - top) / row));
    std::vector<const StandingsRow*> rows;
    for (const StandingsRow& r : table.rows) rows.push_back(&r);
    if (int(rows.size()) > fit) {
        auto player = std::find_if(rows.begin(), rows.end(), [](const StandingsRow* r) { return r->player; });
        // A player row past the cut takes the last visible slot, replacing the entrant ranked
        // there.
        if (player - rows.begin() >= fit) std::swap(rows[size_t(fit - 1)], *player);
        rows.resize(size_t(fit));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const float y = top + float(i) * row;
        // Every second row gets a faint band for reading across.
        if (i % 2 == 1) fill_rect(1, 1, 1, 0.06f, left - size * 0.3f, y, right, y + row);
        const float grey = rows[i]->player ? 0.55f : 1.0f;
        for (size_t c = 0; c < rows[i]->cells.size(); ++c)
            if (column_x(c) < right) text_at(column_x(c), y, size, grey, grey, grey, 1, rows[i]->cells[c].c_str());
    }
}

void draw_quit_page(const FrontEnd& fe, int width, int height, double game_clock) {
    const float big = float(height) / 6;
    const char* name = "Tarvex";
    text_at((float(width) - text_pixels(name, big)) / 2, float(height) * 0.3f, big, 1.0f, 0.75f, 0.16f, 1, name);
    const float size = float(height) / 24;
    const char* prompt = "Press any key to exit or ESC to keep playing";
    text_at((float(width) - text_pixels(prompt, size)) / 2, float(height) * 0.6f, size, 1, 1, 1, 1, prompt);
    // The warning blinks twice a second: clock 1.3 gives fmod(2.6, 1) = 0.6 and shows it, clock
    // 1.1 gives 0.2 and hides it.
    if (fe.track_modified && std::fmod(2 * game_clock, 1.0) > 0.5) {
        const char* warning = "Track has been modified since last save!  Think about it!!!";
        text_at((float(width) - text_pixels(warning, size)) / 2, float(height) * 0.7f, size, 1, 0.2f, 0.2f, 1,
                warning);
    }
}

}  // namespace

void draw_front_end(FrontEnd& fe, int width, int height, double game_clock) {
    // Nothing is drawn with the menu closed, on the console page or for an empty window.
    if (fe.page == kNoMenuPage || fe.page == PageConsole || width <= 0 || height <= 0) return;
    // Laid out each frame, so the rectangles follow the current window size.
    layout_menu(fe, width, height);
    begin_pixels(width, height);
    fill_rect(0, 0, 0, 0.55f, 0, 0, float(width), float(height));
    const MenuLayout& l = fe.layout;
    const float small = l.line * 0.6f;
    text_at(float(width) - text_pixels(kTarvexVersion, small) - small, float(height) - small * 1.5f, small, 0.6f,
            0.6f, 0.6f, 1, kTarvexVersion);

    if (fe.page == PageQuit) {
        draw_quit_page(fe, width, height, game_clock);
        end_pixels();
        return;
    }
    text_at(l.label_x, l.title_y, l.line * 1.2f, 1.0f, 0.75f, 0.16f, 1, shown(page_title(fe, fe.page)).c_str());
    draw_items(fe);

    // Notes start half a line below the last item, or three lines below the title on a page
    // without items.
    float y = l.rects.empty() ? l.title_y + l.line * 3 : l.rects.back().y1 + l.line * 0.5f;
    if (fe.page == PageStandings) draw_standings(fe, y, width, height);
    for (const std::string& note : page_notes(fe, fe.page)) {
        // Notes stop above the bottom 2.5 lines so they never run into the help line and version.
        if (y > float(height) - l.line * 2.5f) break;
        text_at(l.label_x, y, small, 0.8f, 0.8f, 0.8f, 1, shown(note).c_str());
        y += small * 1.2f;
    }
    if (fe.page == PageMain && game_clock < 10) {
        // The notice stays fully opaque until clock 9 and fades out by 10: clock 9.5 gives alpha
        // 0.5.
        const float a = float(std::clamp(10 - game_clock, 0.0, 1.0));
        const char* lines[2] = {"Although this software depicts real objects and places, it is not",
                                "endorsed by or affiliated with any of the subjects depicted."};
        for (int i = 0; i < 2; ++i)
            text_at((float(width) - text_pixels(lines[i], small)) / 2, float(height) - small * (4.5f - 1.3f * float(i)),
                    small, 0.9f, 0.9f, 0.9f, a, lines[i]);
    }
    // What the keys do, for a player who has never seen the game.
    const char* help = fe.page == PageMain
                           ? "Up/Down: choose   Enter: select   Esc: close the menu"
                           : "Up/Down: choose   Enter: select   Left/Right: change   Esc: close the menu";
    text_at(small, float(height) - small * 1.5f, small, 0.7f, 0.7f, 0.7f, 1, help);
    end_pixels();
}

void draw_console(const Console& console, int width, int height) {
    if (width <= 0 || height <= 0) return;
    begin_pixels(width, height);
    fill_rect(0, 0, 0, 0.75f, 0, 0, float(width), float(height));
    // 50 message lines and the typed line below them fill the screen.
    const float line = float(height) / float(kConsoleViewLines + 2);
    const std::vector<std::string> lines = console_view(console);
    for (size_t i = 0; i < lines.size(); ++i)
        text_at(line * 0.5f, float(i) * line, line, 0.85f, 0.85f, 0.85f, 1, shown(lines[i]).c_str());
    const float y = float(kConsoleViewLines) * line + line * 0.5f;
    const std::string typed = "> " + shown(console.line.text);
    // A long line shows its end, where the typing is.
    const float room = float(width) - line * 2;
    size_t first = 0;
    while (first + 2 < typed.size() && text_pixels(typed.c_str() + first, line) > room) ++first;
    text_at(line * 0.5f, y, line, 1, 1, 1, 1, typed.c_str() + first);
    const int at = console.cursor.text == &console.line ? console.cursor.position : int(console.line.text.size());
    // Two is added for the "> " prefix; the bar's x is then measured from the same first character
    // the drawn line starts at.
    const std::string before = typed.substr(0, std::min(typed.size(), size_t(at) + 2));
    const float cx = line * 0.5f + text_pixels(before.c_str() + std::min(first, before.size()), line);
    fill_rect(1, 1, 1, 1, cx, y, cx + 2, y + line);
    end_pixels();
}
