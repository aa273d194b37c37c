/*
 * Finds the X display and window behind an SDL window through SDL's window-manager info. It then
 * either hands them to the close-request sender, or turns a keysym name into a keycode and fakes
 * that key's press or release through XTEST. Both return false when the window is not on X11.
 */
#include "x11_input.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "support/x11_close_request.h"

namespace {

Display* display_of(SDL_Window* window, Window* x_window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return nullptr;
    *x_window = wm.info.x11.window;
    return wm.info.x11.display;
}

}  // namespace

bool send_close_request(SDL_Window* window) {
    Window x_window;
    Display* display = display_of(window, &x_window);
    return display && send_close_request(display, x_window);
}

bool send_key(SDL_Window* window, const char* keysym, bool pressed) {
    Window x_window;
    Display* display = display_of(window, &x_window);
    if (!display) return false;
    KeySym sym = XStringToKeysym(keysym);
    // XKeysymToKeycode gives 0 for a keysym the keyboard map lacks, so that case ends in false
    // like an unknown name.
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0 || !XTestFakeKeyEvent(display, code, pressed ? True : False, CurrentTime)) return false;
    // Flushes so the faked event reaches the server before the caller goes on to pump SDL events.
    XFlush(display);
    return true;
}
