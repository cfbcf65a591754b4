#!/usr/bin/env bash
# Builds what the example needs, the PHP extension and the fake CLI server
# (not the tests), and runs the example against that server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tavrix_php7 fakecli_server
exec bash examples/run.sh build/release
