#!/usr/bin/env bash
# Formats every C and C++ file git tracks with the project's .clang-format
# (clang-format 14, as Debian 12 packages it). With --check, changes nothing
# and fails when a file is not formatted (the test run checks this first).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.c' '*.h')
else
  mapfile -t files < <(find probe speech tests bench fuzz -name '*.cpp' -o -name '*.c' -o -name '*.h')
fi
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run -Werror "${files[@]}"
else
  clang-format-14 -i "${files[@]}"
fi
