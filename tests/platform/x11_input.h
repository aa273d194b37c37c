#pragma once
// Input as the X server delivers it: a window manager's close request and keys typed through
// XTEST. Kept apart from the tests because Xlib's macros clash with GoogleTest's names.
struct SDL_Window;

// What a window manager's close button does: sends WM_DELETE_WINDOW to the window.
bool send_close_request(SDL_Window* window);

// Presses or releases the key that carries an X keysym ("Control_R", "KP_Enter") through
// XTEST, exactly that key and no modifier with it. False when the keysym has no key.
bool send_key(SDL_Window* window, const char* keysym, bool pressed);
