#!/usr/bin/env bash
# Builds the project with clang's sanitizers and runs the tests under them:
#   build-asan/  AddressSanitizer and UndefinedBehaviorSanitizer, every test
#                but the package's and the installed driver's;
#   build-tsan/  ThreadSanitizer, the tests that log from several threads at
#                once: the logging facility, the printer link and the real
#                filter through the printer emulator.
# A sanitizer report fails the test whose program, or child program, made it.
#
#   scripts/sanitize.sh [all|asan|tsan] [--no-test] [-DOPTION=VALUE...]
#
# The -D options, and those in $KV_ASAN_CMAKE_ARGS or $KV_TSAN_CMAKE_ARGS,
# go to CMake when it configures the tree; the tree's cache keeps them.
# $ASAN_DIR and $TSAN_DIR move the trees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
asan_dir=${ASAN_DIR:-$top/build-asan}
tsan_dir=${TSAN_DIR:-$top/build-tsan}

which=all
run_tests=1
extra=()
for arg in "$@"; do
  case $arg in
    all|asan|tsan) which=$arg ;;
    --no-test) run_tests=0 ;;
    -D*) extra+=("$arg") ;;
    *) echo "usage: $0 [all|asan|tsan] [--no-test] [-DOPTION=VALUE...]" >&2; exit 2 ;;
  esac
done

"$top/scripts/deps.sh"
# shellcheck source=sanitizer-env.sh
. "$top/scripts/sanitizer-env.sh"

# Optimised a little, with debug lines for the reports.
common=(-DKV_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g")

tree() {  # name dir sanitizers cmake-option...
  local name=$1 dir=$2 sanitizers=$3
  shift 3
  echo "== $name: configure and build $dir"
  cmake -S "$top" -B "$dir" "${common[@]}" "-DKV_SANITIZE=$sanitizers" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$(nproc)" || return 1
  if [ "$run_tests" = 1 ]; then
    echo "== $name: tests"
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" </dev/null) || return 1
  fi
}

# Every test area but the package's, the installed driver's and the one
# that lays an allocator of its own under the filter: a package of
# sanitized programs tells nothing, a sanitized filter must not be left
# installed on the machine, and the sanitizers' allocator cannot be laid
# over. The filter code they run is run here by the pipeline, link-fault
# and real-raster tests.
asan_areas=
for d in "$top"/tests/*/; do
  d=$(basename "$d")
  if [ -f "$top/tests/$d/CMakeLists.txt" ] && [ "$d" != package ] && [ "$d" != e2e ] && [ "$d" != oom ]; then
    asan_areas="$asan_areas${asan_areas:+;}$d"
  fi
done

# Both trees run even when the first fails; the script fails if either did.
status=0
if [ "$which" != tsan ]; then
  # shellcheck disable=SC2086
  # The fuzz seeds are left to scripts/fuzz.sh, whose targets run every
  # seed under the same sanitizers; the regression inputs are replayed here.
  # The benchmarks time the shipped build, not this one.
  tree "ASan+UBSan" "$asan_dir" address,undefined "-DKV_TEST_AREAS=$asan_areas" \
    -DKV_FUZZ_REPLAY_CORPUS=OFF -DKV_BUILD_BENCH=OFF \
    ${KV_ASAN_CMAKE_ARGS:-} "${extra[@]}" || status=1
fi
if [ "$which" != asan ]; then
  # The tool runs on Qt's event loop alone: it stays out of this tree, and
  # so do the benchmarks.
  # shellcheck disable=SC2086
  tree "TSan" "$tsan_dir" thread -DKV_BUILD_TOOL=OFF -DKV_BUILD_BENCH=OFF \
    "-DKV_TEST_AREAS=log;logcfg;command;emulator;support;pipeline" \
    ${KV_TSAN_CMAKE_ARGS:-} "${extra[@]}" || status=1
fi
exit $status
