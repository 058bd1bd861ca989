#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/format.sh --check
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$(nproc)"

# Runs the tests of build directory $1 (with the ctest options that follow)
# once. Only the suites that drive a real desktop (label desktop) are run
# again when they fail, up to three runs in all, and each retry is named: they
# drive real applications on a 2-core machine, where a load spike can move a
# focus or a window a moment late. Any other failure fails at once, so that a
# flaky test shows.
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure "$@" && return 0
  local failed desktop name run log
  desktop=$(ctest --test-dir "$dir" -N -L '^desktop$' | sed -n 's/^ *Test *#[0-9]*: //p')
  log=$dir/Testing/Temporary/LastTestsFailed.log
  for run in 2 3; do
    [ -s "$log" ] || return 1
    failed=$(sed 's/^[0-9]*://' "$log")
    for name in $failed; do
      if ! grep -qxF "$name" <<<"$desktop"; then
        echo "test.sh: $name failed; only the desktop suites are run again" >&2
        return 1
      fi
    done
    echo "test.sh: run $run of 3 of the desktop suites that failed:" $failed >&2
    if ctest --test-dir "$dir" --output-on-failure --rerun-failed "$@"; then
      echo "test.sh: passed when run again (flaky):" $failed >&2
      return 0
    fi
  done
  echo "test.sh: failed in each of 3 runs: $(sed 's/^[0-9]*://' "$log" | tr '\n' ' ')" >&2
  return 1
}

run_tests build -j"$(nproc)"

# The speech service's threads under ThreadSanitizer: only the speech targets,
# in a build directory of their own. The program ends with _exit and leaves its
# command threads unjoined on purpose, so thread leaks are not reported.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DSANITIZE=thread \
  -DBUILD_BENCHMARKS=OFF >/dev/null
speech_targets=(speech_unit_tests speech_e2e_tests)
# The engine's own tests and the model store's, as the engine of the build.
speech_engine=$(sed -n 's/^SPEECH_ENGINE:STRING=//p' build-tsan/CMakeCache.txt)
case "$speech_engine" in
  pocketsphinx)
    speech_targets+=(speech_audio_convert_tests speech_models_tests speech_pocketsphinx_tests
      speech_pocketsphinx_e2e_tests) ;;
  whisper)
    speech_targets+=(speech_audio_convert_tests speech_models_tests speech_whisper_tests
      speech_whisper_e2e_tests) ;;
esac
cmake --build build-tsan -j"$(nproc)" --target "${speech_targets[@]}"
# OpenBLAS's own threads synchronise where ThreadSanitizer cannot see (the
# library is not instrumented): its products run on the calling thread here.
OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS=report_thread_leaks=0 run_tests build-tsan -L speech -j"$(nproc)"

# The pocketsphinx engine stays buildable and tested beside the default one:
# its speech targets in a build directory of their own.
if [ "$(sed -n 's/^SPEECH_ENGINE:STRING=//p' build/CMakeCache.txt)" != pocketsphinx ] &&
  pkg-config --exists pocketsphinx sphinxbase; then
  cmake -S . -B build-pocketsphinx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DSPEECH_ENGINE=pocketsphinx -DBUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-pocketsphinx -j"$(nproc)" --target speech_unit_tests speech_e2e_tests \
    speech_audio_convert_tests speech_models_tests speech_pocketsphinx_tests speech_pocketsphinx_e2e_tests
  run_tests build-pocketsphinx -L speech -j"$(nproc)"
fi

# AddressSanitizer + UndefinedBehaviorSanitizer (clang's, which also catches
# out-of-range float conversions): every test, in a tree of its own without
# benchmarks. The fuzzers are built in the same tree, whose libraries carry
# their coverage instrumentation, and each runs for a bounded time. The soak
# and stress tests run fewer seeds here than in the plain build, and the soak's
# time bounds (checked in the plain build) get room for the slower loading.
# SANITIZER_STAGE=0 skips this stage.
if [ "${SANITIZER_STAGE:-1}" = 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-asan -j"$(nproc)"
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
  SOAK_WORLDS=2 SOAK_SLACK_SECONDS=60 STRESS_STREAMS=2 run_tests build-asan -j"$(nproc)"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}" build-asan
fi
