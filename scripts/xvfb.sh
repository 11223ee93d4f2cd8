# Sourced, not run: starts and stops a private Xvfb on a free display number.
#
#   start_private_xvfb DIR SCREEN [Xvfb options...]
#       SCREEN as Xvfb's -screen 0 takes it ("1920x1080x24"); the server's
#       log goes to DIR/xvfb.log. Sets xvfb_pid and xvfb_display (":N");
#       returns 1 when the server has not said its number within 5 s.
#   stop_private_xvfb
#       Ends the server started last, if any, and waits for it.
xvfb_pid=""
xvfb_display=""

start_private_xvfb() {
  local dir="$1" screen="$2"
  shift 2
  # A fresh file every time: a number an earlier server left there names
  # another display, perhaps one that is gone.
  rm -f "$dir/displayfd"
  exec 3<> "$dir/displayfd"
  # -noreset: with no client left the server would reset, and a client that
  # connects during the reset is turned away.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  local num=""
  for _ in $(seq 100); do
    num="$(tr -d '\n' < "$dir/displayfd")"
    [ -n "$num" ] && break
    sleep 0.05
  done
  xvfb_display=""
  [ -n "$num" ] || return 1
  xvfb_display=":$num"
}

stop_private_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}
