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
. "$(dirname "$0")/../../scripts/xvfb.sh"
cleanup() {
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

case "$mode" in
  offscreen) export QT_QPA_PLATFORM=offscreen; unset DISPLAY ;;
  none) unset DISPLAY; export QT_QPA_PLATFORM=offscreen ;;
  xvfb)
    if ! start_private_xvfb "$work" 1920x1080x24 -auth /dev/null; then
      echo "run_test: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
    fi
    export DISPLAY="$xvfb_display"
    export QT_QPA_PLATFORM=xcb
    ;;
  *) echo "run_test: unknown mode $mode"; exit 2 ;;
esac

cd "$work"
"$@"
status=$?
exit $status
