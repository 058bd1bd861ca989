#!/usr/bin/env bash
# Runs a command as the test desktop's unprivileged user (nobody, 65534) when
# run as root, else as the caller: sway refuses to run as root, and the
# session's buses accept only the user who started them, so the Wayland
# session and every client of it run as that one user.
#
#   as-user.sh CMD ARGS...   runs CMD; exit 77 when the user cannot reach it
#                            (a directory above it closed to other users)
#   as-user.sh --id          prints the user and group as UID:GID
set -euo pipefail
user=65534
if [ "${1:-}" = --id ]; then
  if [ "$(id -u)" = 0 ]; then echo "$user:$user"; else echo "$(id -u):$(id -g)"; fi
  exit 0
fi
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=$user --regid=$user --clear-groups --)
  if ! "${as_user[@]}" sh -c 'p=$(command -v "$1") && [ -x "$p" ] && [ -r "$p" ]' sh "$1"; then
    echo "as-user.sh: user $user cannot run $1 (a directory above it is closed to other users)" >&2
    exit 77
  fi
  exec "${as_user[@]}" "$@"
fi
exec "$@"
