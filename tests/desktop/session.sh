#!/usr/bin/env bash
# A private desktop for the Linux backend's tests and demo: a virtual X server
# on a free display, a session bus, the accessibility bus and a window manager.
#
#   session.sh start DIR   starts them; DIR/env holds the exports to source,
#                          DIR/pids the process ids started (one a line).
#                          Exit 77 when the X server cannot start.
#   session.sh stop DIR    ends exactly the processes listed in DIR/pids, and
#                          the processes they started, by their ids.
set -euo pipefail

die() { echo "session.sh: $*" >&2; exit "${2:-1}"; }

# Every descendant of a process, deepest first (found through /proc, by id).
descendants() {
  local parent=$1 child
  for child in $(ps -o pid= --ppid "$parent" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

stop_session() {
  local dir=$1 pid all=()
  [ -f "$dir/pids" ] || return 0
  # Newest first, each with what it started.
  for pid in $(tac "$dir/pids"); do
    all+=($(descendants "$pid") "$pid")
  done
  for pid in "${all[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${all[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.05
  done
  for pid in "${all[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -f "$dir/pids"
  rm -rf "$dir/runtime"
}

start_session() {
  local dir=$1
  mkdir -p "$dir"
  : >"$dir/pids"
  command -v Xvfb >/dev/null || die "Xvfb is not installed" 77
  trap 'stop_session "$dir"' ERR

  # A free display: no socket and no lock file.
  local n=90 display=""
  while [ $n -lt 190 ]; do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
      local xpid=$!
      echo $xpid >>"$dir/pids"
      for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; break; }
        kill -0 $xpid 2>/dev/null || break
        sleep 0.02
      done
      [ -n "$display" ] && break
      # Lost the race for this display to another starter: try the next one.
      sed -i "/^$xpid\$/d" "$dir/pids"
      kill $xpid 2>/dev/null || true
    fi
    n=$((n + 1))
  done
  [ -n "$display" ] || { trap - ERR; stop_session "$dir"; die "Xvfb could not start (see $dir/xvfb.log)" 77; }
  export DISPLAY=$display
  # The buses' sockets and the toolkit's runtime files stay inside DIR.
  export XDG_RUNTIME_DIR=$dir/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"

  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || die "dbus-daemon failed"
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
  echo "$bus" | sed -n 2p >>"$dir/pids"

  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/a11y.log" 2>&1 &
  echo $! >>"$dir/pids"
  local ready=""
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.02
  done
  [ -n "$ready" ] || die "the accessibility bus did not start"

  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  echo $! >>"$dir/pids"
  # openbox is ready once it has set the supporting window.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.02
  done

  cat >"$dir/env" <<ENV
export DISPLAY=$DISPLAY
export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
ENV
  trap - ERR
}

case "${1:-}" in
  start) [ $# -eq 2 ] || die "usage: session.sh start DIR"; start_session "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: session.sh stop DIR"; stop_session "$2" ;;
  *) die "usage: session.sh start|stop DIR" ;;
esac
