#!/usr/bin/env bash
# run_test.sh <none|offscreen|xvfb> <program> [args...]
# Runs one test with a private HOME and, when asked, a private Xvfb.
set -u
mode="$1"; shift
work="$(mktemp -d /tmp/pelmar-test.XXXXXX)"
export HOME="$work/home"
mkdir -p "$HOME/Documents"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"; mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export PELMAR_TEST_WORK="$work"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

case "$mode" in
  offscreen) export QT_QPA_PLATFORM=offscreen; unset DISPLAY ;;
  none) unset DISPLAY; export QT_QPA_PLATFORM=offscreen ;;
  xvfb)
    exec 3<> "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      num="$(tr -d '\n' < "$work/displayfd")"
      [ -n "$num" ] && break
      sleep 0.05
    done
    if [ -z "${num:-}" ]; then echo "run_test: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; fi
    export DISPLAY=":$num"
    export QT_QPA_PLATFORM=xcb
    ;;
  *) echo "run_test: unknown mode $mode"; exit 2 ;;
esac

cd "$work"
"$@"
status=$?
exit $status
