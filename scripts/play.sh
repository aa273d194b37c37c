#!/usr/bin/env bash
# `make play`: the game in a window at its main menu, with the keys printed first.
set -euo pipefail
cd "$1"

cat <<'KEYS'
Tarvex starts at its main menu: Up/Down choose, Enter acts, Left/Right change a value, Esc
closes and opens the menu. Time Trial -> Start rides alone; New Race -> Start races the field.
The keys that ride:
  Left / Right arrows   steer              X   throttle
  C                     front brake        V   rear brake
  Up / Down arrows      shift up / down    Z   clutch
  Right Ctrl            sit / dab          B   walk the bike back
  N / M                 lean forward / back
  Pause  pause    /  \  skip / rewind a demo    [  ]  watch another rider    Tab  view
  T  console and chat    S  screenshot    Esc  menu (Quit is its last item)
KEYS

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open a window on; running a time trial headless for 10 s of game time."
  exec ./tarvex --headless --time-trial --run-tics 1280
fi
exec ./tarvex
