#!/usr/bin/env bash
# Runs the client on this machine against the stand-in service:
#   1. installs what is missing and builds;
#   2. starts the stand-in service and nginx-rtmp on loopback (scripts/standin.sh);
#   3. starts the client with the settings pointing at them, on $DISPLAY, or on a
#      private Xvfb when there is no display.
# Ctrl-C (or closing the client) stops everything this script started.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

./scripts/setup.sh
cmake -S . -B build -DPELMAR_BUILD_TESTS=ON >/dev/null
cmake --build build -j2 --target pelmar pelmar-standin

run_dir="$repo/standin/run"
screens="$run_dir/screens"
xvfb_pid=""
shot_pid=""
vnc_pid=""
client_pid=""

cleanup() {
  trap - EXIT INT TERM
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  [ -n "$shot_pid" ] && kill "$shot_pid" 2>/dev/null
  [ -n "$vnc_pid" ] && kill "$vnc_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  "$repo/scripts/standin.sh" stop --run-dir "$run_dir" || true
  echo "run.sh: everything stopped"
}
trap cleanup EXIT INT TERM

# A stand-in left over from an earlier run that was killed hard.
"$repo/scripts/standin.sh" stop --run-dir "$run_dir" >/dev/null 2>&1 || true
settings="$("$repo/scripts/standin.sh" start --run-dir "$run_dir" --bin "$repo/build/bin/pelmar-standin")"
eval "$settings"

if [ -z "${DISPLAY:-}" ]; then
  mkdir -p "$screens"
  exec 3<> "$run_dir/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  num=""
  for _ in $(seq 100); do
    num="$(tr -d '\n' < "$run_dir/displayfd")"
    [ -n "$num" ] && break
    sleep 0.05
  done
  [ -n "$num" ] || { echo "run.sh: Xvfb did not start (see $run_dir/xvfb.log)"; exit 1; }
  export DISPLAY=":$num"
  # No screen to look at: keep a fresh screenshot on disk, and offer VNC when installed.
  ( while sleep 2; do import -window root "$screens/latest.tmp.png" 2>/dev/null \
      && mv "$screens/latest.tmp.png" "$screens/latest.png"; done ) &
  shot_pid=$!
  look="a screenshot of the display every 2 seconds: $screens/latest.png"
  if command -v x11vnc >/dev/null 2>&1; then
    x11vnc -display "$DISPLAY" -localhost -rfbport 5900 -forever -shared -nopw -quiet >/dev/null 2>&1 &
    vnc_pid=$!
    look="$look
         or attach a VNC viewer to 127.0.0.1:5900"
  fi
else
  look="the client opens on your display $DISPLAY"
fi

cat <<EOF

  Pelmar client running against the stand-in service.
  Look:           $look
  Sign in with:   account 13800138000, password pelmar123, verification code 123456
                  (legal person: 13900139000 / legal2019)
  QR login:       click the QR tab, then run
                  scripts/standin.sh confirm-qr --run-dir $run_dir --phone 13800138000
  Recordings:     $run_dir/records (received by the live server)
                  ~/Documents/pelmar/video (local copies), ~/Documents/pelmar/log.txt (log)
  Stop:           Ctrl-C

EOF

cd "$repo/build/bin"
./pelmar &
client_pid=$!
set +e
wait "$client_pid"
status=$?
client_pid=""
# A restart (after a failed recording) leaves a new client running: follow it.
while pgrep -x pelmar >/dev/null 2>&1; do
  client_pid="$(pgrep -nx pelmar)"
  while kill -0 "$client_pid" 2>/dev/null; do sleep 1; done
  client_pid=""
done
exit $status
