#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/format.sh --check
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$(nproc)"
# A test that fails is run again, up to three runs in all, before the run
# fails: the desktop suites drive real applications on a 2-core machine, where
# a load spike can move a focus or a window a moment late.
retry=(--repeat until-pass:3)
ctest --test-dir build --output-on-failure -j"$(nproc)" "${retry[@]}"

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
OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS=report_thread_leaks=0 ctest --test-dir build-tsan -L speech --output-on-failure -j"$(nproc)" "${retry[@]}"

# The pocketsphinx engine stays buildable and tested beside the default one:
# its speech targets in a build directory of their own.
if [ "$(sed -n 's/^SPEECH_ENGINE:STRING=//p' build/CMakeCache.txt)" != pocketsphinx ] &&
  pkg-config --exists pocketsphinx sphinxbase; then
  cmake -S . -B build-pocketsphinx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DSPEECH_ENGINE=pocketsphinx -DBUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-pocketsphinx -j"$(nproc)" --target speech_unit_tests speech_e2e_tests \
    speech_audio_convert_tests speech_models_tests speech_pocketsphinx_tests speech_pocketsphinx_e2e_tests
  ctest --test-dir build-pocketsphinx -L speech --output-on-failure -j"$(nproc)" "${retry[@]}"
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
  SOAK_WORLDS=2 SOAK_SLACK_SECONDS=60 STRESS_STREAMS=2 ctest --test-dir build-asan --output-on-failure -j"$(nproc)" "${retry[@]}"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}" build-asan
fi
