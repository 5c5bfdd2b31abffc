#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
# The fuzz seeds are run by scripts/fuzz.sh below, which starts every
# target with its whole seed corpus under the sanitizers; the regression
# inputs are replayed in every tree.
"$top/scripts/build.sh" -DKV_FUZZ_REPLAY_CORPUS=OFF
(cd "$build" && ctest --output-on-failure -j"$(nproc)" </dev/null)
# The same tests again, built with the sanitizers (build-asan/, build-tsan/).
"$top/scripts/sanitize.sh"
"$top/scripts/fuzz.sh"
