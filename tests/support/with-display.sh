#!/bin/sh
# Runs a test program with an X display: the one there is, or a virtual one from xvfb-run.
# Rendering uses Mesa's software renderer so pictures are the same on every machine.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
if [ -n "$DISPLAY" ] || ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
