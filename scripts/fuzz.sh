#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets (clang, with AddressSanitizer
# and UBSan) and runs each for FUZZ_SECONDS (60) from its seed corpus
# (fuzz/corpus/<target>) and the inputs that once broke it
# (fuzz/regressions/<target>). Fails when a target finds a fault; the input
# that did it and the target's log are left in out/fuzz/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-0}
out=$top/out/fuzz
targets=(raster mask ppd logconfig ini)
# All targets at once by default: each runs for its time whatever the cores,
# so the whole run takes FUZZ_SECONDS and not a multiple of it.
[ "$jobs" -gt 0 ] || jobs=${#targets[@]}

"$top/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DKV_WERROR=ON -DKV_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

run() {
  local t=$1 work=$out/$1 status=0
  rm -rf "$work"
  mkdir -p "$work/corpus"
  # New inputs go into the first folder, a scratch one: the seeds stay as
  # they are. Memory in use is held to 2.5 GiB, but one allocation may take
  # 8: libcups reserves (and leaves unused) a line buffer as long as a page
  # header says, up to 4 GiB, before the filter sees the header. A DA6900
  # side with the widest margins takes half a minute with the sanitizers.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2560 \
    -malloc_limit_mb=8192 -timeout=120 \
    -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/corpus" "$top/fuzz/corpus/$t" "$top/fuzz/regressions/$t" >"$work/log.txt" 2>&1 ||
    status=$?
  echo "$status" >"$work/status"
}

echo "== Fuzzing ${targets[*]} for ${seconds} s each, ${jobs} at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$out/$t/status")" = 0 ]; then
    echo "$t: $(grep -E '^#[0-9]+' "$out/$t/log.txt" | tail -1)"
  else
    failed+=("$t")
    echo "$t: FAULT FOUND" >&2
    tail -n 60 "$out/$t/log.txt" >&2
    ls "$out/$t" | grep -E '^(crash|leak|oom|timeout|slow-unit)-' | sed "s|^|  input: $out/$t/|" >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
