#!/usr/bin/env bash
# The real focuscope on a real GTK window: a private session with the
# project's test window, captured in full and focused-only.
#
#   demo-linux.sh [x11|wayland]   a virtual X server (default) or headless sway
#
# Skipped with a message when this build has no desktop backend or the
# session cannot start. sway refuses to run as root: as root, the Wayland demo
# runs as the test desktop's unprivileged user (tests/desktop/as-user.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-x11}
if ! grep -q '^FOCUSCOPE_BACKEND:STRING=atspi' build/CMakeCache.txt 2>/dev/null; then
  echo "(skipped: build/bin/focuscope was built without the Linux desktop backend)"
  exit 0
fi
if [ "$kind" = wayland ] && [ "$(id -u)" = 0 ]; then
  status=0
  bash tests/desktop/as-user.sh bash "$PWD/scripts/demo-linux.sh" wayland || status=$?
  [ $status = 77 ] && echo "(skipped: the unprivileged user cannot reach this tree)" && status=0
  exit $status
fi
dir=$(mktemp -d /tmp/focuscope-demo-XXXXXX)
window=""
cleanup() {
  if [ -n "$window" ]; then
    kill "$window" 2>/dev/null || true
    wait "$window" 2>/dev/null || true
  fi
  bash tests/desktop/session.sh stop "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT
if ! bash tests/desktop/session.sh start "$dir" "$kind" 2>"$dir/start.err"; then
  echo "(skipped: $(cat "$dir/start.err"))"
  exit 0
fi
. "$dir/env"
/usr/bin/python3 tests/desktop/testwin.py "$dir/control" --title "Compose: a note for a new user" &
window=$!
for _ in $(seq 300); do grep -q ready "$dir/control.ready" 2>/dev/null && break; sleep 0.05; done
echo "select text 6 10" >>"$dir/control"
for _ in $(seq 100); do grep -q 'done 1' "$dir/control.ready" 2>/dev/null && break; sleep 0.05; done
if [ "$kind" = wayland ]; then
  echo "== focuscope on a GTK window (Wayland: headless sway, display $WAYLAND_DISPLAY)"
else
  echo "== focuscope on a GTK window (display $DISPLAY)"
fi
build/bin/focuscope
echo "== focuscope --focused-only"
build/bin/focuscope --focused-only
