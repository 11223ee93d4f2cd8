#!/usr/bin/env bash
# What the local copy's encoder settings cost per frame on the benchmark's
# scrolling page, at the rates the local copy can get:
#
#   bench/local_cost.sh [--build DIR] [--sizes WxH,...] [--threads N]
#
# Records six seconds of the page at 20 frames/s on a private Xvfb, then
# encodes every 2nd, 3rd, 4th and 6th frame with the local copy's settings
# (preset slow, zero-latency tuning, baseline, 4 Mbit/s, GOP 10, frame
# threads, one slice) and prints the processor time per frame and per
# second of recording. The page moves by the same lines each second, so
# the fewer frames are kept, the further each one has moved and the more
# the motion search costs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(dirname "$here")"
build="$src/build-bench"
sizes="1366x768,1920x1080"
threads=2
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *) echo "local_cost: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ ! -x "$build/bench/bench_stream" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j2 --target bench_stream
fi

work="$(mktemp -d /tmp/pelmar-localcost.XXXXXX)"
. "$src/scripts/xvfb.sh"
scroll_pid=""
cleanup() {
  [ -n "$scroll_pid" ] && kill "$scroll_pid" 2>/dev/null || true
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "| size | frames/s kept | CPU ms per frame | CPU s per recorded s |"
echo "|---|---|---|---|"
for size in ${sizes//,/ }; do
  start_private_xvfb "$work" "${size}x24" -auth /dev/null || { echo "local_cost: Xvfb did not start" >&2; exit 1; }
  DISPLAY="$xvfb_display" "$build/bench/bench_stream" --scroll &
  scroll_pid=$!
  sleep 1
  ffmpeg -nostdin -loglevel error -y -f x11grab -framerate 20 -video_size "$size" -i "$xvfb_display" \
    -frames:v 120 -pix_fmt yuv420p -f rawvideo "$work/scene.yuv"
  kill "$scroll_pid"; scroll_pid=""
  stop_private_xvfb
  for every in 2 3 4 6; do
    kept=$((120 / every))
    cpu=$( { /usr/bin/time -f "%U %S" ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p \
      -s "$size" -r 20 -i "$work/scene.yuv" -vf "select=not(mod(n\,$every))" -fps_mode passthrough \
      -c:v libx264 -preset slow -tune zerolatency -profile:v baseline -b:v 4194304 -g 10 -bf 0 \
      -threads "$threads" -x264-params sliced-threads=0 -f h264 /dev/null; } 2>&1 | tail -1)
    awk -v c="$cpu" -v k="$kept" -v e="$every" -v s="$size" 'BEGIN {
      split(c, t, " "); total = t[1] + t[2];
      printf "| %s | %.1f | %.0f | %.2f |\n", s, 20 / e, 1000 * total / k, total / 6 }'
  done
  rm -f "$work/scene.yuv"
done
