#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The speech service's threads under ThreadSanitizer: only the speech targets,
# in a build directory of their own. The program ends with _exit and leaves its
# command threads unjoined on purpose, so thread leaks are not reported.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DSANITIZE=thread \
  -DBUILD_BENCHMARKS=OFF >/dev/null
speech_targets=(speech_unit_tests speech_e2e_tests)
if grep -q '^SPEECH_ENGINE:STRING=pocketsphinx$' build-tsan/CMakeCache.txt; then
  speech_targets+=(speech_pocketsphinx_tests speech_pocketsphinx_e2e_tests)
fi
cmake --build build-tsan -j"$(nproc)" --target "${speech_targets[@]}"
TSAN_OPTIONS=report_thread_leaks=0 ctest --test-dir build-tsan -L speech --output-on-failure -j"$(nproc)"
