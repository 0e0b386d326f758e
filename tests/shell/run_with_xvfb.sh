#!/usr/bin/env bash
# Runs a command on a private Xvfb display with GL (the xcb platform), so shader effects and the
# real render path draw. Xvfb picks a free display itself; it ends with the command.
set -euo pipefail
. "$(dirname "$0")/../support/start_xvfb.sh"
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
start_xvfb +extension GLX
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$@"
