#!/usr/bin/env bash
# A private desktop for the Linux backend's tests and demo: a session bus, the
# accessibility bus, and either a virtual X server on a free display with a
# window manager (x11), or a headless sway compositor with a virtual keyboard
# kept open, so that its windows get the keyboard focus (wayland), or a
# headless mutter with Xwayland and a remote desktop session kept open as its
# keyboard (gnome), or a headless KWin (kde).
#
#   session.sh start DIR [x11|wayland|gnome|kde [PREFIX]]
#                          starts them (x11 by default); kde is a headless
#                          KWin that finds the .desktop files of PREFIX/share
#                          (where focuscope is installed); DIR/env holds the
#                          exports to source, DIR/pids the process ids started
#                          (one a line). Exit 77 when the X server, sway,
#                          mutter or KWin cannot start. sway refuses to run as
#                          root: run as root, the wayland, gnome and kde
#                          sessions and their clients belong to the
#                          unprivileged user of as-user.sh, and DIR too.
#   session.sh bare DIR    adds a headless weston to a wayland session: a
#                          compositor without the foreign-toplevel,
#                          virtual-keyboard and data-control protocols; its
#                          display name goes to DIR/bare-display. Exit 77
#                          when weston cannot start.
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

# Begins a start in DIR: its list of processes, ended again if the start
# fails before it is done (done_starting).
begin_start() {
  local dir=$1
  mkdir -p "$dir"
  : >"$dir/pids"
  # Expanded now: the trap outlives the caller's variables.
  # shellcheck disable=SC2064
  trap "stop_session $(printf %q "$dir")" ERR
}

done_starting() { trap - ERR; }

# Ends what DIR's start has started and exits 77 with MESSAGE: the desktop
# cannot start here.
give_up() {
  local dir=$1
  shift
  done_starting
  stop_session "$dir"
  die "$*" 77
}

# The last lines of a log, on one line.
log_tail() { tail -n 3 "$1" | tr '\n' ' '; }

# The buses' sockets, the toolkit's runtime files and whatever an application
# saves (settings, caches, recent files) stay inside DIR, never in the
# caller's home.
home_vars=(XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME)
private_home() {
  local dir=$1
  export XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
}

# Runs COMMAND every 20 ms, at most TRIES times, while process PID lives;
# true once it succeeds.
wait_until() {
  local pid=$1 tries=$2
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# DIR/env, the exports a client of the session sources: for each NAME its
# value here, for each NAME=VALUE that value.
write_env() {
  local dir=$1 entry
  shift
  for entry in "$@"; do
    case "$entry" in
      *=*) echo "export $entry" ;;
      DBUS_SESSION_BUS_ADDRESS) echo "export $entry='${!entry}'" ;;
      *) echo "export $entry=${!entry-}" ;;
    esac
  done >"$dir/env"
}

# The session bus and the accessibility bus, for the session's user.
start_buses() {
  local dir=$1 bus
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
}

# Waits for a new Wayland socket in XDG_RUNTIME_DIR other than those listed
# in $2 while process $1 lives; prints its name.
wait_for_socket() {
  local pid=$1 known=$2 socket
  for _ in $(seq 250); do
    for socket in "$XDG_RUNTIME_DIR"/*; do
      socket=${socket##*/}
      [ -S "$XDG_RUNTIME_DIR/$socket" ] || continue
      case "$socket" in *.lock | sway-ipc.* | bus) continue ;; esac
      [[ " $known " == *" $socket "* ]] && continue
      echo "$socket"
      return 0
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# What every Wayland session begins with: DIR's start, a private home and no
# display of the caller's.
begin_wayland() {
  begin_start "$1"
  private_home "$1"
  unset DISPLAY WAYLAND_DISPLAY
}

start_wayland() {
  local dir=$1
  command -v sway >/dev/null || die "sway is not installed" 77
  begin_wayland "$dir"
  start_buses "$dir"

  printf 'xwayland disable\noutput HEADLESS-1 resolution 1280x1024\n' >"$dir/sway.conf"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
  local sway=$!
  echo $sway >>"$dir/pids"
  local socket
  socket=$(wait_for_socket $sway "") ||
    give_up "$dir" "sway could not start: $(log_tail "$dir/sway.log")"
  export WAYLAND_DISPLAY=$socket
  # Headless sway has no input device, and without a keyboard no window gets
  # the focus: a virtual keyboard stays open for the session's life.
  wtype -s 2000000000 "" >"$dir/wtype.log" 2>&1 &
  echo $! >>"$dir/pids"

  write_env "$dir" WAYLAND_DISPLAY "${home_vars[@]}" DBUS_SESSION_BUS_ADDRESS GDK_BACKEND=wayland \
    DISPLAY=
  done_starting
}

# A headless KWin (KDE Plasma's compositor) on a virtual output. KWin offers
# its fake-input and window-management protocols only to executables named
# by an installed .desktop file: PREFIX/share, where focuscope is installed,
# comes first in XDG_DATA_DIRS. The packaged kwin_wayland carries a file
# capability that a sandbox may refuse to exec: a plain copy in DIR runs.
start_kde() {
  local dir=$1 prefix=${2:-}
  local kwin
  kwin=$(command -v kwin_wayland) || die "kwin_wayland is not installed" 77
  begin_wayland "$dir"
  export XDG_DATA_DIRS=${prefix:+$prefix/share:}/usr/local/share:/usr/share
  start_buses "$dir"

  cp "$kwin" "$dir/kwin_wayland"
  local socket=focuscope-kde-$$
  KWIN_COMPOSE=Q "$dir/kwin_wayland" --virtual --width 1280 \
    --height 800 --socket "$socket" --no-lockscreen >"$dir/kwin.log" 2>&1 &
  local pid=$!
  echo $pid >>"$dir/pids"
  wait_until $pid 500 test -S "$XDG_RUNTIME_DIR/$socket" ||
    give_up "$dir" "kwin_wayland could not start: $(log_tail "$dir/kwin.log")"
  export WAYLAND_DISPLAY=$socket

  write_env "$dir" WAYLAND_DISPLAY "${home_vars[@]}" XDG_DATA_DIRS DBUS_SESSION_BUS_ADDRESS \
    GDK_BACKEND=wayland DISPLAY=
  done_starting
}

# Whether mutter on Wayland socket $1 (its log in $2) has its X display and
# its remote desktop service.
mutter_ready() {
  [ -S "$XDG_RUNTIME_DIR/$1" ] && grep -q 'Using public X11 display' "$2" &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null |
    grep -q 'boolean true'
}

# GNOME's compositor as a GNOME desktop runs it, headless: Wayland with
# Xwayland, mutter's D-Bus services on the session bus.
start_gnome() {
  local dir=$1
  command -v mutter >/dev/null || die "mutter is not installed" 77
  begin_wayland "$dir"
  # No dconf service here: settings live in memory, for mutter and clients.
  export GSETTINGS_BACKEND=memory
  start_buses "$dir"
  # The test window's desktop file, as an installed application has one: on
  # GNOME an application's id is its installed desktop file's.
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '[Desktop Entry]\nType=Application\nName=focuscope test window\nExec=focuscope-testwin\n' \
    >"$XDG_DATA_HOME/applications/org.focuscope.TestWindow.desktop"

  local socket=focuscope-gnome-$$
  mutter --headless --wayland --wayland-display "$socket" --virtual-monitor 1280x800 \
    --sm-disable >"$dir/mutter.log" 2>&1 &
  local mutter=$!
  echo $mutter >>"$dir/pids"
  wait_until $mutter 250 mutter_ready "$socket" "$dir/mutter.log" ||
    give_up "$dir" "mutter could not start: $(log_tail "$dir/mutter.log")"
  export WAYLAND_DISPLAY=$socket
  export DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/mutter.log" | head -n 1)
  # The seat has no keyboard, and no window the focus, until a key is sent:
  # a remote desktop session stays open as the keyboard for the session's
  # life (on a real desktop none stays open: it shows the sharing indicator).
  /usr/bin/python3 "$(dirname "$0")/gnome_remote.py" hold >"$dir/keyboard.log" 2>&1 &
  echo $! >>"$dir/pids"

  write_env "$dir" WAYLAND_DISPLAY DISPLAY "${home_vars[@]}" DBUS_SESSION_BUS_ADDRESS \
    GSETTINGS_BACKEND GDK_BACKEND=wayland
  done_starting
}

start_bare() {
  local dir=$1
  command -v weston >/dev/null || die "weston is not installed" 77
  . "$dir/env"
  local known
  known=$(ls "$XDG_RUNTIME_DIR" | tr '\n' ' ')
  weston --backend=headless-backend.so --no-config --idle-time=0 >"$dir/weston.log" 2>&1 &
  local weston=$!
  echo $weston >>"$dir/pids"
  local socket
  socket=$(wait_for_socket $weston "$known") || die "weston could not start (see $dir/weston.log)" 77
  echo "$socket" >"$dir/bare-display"
}

start_session() {
  local dir=$1
  command -v Xvfb >/dev/null || die "Xvfb is not installed" 77
  begin_start "$dir"

  # A free display: no socket and no lock file.
  local n=90 display=""
  while [ $n -lt 190 ]; do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
      local xpid=$!
      echo $xpid >>"$dir/pids"
      if wait_until $xpid 100 test -e "/tmp/.X11-unix/X$n"; then
        display=":$n"
        break
      fi
      # Lost the race for this display to another starter: try the next one.
      sed -i "/^$xpid\$/d" "$dir/pids"
      kill $xpid 2>/dev/null || true
    fi
    n=$((n + 1))
  done
  [ -n "$display" ] || give_up "$dir" "Xvfb could not start (see $dir/xvfb.log)"
  export DISPLAY=$display
  private_home "$dir"
  start_buses "$dir"

  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  echo $! >>"$dir/pids"
  # openbox is ready once it has set the supporting window.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.02
  done

  write_env "$dir" DISPLAY "${home_vars[@]}" DBUS_SESSION_BUS_ADDRESS
  done_starting
}

# sway refuses to run as root: a wayland session is started as the
# unprivileged user, who owns DIR.
as_user() {
  if [ "$(id -u)" = 0 ]; then
    mkdir -p "$2"
    chown "$(bash "$(dirname "$0")/as-user.sh" --id)" "$2"
    exec bash "$(dirname "$0")/as-user.sh" bash "$0" "$@"
  fi
}

case "${1:-}" in
  start)
    [ $# -ge 2 ] && [ $# -le 4 ] || die "usage: session.sh start DIR [x11|wayland|gnome|kde [PREFIX]]"
    case "${3:-x11}" in
      x11) start_session "$2" ;;
      wayland) as_user "$@"; start_wayland "$2" ;;
      gnome) as_user "$@"; start_gnome "$2" ;;
      kde) as_user "$@"; start_kde "$2" "${4:-}" ;;
      *) die "unknown session kind ${3}" ;;
    esac ;;
  bare) [ $# -eq 2 ] || die "usage: session.sh bare DIR"; as_user "$@"; start_bare "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: session.sh stop DIR"; stop_session "$2" ;;
  *) die "usage: session.sh start|stop DIR" ;;
esac
