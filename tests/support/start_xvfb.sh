# Sourced: start_xvfb [Xvfb options...] starts a private Xvfb on a display it picks itself and sets
# `xvfb` (its pid) and `display` (its number). Servers started at the same moment (tests side by
# side) have been seen to fail their keyboard set-up ("XKB: Failed to compile keymap"); such a start
# is tried again. -noreset: a server that resets as its last client leaves has been seen to leave
# the next client's connection unanswered (it hung in xcb_connect), and the tray host's first
# looks are such clients.
start_xvfb() {
  xvfb=
  display=
  local attempt fifo
  for attempt in 1 2 3 4 5; do
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 "$@" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
    xvfb=$!
    if read -r -t 20 display <"$fifo"; then rm -f "$fifo"; return 0; fi
    rm -f "$fifo"
    kill "$xvfb" 2>/dev/null || true
    display=
    sleep "$attempt"
  done
  echo "Xvfb did not start" >&2
  return 1
}
