#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" </dev/null
"$top/scripts/fuzz.sh"
