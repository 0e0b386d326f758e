#!/usr/bin/env bash
# Runs ./scripts/setup-and-run twice, the second while the first is still up, as a newcomer might.
# The second client ends the first (one instance at a time); what the first run started (the
# display, the latency lab, the dev backend inside it) stays up for the second, and goes when the
# last run ends.
# Uses the build it is given (KIVO_BUILD_DIR) instead of a Release build, and a demo folder of its own.
set -euo pipefail
src=${KIVO_SOURCE_DIR:?}
build=${KIVO_BUILD_DIR:?}
work=$(mktemp -d)
export KIVO_DEMO_OUT="$build" KIVO_DEMO_SKIP_BUILD=1 KIVO_DEMO_DIR="$work/demo"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
port=$(python3 -c 'import json,sys,urllib.parse as u; print(u.urlparse(json.load(open(sys.argv[1]))["apiBaseUrl"]).port)' \
  "$build/kivovpn-settings.json")

a= b= first_group= second_group=
finish() {
  # Whatever is left of the runs this test started: each run is a process group of its own.
  for p in $first_group $second_group; do kill -- "-$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
within() {
  local secs=$1; shift
  for _ in $(seq $((secs * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
gone() { ! "$@"; }
# The dev backend answers on the latency lab's client side while the demo's lab is up.
lab_dir() { cat "$KIVO_DEMO_DIR/run/lab.dir" 2>/dev/null; }
backend_up() {
  local dir
  dir=$(lab_dir) || dir=
  if [ -n "$dir" ]; then
    "$build/kivo-latencylab" client --lab "$dir" -- bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
  else
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
  fi
}
# The client a run started: its child process running kivovpn.
client_of() {
  local c
  for c in $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    [ "$(cat "/proc/$c/comm" 2>/dev/null)" = kivovpn ] && echo "$c" && return 0
  done
  return 1
}
# A run's client is up once it holds the demo's instance lock (read from /proc/locks, never taken).
client_up() {
  local c inode
  c=$(client_of "$1") || return 1
  inode=$(stat -c %i "$KIVO_DEMO_DIR/data/clash/kivovpn.lock" 2>/dev/null) || return 1
  grep -Eq "FLOCK +ADVISORY +WRITE +$c +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks
}
# The demo display's desktop appearance answers on the demo's own session bus.
desktop_says() {
  DBUS_SESSION_BUS_ADDRESS="unix:path=$KIVO_DEMO_DIR/run/bus" "$build/kivo-deskportal" get 2>/dev/null
}
display_of() { sed -n 's/.*Xvfb on \(:[0-9]*\).*/\1/p' "$1" | head -1; }
# Asked through the display's abstract socket, which belongs to this network namespace: the socket
# file in /tmp/.X11-unix is shared with servers of other namespaces, which may replace or remove it.
display_up() {
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect("\0/tmp/.X11-unix/X"+sys.argv[1][1:])' "$1" 2>/dev/null
}

setsid "$src/scripts/setup-and-run" >"$work/first.log" 2>&1 &
a=$! first_group=$!
within 60 client_up "$a" || fail "the first run's client did not start"
display=$(display_of "$work/first.log")
[ -n "$display" ] || fail "the first run started no display of its own"
display_up "$display" || fail "the first run's display $display does not answer"
backend_up || fail "the first run's dev backend does not answer"
lab=$(lab_dir) || fail "the first run started no latency lab"
lab_pid=$(cat "$KIVO_DEMO_DIR/run/lab.pid")
[ "$(desktop_says)" = light ] || fail "the first run's desktop appearance does not answer light"
bus_pid=$(cat "$KIVO_DEMO_DIR/run/bus.pid") desktop_pid=$(cat "$KIVO_DEMO_DIR/run/desktop.pid")
"$src/scripts/demo" dark >/dev/null || fail "scripts/demo dark failed"
[ "$(desktop_says)" = dark ] || fail "scripts/demo dark did not switch the desktop"

setsid "$src/scripts/setup-and-run" >"$work/second.log" 2>&1 &
b=$! second_group=$!
# The second client ends the first, and with it the first run.
within 60 client_up "$b" || fail "the second run's client did not take over"
within 30 bash -c "! kill -0 $a 2>/dev/null" || fail "the first run did not end when its client was replaced"
wait "$a" || true
a=
grep -qi "already running" "$work/second.log" || fail "the second run did not say that a demo was running"

# What the first run started is still there for the second.
sleep 1
kill -0 "$b" 2>/dev/null || fail "the second run ended with the first"
display_up "$display" || fail "the display $display went away with the first run"
backend_up || fail "the dev backend went away with the first run"
client_up "$b" || fail "the second run's client is gone"
[ "$(desktop_says)" = dark ] || fail "the desktop appearance was not kept for the second run"

# The last run out stops what the runs started.
kill "$(client_of "$b")"
within 30 bash -c "! kill -0 $b 2>/dev/null" || fail "the second run did not end with its client"
wait "$b" || true
b=
within 10 bash -c "! kill -0 $lab_pid 2>/dev/null" || fail "the latency lab was left running"
[ ! -e "$lab" ] || fail "the latency lab left its run folder $lab"
# Told apart by its settings, which are this demo folder's: another demo of the same tree may be up.
pgrep -f "kivo-devbackend --settings $KIVO_DEMO_DIR/kivovpn-settings.json" >/dev/null &&
  fail "the dev backend was left running"
within 10 gone display_up "$display" || fail "the display $display was left running"
within 10 bash -c "! kill -0 $bus_pid 2>/dev/null" || fail "the demo's session bus was left running"
within 10 bash -c "! kill -0 $desktop_pid 2>/dev/null" || fail "the demo's desktop appearance was left running"
echo "1 passed, 0 failed"
