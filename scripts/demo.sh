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
bash scripts/demo-linux.sh
