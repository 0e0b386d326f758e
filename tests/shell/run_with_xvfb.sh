#!/usr/bin/env bash
# Runs a command on a private Xvfb display with GL (the xcb platform), so shader effects and the
# real render path draw. Xvfb picks a free display itself; it ends with the command.
set -euo pipefail
xvfb=
# Servers started at the same moment (tests side by side) have been seen to fail their keyboard
# set-up ("XKB: Failed to compile keymap"); such a start is tried again.
display=
for attempt in 1 2 3 4 5; do
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 +extension GLX -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb=$!
  if read -r -t 20 display <"$fifo"; then rm -f "$fifo"; break; fi
  rm -f "$fifo"
  kill "$xvfb" 2>/dev/null || true
  display=
  sleep "$attempt"
done
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$@"
