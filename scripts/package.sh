#!/usr/bin/env bash
# Installs what the build needs, builds the release preset as scripts/run.sh does and writes its
# Debian package, build/package/corvane_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh package
cmake --preset release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build --preset release
cpack --preset release
# CPack's staging folder; only the package stays.
rm -rf build/package/_CPack_Packages
ls -l build/package/*.deb
