#!/bin/sh
# A set-up that fails fails the end-to-end suite, for CTest too; only a run
# without root, where the suite cannot run at all, ends with the skip
# status 77.
#   setup-fails.sh TEST_E2E SERVERBIN CTEST BUILD_DIR
set -u
suite=$1
serverbin=$2
ctest=$3
build=$4
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root (mounts and another account)"
  exit 77
fi
work=$(mktemp -d /tmp/kve2e-setup-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

# The CUPS program folder read-only: the driver cannot be installed. The
# suite fails, says why, and CTest counts it as failed, not skipped.
readonly_run() {
  unshare --mount sh -c "mount --bind '$serverbin' '$serverbin' &&
    mount -o remount,bind,ro '$serverbin' && exec $1" 2>&1
}
out=$(readonly_run "'$suite'")
rc=$?
if [ $rc -eq 0 ] || [ $rc -eq 77 ]; then
  echo "with $serverbin read-only the suite ended with status $rc:"
  echo "$out" | tail -20
  fail=1
elif ! echo "$out" | grep -q "cmake --install"; then
  echo "with $serverbin read-only the suite failed without saying why:"
  echo "$out" | tail -20
  fail=1
fi
# CTest runs in a folder of its own, which takes the suite's tests from the
# build, so that its logs stay out of the build's.
echo "subdirs(\"$build/tests/e2e\")" > "$work/CTestTestfile.cmake"
out=$(readonly_run "'$ctest' --test-dir '$work' -R '^e2e\$'")
if ! echo "$out" | grep -q "e2e .*Failed" || echo "$out" | grep -q "Skipped"; then
  echo "with $serverbin read-only CTest did not count the suite as failed:"
  echo "$out" | tail -20
  fail=1
fi

# Another account: the suite cannot run at all.
cp "$suite" "$work/test_e2e"
chmod 755 "$work"
out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/test_e2e" 2>&1)
rc=$?
if [ $rc -ne 77 ]; then
  echo "as nobody the suite ended with status $rc, not 77:"
  echo "$out" | tail -20
  fail=1
fi
exit $fail
