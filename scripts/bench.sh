#!/usr/bin/env bash
# Builds the project, installs its data files and runs the benchmarks on
# one core (docs/performance.md). Needs root: the data files go to
# /opt/korvan and the private-log runs use a mount namespace.
#   scripts/bench.sh [CORE]       the stage and whole-filter benchmarks
#   KV_BENCH_FILTER=/other/build/filter/rastertokvcrd scripts/bench.sh
#                                 the whole filter of another build
#   KV_BENCH_PROFILE=1 scripts/bench.sh
#                                 also a callgrind profile of one G470C side
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
core=${1:-1}
out=${BENCH_OUT:-$top/out/bench}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
sh "$top/tests/support/install-data.sh" "$build/data/root"
mkdir -p "$out"

if [ -z "${KV_BENCH_FILTER:-}" ]; then
  taskset -c "$core" "$build/bench/bench_stages" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true | tee "$out/stages.txt"
fi
taskset -c "$core" "$build/bench/bench_filter" --benchmark_filter='LogLine|side/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | tee "$out/filter.txt"
taskset -c "$core" "$build/bench/bench_filter" --benchmark_filter='duplex' | tee "$out/duplex.txt"

if [ "${KV_BENCH_PROFILE:-}" = 1 ]; then
  page=$out/g470c.ras
  cupsfilter -p "$top/ppd/korvan-g470c.ppd" -m application/vnd.cups-raster \
    "$top/samples/id-card.png" >"$page" 2>/dev/null
  flock /tmp/kvcd_log.test-lock env PPD="$top/ppd/korvan-g470c.ppd" \
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.g470c" \
    "${KV_BENCH_FILTER:-$build/filter/rastertokvcrd}" 1 bench card 1 "" "$page" >/dev/null
  callgrind_annotate --inclusive=yes "$out/callgrind.g470c" | head -60 >"$out/profile-inclusive.txt"
  callgrind_annotate "$out/callgrind.g470c" | head -60 >"$out/profile-exclusive.txt"
fi
