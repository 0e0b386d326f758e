#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a tray on it (trayer), as every Windows desktop has:
# the client's tray icon and menu are then real widgets, which must end before the application.
# KIVO_QUIT_WITH_TRAY_HOST tells the tests to start their clients on this display.
set -euo pipefail
xvfb=
tray=
# Servers started at the same moment (tests side by side) have been seen to fail their keyboard
# set-up ("XKB: Failed to compile keymap"); such a start is tried again.
display=
for attempt in 1 2 3 4 5; do
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb=$!
  if read -r -t 20 display <"$fifo"; then rm -f "$fifo"; break; fi
  rm -f "$fifo"
  kill "$xvfb" 2>/dev/null || true
  display=
  sleep "$attempt"
done
trap 'kill $tray "$xvfb" 2>/dev/null || true' EXIT
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
for _ in $(seq 300); do
  xdotool search --classname trayer >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --classname trayer >/dev/null 2>&1 || { echo "the tray host did not start" >&2; exit 1; }
export KIVO_QUIT_WITH_TRAY_HOST=1
"$@"
