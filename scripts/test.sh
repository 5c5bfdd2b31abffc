#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" </dev/null)
# The same tests again, built with the sanitizers (build-asan/, build-tsan/).
"$top/scripts/sanitize.sh"
"$top/scripts/fuzz.sh"
