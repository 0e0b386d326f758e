#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a tray on it (trayer), as every Windows desktop has:
# the client's tray icon and menu are then real widgets, which must end before the application.
# KIVO_QUIT_WITH_TRAY_HOST tells the tests to start their clients on this display.
set -euo pipefail
tray=
. "$(dirname "$0")/../support/start_xvfb.sh"
trap 'kill $tray "$xvfb" 2>/dev/null || true' EXIT
start_xvfb
export DISPLAY=":$display"
echo "tray host: display :$display up" >&2
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
# An X request can wait on a display that stopped answering: each look is bounded, so a hang
# here ends with a message instead of the test's whole time-out.
tray_shown() { timeout 10 xdotool search --classname trayer >/dev/null 2>&1; }
deadline=$((SECONDS + 60))
until tray_shown; do
  ((SECONDS < deadline)) || { echo "the tray host did not start within 60 s" >&2; exit 1; }
  sleep 0.1
done
echo "tray host: tray up, running $(basename "$1")" >&2
export KIVO_QUIT_WITH_TRAY_HOST=1
"$@"
