#!/usr/bin/env bash
# `make play`: a time trial on Rabbit Hill in a window, with the keys that ride it.
set -euo pipefail
cd "$1"

cat <<'KEYS'
Tarvex: a time trial on Rabbit Hill. The keys that ride:
  Left / Right arrows   steer              X   throttle
  C                     front brake        V   rear brake
  Up / Down arrows      shift up / down    Z   clutch
  Right Ctrl            sit / dab          B   walk the bike back
  N / M                 lean forward / back
  Pause  pause    /  \  skip / rewind a demo    [  ]  watch another rider    Tab  view
Close the window to quit.
KEYS

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open a window on; running the time trial headless for 10 s of game time."
  exec ./tarvex --headless --time-trial --run-tics 1280
fi
exec ./tarvex --time-trial
