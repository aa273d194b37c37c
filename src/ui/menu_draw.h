#pragma once
// Drawing the front end's page over the frame: the screen darkened, the title, the items with
// the selection highlighted, values to the right of their labels, numbers with a slider, the
// page's notes and the version in a corner. The layout is the one the mouse is tested against.
#include "ui/console.h"
#include "ui/menu.h"

// Lays the page out for the window and draws it; nothing when no page is on screen.
void draw_front_end(FrontEnd& fe, int width, int height, double game_clock);

// The console page: the message view over the darkened screen and the line being typed below it.
void draw_console(const Console& console, int width, int height);
