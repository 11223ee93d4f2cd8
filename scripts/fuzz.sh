#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a bounded time, starting from the committed
# seed corpus. New inputs go to a work corpus under the build folder, never
# into the repository; a crash is left as crash-* in the build folder's
# fuzz/findings/<target>/ and the script fails.
#
#   scripts/fuzz.sh [--seconds N] [--short] [--jobs N] [--build-dir DIR] [target...]
#
#   --seconds N   run time of each target (default 240)
#   --short       30 seconds each (a smoke run)
#   --jobs N      targets run side by side (default 1)
#   target        names from fuzz/targets.cmake (default: all)
#
# At the end a table shows each target's executions, coverage (cov) and
# features (ft) as libFuzzer last reported them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"

seconds=240
jobs=1
build="$repo/build-fuzz"
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --short) seconds=30; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <<<"$(sed -n 's/^set(pelmar_fuzz_targets \(.*\))$/\1/p' "$repo/fuzz/targets.cmake")"
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DPELMAR_FUZZ=ON -DPELMAR_SANITIZE=ON \
  -DPELMAR_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$repo/fuzz/lsan.supp:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

dict_of() {
  case "$1" in
    cvarlist) echo "$repo/fuzz/dict/cvarlist.dict" ;;
    net_reply|envelope|config|standin) echo "$repo/fuzz/dict/json.dict" ;;
    cmd_map) echo "$repo/fuzz/dict/cmd.dict" ;;
    url_check) echo "$repo/fuzz/dict/url.dict" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local t="$1"
  local work="$build/fuzz/work/$t" findings="$build/fuzz/findings/$t" log="$build/fuzz/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
              -artifact_prefix="$findings/" -print_final_stats=1 -close_fd_mask=1)
  local dict; dict="$(dict_of "$t")"
  [ -n "$dict" ] && args+=(-dict="$dict")
  # Each run gets a fresh HOME so nothing lands in the real one. Standard
  # output (the trace lines) is closed; reports go to standard error.
  local home; home="$(mktemp -d /tmp/pelmar-fuzz-home.XXXXXX)"
  ( cd "$home" && HOME="$home" "$build/fuzz/fuzz_$t" "${args[@]}" "$work" "$repo/fuzz/corpus/$t" ) >"$log" 2>&1
  local rc=$?
  rm -rf "$home"
  return $rc
}

failed=()
running=0
declare -A pids
for t in "${targets[@]}"; do
  echo "fuzz: $t for ${seconds}s"
  run_one "$t" & pids[$t]=$!
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for t in "${targets[@]}"; do
  wait "${pids[$t]}" || failed+=("$t")
done

printf '\n%-10s %14s %8s %8s %8s  %s\n' target execs cov ft corpus result
for t in "${targets[@]}"; do
  log="$build/fuzz/logs/$t.log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)"
  cov="$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corp="$(sed -n 's/.*corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")"
  result=ok
  [[ " ${failed[*]} " == *" $t "* ]] && result="FAILED (see $log)"
  printf '%-10s %14s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found in ${failed[*]}; the inputs are in $build/fuzz/findings/" >&2
  echo "fuzz: keep each as fuzz/regressions/<target>/<name> once fixed" >&2
  exit 1
fi
