#!/usr/bin/env bash
# Reproduces the capture and streaming figures.
#
#   bench/run_bench.sh [--build DIR] [--seconds N] [--sizes WxH,...] [--no-reference] [--quick]
#
# --quick runs 1280x720 and 1920x1080 for 10 s each. Needs Xvfb, nginx with
# the RTMP module, ffmpeg and ffprobe (scripts/setup.sh installs them). Every
# server it starts is private, on free loopback ports, and stopped at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(dirname "$here")"
build="$src/build-bench"
stream_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) stream_args+=(--seconds "$2"); shift 2 ;;
    --sizes) stream_args+=(--sizes "$2"); shift 2 ;;
    --no-reference) stream_args+=(--no-reference); shift ;;
    --quick) stream_args+=(--seconds 10 --sizes 1280x720,1920x1080); shift ;;
    *) echo "run_bench: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target bench_capture bench_stream

echo "== capture and conversion of one frame, 1920x1080 =="
work="$(mktemp -d /tmp/pelmar-bench.XXXXXX)"
. "$src/scripts/xvfb.sh"
cleanup() {
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_private_xvfb "$work" 1920x1080x24 -auth /dev/null || { echo "run_bench: Xvfb did not start" >&2; exit 1; }
DISPLAY="$xvfb_display" "$build/bench/bench_capture" 300
stop_private_xvfb

echo
echo "== streaming pipeline =="
# The pipeline prints its trace and log lines; the figures are the lines of the benchmark.
"$build/bench/bench_stream" "${stream_args[@]}" 2>/dev/null \
  | grep -vE '^(qxdbg|\[libx264|\[[0-9-]+ [0-9:]+\]|Could not|Encoder error)' || true
