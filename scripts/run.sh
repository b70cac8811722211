#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh run
# Only the program and its tools: GoogleTest and Google Benchmark are not in the run set.
cmake --preset release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build --preset release

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Corvane under Xvfb."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/src/corvane "$@"
fi
exec build/release/src/corvane "$@"
