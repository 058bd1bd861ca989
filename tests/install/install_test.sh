#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs each installed
# binary once: the layout is the GNUInstallDirs one and the binaries start
# from there (no path into the build tree is needed).
# Usage: install_test.sh BUILD_DIR EXPECT_MAN_PAGES(0|1) [EXTRA_BINARY...]
set -euo pipefail
build=$1
expect_man=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install test: $*" >&2; exit 1; }

for bin in focuscope focuscope-sim orvane-speech orvane-speech-sim "$@"; do
  [ -x "$prefix/bin/$bin" ] || fail "bin/$bin is not installed"
done
if [ "$expect_man" = 1 ]; then
  for page in man1/focuscope.1 man1/orvane-speech.1 man5/focuscope-sim.5 \
    man5/orvane-speech-sim.5; do
    [ -s "$prefix/share/man/$page" ] || fail "share/man/$page is not installed"
    grep -q '^\.TH' "$prefix/share/man/$page" || fail "$page is not a roff page"
  done
fi

# KWin's .desktop file names the installed helper that opens focuscope's
# connection to it, by its absolute path, and the protocols it may have.
if [ -e "$prefix/bin/focuscope-kwin-connect" ]; then
  entry=$prefix/share/applications/focuscope.desktop
  [ -f "$entry" ] || fail "share/applications/focuscope.desktop is not installed"
  grep -qx "Exec=$prefix/bin/focuscope-kwin-connect" "$entry" ||
    fail "focuscope.desktop does not name the installed focuscope-kwin-connect"
  grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management' \
    "$entry" || fail "focuscope.desktop does not list KWin's protocols"
fi

# Each binary once, on an empty platform: no desktop, no scenario, a fresh home.
home=$prefix/home
mkdir -p "$home"
run() { env -i PATH=/usr/bin:/bin HOME="$home" "$@"; }

out=$(run "$prefix/bin/focuscope-sim" 2>/dev/null)
[ "$out" = "{}" ] || fail "focuscope-sim printed '$out'"
out=$(run "$prefix/bin/focuscope" --read-focused-value 2>/dev/null)
[ "$out" = "{}" ] || fail "focuscope printed '$out'"

request='{"id":"1","command":"status","languages":["en-US"]}'
for bin in orvane-speech-sim orvane-speech; do
  out=$(printf '%s\n' "$request" | run "$prefix/bin/$bin")
  case "$out" in
    '{"id":"1","result":{'*) ;;
    *) fail "$bin answered '$out'" ;;
  esac
done
echo "installed binaries run from $prefix"
