// x11-close WINDOW: what a window manager's close button does, for tests on a bare X server:
// sends WM_DELETE_WINDOW to the window (its id as xdotool prints it).
#include <cstdio>
#include <cstdlib>

#include "x11_close_request.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: x11-close WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x11-close: no X display\n");
        return 1;
    }
    const bool sent = send_close_request(display, Window(strtoul(argv[1], nullptr, 0)));
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
