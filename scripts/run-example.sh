#!/usr/bin/env bash
# Builds tavrix and runs the example against the bundled fake CLI server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
exec bash examples/run.sh build/release
