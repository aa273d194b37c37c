#pragma once
// Keys from SDL as the game knows them: PC scan codes (0x100 marking an extended key), so key
// names, bindings and the configuration file read the same on every platform.

// The scan code of an SDL scancode, or -1 for keys the game has no code for (and for values
// outside SDL's range).
int sdl_scan_code(int sdl_scancode);

// The SDL scancode of a scan code, or 0 (SDL's unknown) when none maps to it.
int sdl_scancode_of(int scan_code);

// SDL's own name of a key the built-in key names leave out (Left Alt, Scroll Lock, F13...), or
// null. Keys with a built-in name keep it, so they are named the same everywhere.
const char* sdl_key_name(int scan_code);

// The character a key types that SDL sends no text for: Return and Keypad Enter 13, Backspace 8,
// Tab 9, Delete 127, Escape 27; -1 for every other key.
int sdl_key_character(int sdl_scancode);
