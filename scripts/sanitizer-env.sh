# Sourced by the scripts that run sanitized programs: a sanitizer report
# stops the program at once (abort, or exit status 86), in the test
# programs and in every program they start, and leaks are reported at exit.
# Options already in the environment are kept after these and win.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:exitcode=86:detect_stack_use_after_return=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:exitcode=86:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
kv_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:exitcode=86:second_deadlock_stack=1:suppressions=$kv_scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
