#pragma once
// What a window manager's close button does: sends WM_DELETE_WINDOW to an X window. For tests on
// a bare X server, where no window manager would.
#include <X11/Xlib.h>

bool send_close_request(Display* display, Window window);
