#!/usr/bin/env bash
# Installs what the build needs, builds every preset and runs every test:
# the page tests, then the plain, ASan+UBSan and TSan builds of the desktop side and the
# Windows cross build, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh test

(cd pages && npm ci --no-audit --no-fund && npm test)

presets=(${CORVANE_PRESETS:-debug asan tsan windows})
summary=()
status=0
for preset in "${presets[@]}"; do
  echo "=== ${preset} ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  if ctest --preset "$preset" -j"$(nproc)"; then
    summary+=("${preset}: passed")
  else
    summary+=("${preset}: FAILED")
    status=1
  fi
done

echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $status
