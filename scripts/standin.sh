#!/usr/bin/env bash
# Starts and stops the stand-in Pelmar service on loopback: the API over
# HTTPS, the web-evidence/echo endpoints over HTTP, and nginx with the RTMP
# module as the live server that records every push.
#
#   scripts/standin.sh start [--run-dir DIR] [--bin PATH] [--stream-key KEY]
#                            [--code CODE] [--qr-ttl SECONDS] [--accounts FILE]
#                            [--download-delay-ms N]  (slow downloads, for tests)
#   scripts/standin.sh env   [--run-dir DIR]   prints the client settings again
#   scripts/standin.sh confirm-qr [--run-dir DIR] [--phone PHONE] [--token T]
#                                  confirms a QR login as the phone app would
#   scripts/standin.sh stop  [--run-dir DIR]   stops what start started
#
# start prints shell `export` lines for the client (eval them) and the demo
# account on standard output; everything else goes to standard error.
# The run folder (default standin/run/) holds the certificates (also the
# time-stamping authority's), the nginx configuration and logs, the
# recordings and the pid files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"

cmd="${1:-}"
[ $# -gt 0 ] && shift
run_dir="$repo/standin/run"
bin=""
stream_key="905874"
code="123456"
qr_ttl="120"
accounts="$repo/standin/demo-accounts.json"
phone=""
token=""
app="pelmarrecord"
download_delay_ms="0"

while [ $# -gt 0 ]; do
  case "$1" in
    --run-dir) run_dir="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --stream-key) stream_key="$2"; shift 2 ;;
    --code) code="$2"; shift 2 ;;
    --qr-ttl) qr_ttl="$2"; shift 2 ;;
    --accounts) accounts="$2"; shift 2 ;;
    --phone) phone="$2"; shift 2 ;;
    --download-delay-ms) download_delay_ms="$2"; shift 2 ;;
    --token) token="$2"; shift 2 ;;
    *) echo "standin.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

log() { echo "standin.sh: $*" >&2; }

state_file() { echo "$run_dir/state.env"; }

# The stand-in binary: --bin, else the newest one in a build folder.
find_bin() {
  if [ -n "$bin" ]; then echo "$bin"; return; fi
  local best="" f
  for f in "$repo"/build*/bin/pelmar-standin; do
    [ -x "$f" ] || continue
    if [ -z "$best" ] || [ "$f" -nt "$best" ]; then best="$f"; fi
  done
  if [ -z "$best" ]; then
    log "no pelmar-standin binary found; build the target pelmar-standin or pass --bin"
    exit 1
  fi
  echo "$best"
}

port_in_use() {
  ss -Hltn "sport = :$1" 2>/dev/null | grep -q .
}

free_port() {
  local p
  for _ in $(seq 200); do
    p=$(( (RANDOM << 15 | RANDOM) % 30000 + 20000 ))
    if ! port_in_use "$p"; then echo "$p"; return; fi
  done
  log "no free port found"; exit 1
}

# A self-signed CA and a server certificate for 127.0.0.1 and localhost,
# made once per run folder.
make_certificates() {
  local d="$run_dir/tls"
  mkdir -p "$d"
  if [ -s "$d/ca.pem" ] && [ -s "$d/server.pem" ] && [ -s "$d/server.key" ]; then return; fi
  log "making certificates in $d"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$d/ca.key" -out "$d/ca.pem" -days 3650 -subj "/CN=Pelmar stand-in CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>>"$run_dir/openssl.log"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$d/server.key" -out "$d/server.csr" -subj "/CN=localhost" 2>>"$run_dir/openssl.log"
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" > "$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -out "$d/server.pem" -days 825 -extfile "$d/server.ext" 2>>"$run_dir/openssl.log"
  chmod 600 "$d/ca.key" "$d/server.key"
}

# The time-stamping authority's certificate, issued by the same CA: an RFC
# 3161 signer must carry the timeStamping usage, marked critical.
make_tsa_certificate() {
  local d="$run_dir/tls"
  if [ -s "$d/tsa.pem" ] && [ -s "$d/tsa.key" ]; then return; fi
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$d/tsa.key" -out "$d/tsa.csr" -subj "/CN=Pelmar stand-in TSA" 2>>"$run_dir/openssl.log"
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=critical,timeStamping" > "$d/tsa.ext"
  openssl x509 -req -in "$d/tsa.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -out "$d/tsa.pem" -days 825 -extfile "$d/tsa.ext" 2>>"$run_dir/openssl.log"
  chmod 600 "$d/tsa.key"
}

pid_alive() {
  [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null
}

# Sends TERM to a pid we recorded, if it still runs the program we started,
# and waits for it to end.
stop_pid() {
  local pid="$1" name="$2"
  pid_alive "$pid" || return 0
  if ! tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$name"; then
    log "pid $pid is no longer $name; left alone"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    pid_alive "$pid" || return 0
    sleep 0.05
  done
  log "$name ($pid) did not stop on TERM; killing it"
  kill -KILL "$pid" 2>/dev/null || true
}

print_env() {
  # shellcheck disable=SC1090
  . "$(state_file)"
  # Values quoted for the shell, so the lines can be eval'ed as they are.
  printf 'export PELMAR_API_BASE=%q\n' "https://127.0.0.1:$API_PORT"
  printf 'export PELMAR_WEB_EVIDENCE_BASE=%q\n' "http://127.0.0.1:$WEB_PORT"
  printf 'export PELMAR_SITE=%q\n' "http://127.0.0.1:$WEB_PORT"
  printf 'export PELMAR_LIVE_BASE=%q\n' "rtmp://127.0.0.1:$RTMP_PORT/$APP/"
  printf 'export PELMAR_STREAM_KEY=%q\n' "$STREAM_KEY"
  printf 'export PELMAR_IP_ECHO_URL=%q\n' "http://127.0.0.1:$WEB_PORT/dyndns/getip"
  printf 'export PELMAR_CA_FILE=%q\n' "$RUN_DIR/tls/ca.pem"
  printf 'export PELMAR_TSA_URL=%q\n' "http://127.0.0.1:$WEB_PORT/tsa"
  printf 'export PELMAR_TSA_CA_FILE=%q\n' "$RUN_DIR/tls/ca.pem"
  if [ "$ACCOUNTS" = "$repo/standin/demo-accounts.json" ]; then
    cat <<EOF
# demo accounts: 13800138000 / pelmar123 (natural person, subject 1, id 42),
#   13900139000 / legal2019 (legal person, subject 2, id 57)
EOF
  else
    echo "# accounts: $ACCOUNTS"
  fi
  cat <<EOF
# verification code: $CODE
# QR login: $0 confirm-qr --run-dir $RUN_DIR [--phone 13800138000]
# recordings: $RUN_DIR/records
EOF
}

start() {
  mkdir -p "$run_dir"
  run_dir="$(cd "$run_dir" && pwd)"
  if [ -f "$(state_file)" ]; then
    # shellcheck disable=SC1090
    . "$(state_file)"
    if pid_alive "${STANDIN_PID:-}"; then
      log "already running (pid $STANDIN_PID); stop it first"
      exit 1
    fi
  fi
  local standin
  standin="$(find_bin)"
  make_certificates
  make_tsa_certificate
  mkdir -p "$run_dir/records" "$run_dir/logs"
  rm -f "$run_dir/ports" "$(state_file)"

  "$standin" serve --cert "$run_dir/tls/server.pem" --key "$run_dir/tls/server.key" \
    --record-dir "$run_dir/records" --port-file "$run_dir/ports" --stream-key "$stream_key" \
    --code "$code" --qr-ttl "$qr_ttl" --accounts "$accounts" --download-delay-ms "$download_delay_ms" \
    --tsa-cert "$run_dir/tls/tsa.pem" --tsa-key "$run_dir/tls/tsa.key" --tsa-chain "$run_dir/tls/ca.pem" \
    >>"$run_dir/standin.log" 2>&1 </dev/null &
  local standin_pid=$!
  for _ in $(seq 200); do
    [ -s "$run_dir/ports" ] && break
    pid_alive "$standin_pid" || break
    sleep 0.05
  done
  if [ ! -s "$run_dir/ports" ]; then
    log "the stand-in did not start; see $run_dir/standin.log"
    tail -n 20 "$run_dir/standin.log" >&2 || true
    stop_pid "$standin_pid" pelmar-standin
    exit 1
  fi
  local api_port web_port
  api_port="$(sed -n 's/^api=//p' "$run_dir/ports")"
  web_port="$(sed -n 's/^web=//p' "$run_dir/ports")"

  # nginx as the live server, with its own prefix, pid and logs. A port that
  # another program takes between the check and nginx's bind: try another.
  local rtmp_port="" nginx_pid="" user_line=""
  if [ "$(id -u)" -eq 0 ]; then user_line="user root root;"; fi
  for _ in 1 2 3 4 5; do
    rtmp_port="$(free_port)"
    cat > "$run_dir/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
$user_line
daemon on;
worker_processes 1;
pid "$run_dir/nginx.pid";
error_log "$run_dir/logs/nginx-error.log" info;
events { worker_connections 64; }
rtmp {
    access_log "$run_dir/logs/rtmp-access.log";
    server {
        listen 127.0.0.1:$rtmp_port;
        application $app {
            live on;
            record all;
            record_unique off;
            record_path "$run_dir/records";
            on_publish http://127.0.0.1:$web_port/rtmp/on_publish;
        }
    }
}
EOF
    rm -f "$run_dir/nginx.pid"
    if nginx -p "$run_dir/" -c "$run_dir/nginx.conf" -e "$run_dir/logs/nginx-error.log" 2>>"$run_dir/logs/nginx-start.log"; then
      for _ in $(seq 100); do
        [ -s "$run_dir/nginx.pid" ] && port_in_use "$rtmp_port" && break
        sleep 0.05
      done
      nginx_pid="$(cat "$run_dir/nginx.pid" 2>/dev/null || true)"
      if pid_alive "$nginx_pid" && port_in_use "$rtmp_port"; then break; fi
      stop_pid "$nginx_pid" nginx
    fi
    nginx_pid=""
  done
  if [ -z "$nginx_pid" ]; then
    log "nginx did not start; see $run_dir/logs/nginx-start.log and nginx-error.log"
    tail -n 20 "$run_dir/logs/nginx-start.log" >&2 || true
    stop_pid "$standin_pid" pelmar-standin
    exit 1
  fi

  {
    printf 'RUN_DIR=%q\n' "$run_dir"
    printf 'STANDIN_PID=%q\nNGINX_PID=%q\n' "$standin_pid" "$nginx_pid"
    printf 'API_PORT=%q\nWEB_PORT=%q\nRTMP_PORT=%q\nAPP=%q\n' "$api_port" "$web_port" "$rtmp_port" "$app"
    printf 'STREAM_KEY=%q\nCODE=%q\nACCOUNTS=%q\nBIN=%q\n' "$stream_key" "$code" "$accounts" "$standin"
  } > "$(state_file)"
  log "running: api $api_port, web $web_port, rtmp $rtmp_port (pids $standin_pid, $nginx_pid)"
  print_env
}

stop() {
  if [ ! -f "$(state_file)" ]; then
    log "nothing recorded as running in $run_dir"
    return 0
  fi
  # shellcheck disable=SC1090
  . "$(state_file)"
  stop_pid "${NGINX_PID:-}" nginx
  stop_pid "${STANDIN_PID:-}" pelmar-standin
  rm -f "$(state_file)" "$run_dir/ports"
  log "stopped"
}

confirm_qr() {
  [ -f "$(state_file)" ] || { log "not running in $run_dir"; exit 1; }
  # shellcheck disable=SC1090
  . "$(state_file)"
  local args=(confirm-qr --web-port "$WEB_PORT")
  [ -n "$phone" ] && args+=(--phone "$phone")
  [ -n "$token" ] && args+=(--token "$token")
  "$BIN" "${args[@]}"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$(state_file)" ] || { log "not running in $run_dir"; exit 1; }
    print_env ;;
  confirm-qr) confirm_qr ;;
  *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
