#!/usr/bin/env bash
# Builds the client and its tests with a sanitizer and runs them.
#
#   scripts/sanitize.sh asan [-R regex] [ctest options...]
#       AddressSanitizer + UndefinedBehaviorSanitizer (PELMAR_SANITIZE) in
#       build-asan; the whole suite unless a -R selects tests.
#   scripts/sanitize.sh tsan [-R regex] [ctest options...]
#       ThreadSanitizer (PELMAR_TSAN) in build-tsan; by default the tests of
#       the threaded parts: the diagnostics workers, the pipeline and the
#       event hub.
#
# Options before the ctest ones: --build-dir DIR, --jobs N (build jobs, 2).
# A leak, an undefined-behaviour report or a race fails the test it
# happened in. Known allocations of system libraries are suppressed
# (tests/support/sanitizerLeaks.supp); nothing of the client's is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"

kind="${1:-}"
[ $# -gt 0 ] && shift
build=""
jobs=2
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) break ;;
  esac
done

case "$kind" in
  asan)
    build="${build:-$repo/build-asan}"
    option=-DPELMAR_SANITIZE=ON
    default_tests=""
    ;;
  tsan)
    build="${build:-$repo/build-tsan}"
    option=-DPELMAR_TSAN=ON
    default_tests="test_msg_thread|test_cmd_probe|test_capture_pipeline|test_wndmgr|test_push_faults"
    ;;
  *) sed -n '2,17p' "$0"; exit 2 ;;
esac

mkdir -p "$build"
cmake -S "$repo" -B "$build" "$option" -DPELMAR_BUILD_TESTS=ON >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }

# Which tests: the caller's -R, else the default set, else all.
regex=""
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "-R" ]; then regex="$2"; shift 2; else args+=("$1"); shift; fi
done
[ -z "$regex" ] && regex="$default_tests"

if [ -n "$regex" ]; then
  # Build only what the chosen tests run: their executables and what they start.
  mapfile -t targets < <(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  extra=(pelmar-standin login_flow_helper pelmar restart_helper crash_helper pelmar_tsan_qt_locks)
  known="$(cmake --build "$build" --target help)"
  want=()
  for t in "${targets[@]}" "${extra[@]}"; do
    if grep -qx "\.\.\. $t" <<<"$known"; then want+=("$t"); fi
  done
  cmake --build "$build" -j"$jobs" --target "${want[@]}"
else
  cmake --build "$build" -j"$jobs"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$repo/tests/support/sanitizerUndefined.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$repo/tests/support/sanitizerLeaks.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:suppressions=$repo/tests/support/sanitizerRaces.supp}"

if [ "$kind" = tsan ]; then
  [ -z "$regex" ] && cmake --build "$build" -j"$jobs" --target pelmar_tsan_qt_locks
  # Qt's locks made visible to ThreadSanitizer (tests/support/tsanQtLocks.cpp).
  export LD_PRELOAD="$build/tests/libpelmar_tsan_qt_locks.so${LD_PRELOAD:+:$LD_PRELOAD}"
fi

ctest_args=(--test-dir "$build" --output-on-failure --timeout 900)
[ -n "$regex" ] && ctest_args+=(-R "$regex")
ctest "${ctest_args[@]}" "${args[@]}"
