#include "platform/message_box.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool g_windowed = true;
}

void message_box_set_windowed(bool windowed) { g_windowed = windowed; }

void message_box(const char* title, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    fprintf(stderr, "%s: %s%s", title, text, text[0] && text[strlen(text) - 1] == '\n' ? "" : "\n");
    // Only try a window when a display is there; SDL would otherwise fail slowly or noisily.
    if (g_windowed && (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
