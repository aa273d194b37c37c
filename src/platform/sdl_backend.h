#pragma once
// The SDL2 back end: a window with an OpenGL compatibility context, the desktop's display modes,
// keyboard, mouse and joysticks. A window close, SDL's quit request, SIGINT and SIGTERM each
// reach the game as one "Close" press.
#include "platform/platform.h"

struct SDL_Window;

// Starts SDL's video (and, when it can, joystick) support and makes `platform` use it. False,
// with the reason logged, when video cannot start (no display, no usable driver); `platform` is
// then left untouched so the caller can report it or choose the headless back end.
bool platform_init_sdl(Platform& platform);

// The open window, or null (for screenshots and tests).
SDL_Window* sdl_window(Platform& platform);
