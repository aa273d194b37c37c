/*
 * Sends the window a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, then flushes. It
 * returns false only when XSendEvent reports failure.
 */
#include "x11_close_request.h"

bool send_close_request(Display* display, Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &close)) return false;
    XFlush(display);
    return true;
}
