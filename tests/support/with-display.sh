#!/bin/sh
# Runs a test program that opens windows. It gets a private virtual X server (xvfb-run) when one
# can be started, so tests never type into a desktop; without one it runs on $DISPLAY, and with no
# display at all its window tests skip and say so. Listing the tests never needs a display.
set -u

for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done

export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# Sanitizer builds: leaks inside the system's window libraries are not ours to fix.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/display-lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

if command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1; then
  # The marker tells a failing test program from an X server that never started: the program's
  # start removes it.
  marker=$(mktemp "${TMPDIR:-/tmp}/tarvex-display.XXXXXX") || exit 1
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    sh -c 'rm -f "$0" && TARVEX_PRIVATE_DISPLAY=1 exec "$@"' "$marker" "$@"
  status=$?
  if [ ! -e "$marker" ]; then
    exit $status
  fi
  rm -f "$marker"
  echo "with-display: the virtual X server did not start; running without a display" >&2
  unset DISPLAY
elif [ -z "${DISPLAY:-}" ]; then
  echo "with-display: xvfb-run is not installed and DISPLAY is unset; running without a display" >&2
fi
exec "$@"
