#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time, two at a time.
#   bash scripts/fuzz.sh [seconds per target] [build dir]
# The build dir must be configured with clang and -DBUILD_FUZZERS=ON (as
# scripts/test.sh does for build-asan). New inputs go to <build dir>/corpus/,
# the seeds in fuzz/corpus/ are only read; a crash leaves its input in
# <build dir>/fuzz-artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build="${2:-build-asan}"
targets=(speech_request_fuzz text_fuzz json_line_fuzz world_fuzz atspi_reply_fuzz)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
mkdir -p "$build/fuzz-artifacts"
status=0
run() {
  local t="$1"
  mkdir -p "$build/corpus/$t"
  # -max_len leaves room for the framing limits (the request target stretches
  # its first line itself) and for world files with a few nested elements.
  if "$build/bin/$t" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
      "$build/corpus/$t" "fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1; then
    echo "fuzz: $t: $(grep -E '^stat::number_of_executed_units' "$build/fuzz-$t.log" | awk '{print $2}') runs in ${seconds} s, no fault"
  else
    echo "fuzz: $t FAILED; the end of its log:"
    tail -40 "$build/fuzz-$t.log"
    return 1
  fi
}
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for t in "${targets[@]:i:2}"; do
    run "$t" & pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
done
exit $status
