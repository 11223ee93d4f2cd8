#!/usr/bin/env bash
# Runs the client on this machine against the stand-in service:
#   1. installs what is missing and builds;
#   2. starts the stand-in service and nginx-rtmp on loopback (scripts/standin.sh);
#   3. starts the client with the settings pointing at them, on $DISPLAY, or on a
#      private Xvfb when there is no display.
# Ctrl-C (or closing the client) stops everything this script started: the
# client, a copy of it that it restarted after a failed recording, what the
# client opened (the task manager stand-in), Xvfb, the screenshot loop, VNC,
# the stand-in and nginx.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
cd "$repo"

./scripts/setup.sh
cmake -S . -B build -DPELMAR_BUILD_TESTS=ON >/dev/null
cmake --build build -j2 --target pelmar pelmar-evidence pelmar-standin

run_dir="$repo/standin/run"
screens="$run_dir/screens"
client_bin="$repo/build/bin/pelmar"
# Marks the client's environment, so that the client, a restarted copy and
# whatever they start are found again by their process ids, and nothing else.
session="run-$$-$(date +%s)"
. "$repo/scripts/xvfb.sh"
shot_pid=""
vnc_pid=""

# Process ids of this session (the marker is in their environment).
session_pids() {
  local f
  for f in $(grep -lzx "PELMAR_RUN_SESSION=$session" /proc/[0-9]*/environ 2>/dev/null); do
    f="${f#/proc/}"
    echo "${f%/environ}"
  done
  return 0
}

# The clients among them.
session_clients() {
  local pid
  for pid in $(session_pids); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$client_bin" ] && echo "$pid"
  done
  return 0
}

stop_session() {
  local pids
  pids="$(session_pids)"
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 50); do
    pids="$(session_pids)"
    [ -z "$pids" ] && return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM
  stop_session
  if [ -n "$shot_pid" ]; then kill "$shot_pid" 2>/dev/null; wait "$shot_pid" 2>/dev/null; fi
  if [ -n "$vnc_pid" ]; then kill "$vnc_pid" 2>/dev/null; wait "$vnc_pid" 2>/dev/null; fi
  stop_private_xvfb
  "$repo/scripts/standin.sh" stop --run-dir "$run_dir" || true
  echo "run.sh: everything stopped"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A stand-in left over from an earlier run that was killed hard.
"$repo/scripts/standin.sh" stop --run-dir "$run_dir" >/dev/null 2>&1 || true
settings="$("$repo/scripts/standin.sh" start --run-dir "$run_dir" --bin "$repo/build/bin/pelmar-standin")"
eval "$settings"

# Keeps $screens/latest.png a fresh picture of the display.
screenshot_loop() {
  local sleeper=""
  trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
  while :; do
    import -window root "$screens/latest.tmp.png" 2>/dev/null \
      && mv -f "$screens/latest.tmp.png" "$screens/latest.png"
    sleep 2 &
    sleeper=$!
    wait "$sleeper"
  done
}

if [ -z "${DISPLAY:-}" ]; then
  mkdir -p "$screens"
  start_private_xvfb "$run_dir" 1920x1080x24 \
    || { echo "run.sh: Xvfb did not start (see $run_dir/xvfb.log)"; exit 1; }
  export DISPLAY="$xvfb_display"
  # No screen to look at: keep a fresh screenshot on disk, and offer VNC when installed.
  screenshot_loop &
  shot_pid=$!
  look="a private Xvfb ($DISPLAY); a screenshot every 2 seconds:
                  $screens/latest.png"
  if command -v x11vnc >/dev/null 2>&1; then
    x11vnc -display "$DISPLAY" -localhost -rfbport 5900 -forever -shared -nopw -quiet >"$run_dir/x11vnc.log" 2>&1 &
    vnc_pid=$!
    look="$look
                  or attach a VNC viewer to 127.0.0.1:5900 to use the client"
  else
    look="$look
                  (to click in it, install x11vnc and run this again, then attach a
                  VNC viewer to 127.0.0.1:5900)"
  fi
else
  look="the client opens on your display $DISPLAY"
fi

# Without any web browser (a private Xvfb, a bare machine) the recording
# window could not open the target site; a stand-in notes the address instead.
client_env=(PELMAR_RUN_SESSION="$session")
browser_note=""
if [ -z "${BROWSER:-}${DEFAULT_BROWSER:-}" ] && ! command -v xdg-open >/dev/null 2>&1 \
  && ! command -v firefox >/dev/null 2>&1 && ! command -v google-chrome >/dev/null 2>&1; then
  client_env+=(BROWSER="$repo/scripts/open-url.sh" PELMAR_OPENED_URLS="$run_dir/opened-urls.txt")
  browser_note="
  Web pages:      no web browser here; the addresses the client opens are noted in
                  $run_dir/opened-urls.txt"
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
  Client output:  $run_dir/client.log (the runs before: client.log.1 to .4)$browser_note
  Stop:           Ctrl-C

EOF

cd "$repo/build/bin"
# The last few runs' output is kept: client.log is the newest, then .1 to .4.
for n in 3 2 1 ""; do
  if [ -f "$run_dir/client.log${n:+.$n}" ]; then
    mv -f "$run_dir/client.log${n:+.$n}" "$run_dir/client.log.$((${n:-0} + 1))"
  fi
done
env "${client_env[@]}" ./pelmar >"$run_dir/client.log" 2>&1 </dev/null &
client_pid=$!
set +e
wait "$client_pid"
# A failed recording restarts the client (a new process): follow it until the
# last client of this session has ended.
while [ -n "$(session_clients)" ]; do
  sleep 1
done
exit 0
