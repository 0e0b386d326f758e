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
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
for _ in $(seq 300); do
  xdotool search --classname trayer >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --classname trayer >/dev/null 2>&1 || { echo "the tray host did not start" >&2; exit 1; }
export KIVO_QUIT_WITH_TRAY_HOST=1
"$@"
