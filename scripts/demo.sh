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
bash scripts/demo-linux.sh
