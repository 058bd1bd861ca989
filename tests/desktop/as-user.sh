#!/usr/bin/env bash
# Runs a command as the test desktop's unprivileged user (nobody, 65534) when
# run as root, else as the caller: sway refuses to run as root, and the
# session's buses accept only the user who started them, so the Wayland
# session and every client of it run as that one user.
#
#   as-user.sh CMD ARGS...   runs CMD
#   as-user.sh --id          prints the user and group as UID:GID
set -euo pipefail
user=65534
if [ "${1:-}" = --id ]; then
  if [ "$(id -u)" = 0 ]; then echo "$user:$user"; else echo "$(id -u):$(id -g)"; fi
  exit 0
fi
if [ "$(id -u)" = 0 ]; then
  exec setpriv --reuid=$user --regid=$user --clear-groups -- "$@"
fi
exec "$@"
