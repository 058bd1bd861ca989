#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job on the bundled demo
# worlds in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
for world in examples/mail-compose.json examples/browser-page.json; do
  echo "== focuscope-sim on $world"
  FOCUSCOPE_SIM_DESKTOP="$world" build/bin/focuscope-sim
done

# orvane-speech-sim: a status, a model install with progress events, and a
# transcription, each request sent once the one before has had time to answer.
echo "== orvane-speech-sim on examples/speech-demo.json"
{
  echo '{"id":"1","command":"status","languages":["de"]}'
  echo '{"id":"2","command":"install","languages":["de"]}'
  sleep 1
  echo "{\"id\":\"3\",\"command\":\"transcribe\",\"languages\":[\"de\"],\"filePath\":\"$PWD/examples/speech-demo.wav\"}"
  sleep 1
} | ORVANE_SPEECH_SIM=examples/speech-demo.json build/bin/orvane-speech-sim

# The example host (examples/host.py) on the same simulated platforms: the
# context in every mode, a paste, a status, an install with its progress
# lines, a transcription inserted where the caret is, and requests that
# fail, each reported by its code.
echo "== examples/host.py on the simulated platforms"
FOCUSCOPE_SIM_DESKTOP=examples/mail-compose.json ORVANE_SPEECH_SIM=examples/speech-demo.json \
  python3 examples/host.py --focuscope build/bin/focuscope-sim --speech build/bin/orvane-speech-sim \
  --language de --audio examples/speech-demo.wav --faults --paste --insert

# A real exchange with build/bin/orvane-speech: the status of en-US, then a
# sentence spoken by espeak-ng, decoded against the grammar model of
# examples/speech-model (the synthetic voice is too poor for the open
# language model). The model store is a temporary XDG_DATA_HOME.
speech_demo() {
  echo "== orvane-speech (this machine's engine)"
  if ! command -v espeak-ng >/dev/null || ! command -v sox >/dev/null; then
    echo "(espeak-ng or sox is missing: skipped)"
    return 0
  fi
  local tmp reply
  tmp=$(mktemp -d)
  mkdir -p "$tmp/xdg/orvane-speech/models"
  cp -r examples/speech-model "$tmp/xdg/orvane-speech/models/en-US"
  espeak-ng -w "$tmp/voice.wav" "turn on the light"
  sox "$tmp/voice.wav" -r 16000 -c 1 -b 16 "$tmp/speech.wav"
  coproc SPEECH { XDG_DATA_HOME="$tmp/xdg" exec build/bin/orvane-speech; }
  local in=${SPEECH[1]} out=${SPEECH[0]} pid=$SPEECH_PID
  ask() {
    echo "> $1"
    echo "$1" >&"$in"
    IFS= read -r reply <&"$out"
    echo "< $reply"
  }
  ask '{"id":"1","command":"status","languages":["en-US"]}'
  if [[ $reply == *'"available":false'* ]]; then
    echo "(no speech engine is built into build/bin/orvane-speech: skipped)"
  else
    ask "{\"id\":\"2\",\"command\":\"transcribe\",\"languages\":[\"en-US\"],\"filePath\":\"$tmp/speech.wav\"}"
  fi
  exec {in}>&-
  wait "$pid" || true
  rm -rf "$tmp"
}
speech_demo

bash scripts/demo-linux.sh
bash scripts/demo-linux.sh wayland
