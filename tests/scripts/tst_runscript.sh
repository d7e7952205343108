#!/usr/bin/env bash
# scripts/run.sh against what a new user meets: a mistyped option, the address already taken (by a
# program that answers something else, by one that holds the port and says nothing, by another
# Kelvaro service), a service that never answers its handshake, a second run on another port, and
# a machine without a display, where the real service and application run and a screenshot shows
# the connection screen (two runs at once there, each with its own data folder and screenshot).
# Usage: tst_runscript.sh RUN_SH SERVICE_BIN APP_BIN. Every wait is bounded; loopback only.
set -uo pipefail
run_sh=$1
service_bin=$2
app_bin=$3
work=$(mktemp -d)
failures=0
pids=()

cleanup() {
  for pid in "${pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL   : $1"
  failures=$((failures + 1))
}
pass() { echo "PASS   : $1"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# A listener on PORT in the background: "answer" replies with a page that is not the service's,
# "silent" takes connections and never says a word.
listener() {
  local mode=$1 port=$2
  python3 - "$mode" "$port" <<'EOF' &
import socket, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(16)
held = []
while True:
    c, _ = s.accept()
    if mode == "answer":
        c.recv(65536)
        body = b"<html><body>It works!</body></html>"
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                  % (len(body), body))
        c.close()
    else:
        held.append(c)
EOF
  pids+=($!)
  # Until it listens (at most 5 seconds).
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A build folder whose programs are the ones given, or a fake service.
make_build() {
  local dir=$1 service=$2
  mkdir -p "$dir/service" "$dir/src"
  ln -sf "$service" "$dir/service/kelvaro-service"
  ln -sf "$app_bin" "$dir/src/kelvaro"
}

# run.sh with the given settings (NAME=VALUE), then its own arguments, for at most LIMIT seconds;
# its output in $work/out, its exit status in $status, how long it took in $took.
run() {
  local limit=$1
  shift
  local settings=()
  while [ $# -gt 0 ] && [[ "$1" == *=* ]]; do
    settings+=("$1")
    shift
  done
  local start=$SECONDS
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KELVARO_RUN_ONLY=1 "${settings[@]}" \
    timeout --kill-after=5 "$limit" bash "$run_sh" "$@" >"$work/out" 2>&1 || status=$?
  took=$((SECONDS - start))
}

expect_stop() {
  local name=$1 pattern=$2
  if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "$name: run.sh did not stop by itself (exit $status after ${took}s)"
    sed 's/^/    /' "$work/out"
  elif ! grep -q -- "$pattern" "$work/out"; then
    fail "$name: no clear message (expected /$pattern/)"
    sed 's/^/    /' "$work/out"
  elif [ "$(grep -c '^run:' "$work/out")" -ne 1 ]; then
    fail "$name: one line of its own expected"
    sed 's/^/    /' "$work/out"
  else
    pass "$name (${took}s)"
  fi
}

make_build "$work/build" "$service_bin"

# An option it does not know: its usage and a failure, before anything is set up or started.
port=$(free_port)
run 20 KELVARO_BUILD_DIR="$work/build" KELVARO_DATA="$work/data-option" KELVARO_LISTEN="127.0.0.1:$port" \
  --bogus-option
if [ "$status" -ne 2 ]; then
  fail "unknown option: exit $status, not 2"
  sed 's/^/    /' "$work/out"
elif ! grep -q "^run: unknown option '--bogus-option'" "$work/out" || ! grep -q '^Usage: scripts/run.sh' "$work/out"; then
  fail "unknown option: not named, or no usage"
  sed 's/^/    /' "$work/out"
elif [ -e "$work/data-option" ] || (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "unknown option: the service was started all the same"
else
  pass "unknown option refused with the usage (${took}s)"
fi
run 20 KELVARO_BUILD_DIR="$work/build" KELVARO_DATA="$work/data-option" --help
if [ "$status" -ne 0 ] || ! grep -q '^Usage: scripts/run.sh' "$work/out" || ! grep -q KELVARO_LISTEN "$work/out" \
    || [ -e "$work/data-option" ]; then
  fail "--help: exit $status"
  sed 's/^/    /' "$work/out"
else
  pass "--help prints the usage and starts nothing"
fi

# Where each address keeps its data: another address than the default one gets a folder of its
# own (read from what run.sh would start, with a build folder that has no programs).
data_for() {
  env -u KELVARO_DATA -u KELVARO_LISTEN XDG_DATA_HOME="$work/xdg" KELVARO_RUN_ONLY=1 \
    KELVARO_BUILD_DIR="$work/no-build" "$@" bash "$run_sh" 2>&1 | sed -n "s/.* --data \(.*\) --listen .*/\1/p"
}
while IFS='|' read -r setting expected; do
  if [ -n "$setting" ]; then
    got=$(data_for "$setting")
  else
    got=$(data_for)
  fi
  if [ "$got" = "$work/xdg/$expected" ]; then
    pass "data folder for '${setting:-no setting}': $expected"
  else
    fail "data folder for '${setting:-no setting}': '$got', not '$work/xdg/$expected'"
  fi
done <<'EOF'
|kelvaro-service
KELVARO_LISTEN=127.0.0.1:8420|kelvaro-service
KELVARO_LISTEN=127.0.0.1:8421|kelvaro-service-8421
KELVARO_LISTEN=127.0.0.2:8420|kelvaro-service-127.0.0.2-8420
EOF
got=$(data_for KELVARO_LISTEN=127.0.0.1:8421 KELVARO_DATA="$work/mine")
[ "$got" = "$work/mine" ] && pass "KELVARO_DATA still decides" || fail "KELVARO_DATA gave '$got'"

# The address is taken: by a program that answers something else, by one that says nothing.
for mode in answer silent; do
  port=$(free_port)
  if ! listener "$mode" "$port"; then
    fail "port taken ($mode): the listener did not start"
    continue
  fi
  run 20 KELVARO_BUILD_DIR="$work/build" KELVARO_DATA="$work/data-$mode" KELVARO_LISTEN="127.0.0.1:$port"
  if [ "$mode" = answer ]; then
    expect_stop "port taken by another program" "another program (not a Kelvaro service) answers at 127.0.0.1:$port"
  else
    expect_stop "port held by a silent program" "another program holds 127.0.0.1:$port but does not answer"
  fi
  [ -e "$work/data-$mode/kelvaro.sqlite" ] && fail "port taken ($mode): the service was started all the same"
done

# Another run's service already answers there: it is named as such, and left alone.
port=$(free_port)
"$service_bin" --demo --data "$work/data-other" --listen "127.0.0.1:$port" >/dev/null 2>&1 &
other=$!
pids+=($other)
for _ in $(seq 1 300); do # 30 seconds at most: the first start seeds the demo community
  curl -s --max-time 1 -X POST "http://127.0.0.1:$port/services/init.xml" 2>/dev/null | grep -q '<status>0</status>' && break
  sleep 0.1
done
run 20 KELVARO_BUILD_DIR="$work/build" KELVARO_DATA="$work/data-ours" KELVARO_LISTEN="127.0.0.1:$port"
expect_stop "port taken by another Kelvaro service" "a Kelvaro service already answers at 127.0.0.1:$port"
kill -0 "$other" 2>/dev/null || fail "port taken by another Kelvaro service: that service was stopped"

# A service that takes the connection and never answers: run.sh gives up after its patience.
cat >"$work/silent-service" <<'EOF'
#!/usr/bin/env bash
# Stands in for the service: listens where --listen says and never answers.
while [ $# -gt 0 ]; do
  [ "$1" = --listen ] && listen=$2
  shift
done
exec python3 -c '
import socket, sys
host, port = sys.argv[1].rsplit(":", 1)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((host, int(port))); s.listen(16); held = []
while True: held.append(s.accept()[0])
' "$listen"
EOF
chmod +x "$work/silent-service"
make_build "$work/build-silent" "$work/silent-service"
port=$(free_port)
run 30 KELVARO_BUILD_DIR="$work/build-silent" KELVARO_DATA="$work/data-silent" KELVARO_LISTEN="127.0.0.1:$port" \
  KELVARO_SERVICE_PATIENCE=4
expect_stop "service never answers" "did not answer its handshake at 127.0.0.1:$port within 4 seconds"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "service never answers: the stand-in was left running"
fi

# No display: the real service and application, on a virtual display, with a screenshot. Two runs
# at once on two ports, neither naming its data folder nor its screenshot: each gets its own.
declare -A run_pids=() run_ports=()
for which in first second; do
  run_ports[$which]=$(free_port)
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KELVARO_DATA -u KELVARO_SCREENSHOT KELVARO_RUN_ONLY=1 \
    KELVARO_BUILD_DIR="$work/build" XDG_DATA_HOME="$work/xdg" KELVARO_LISTEN="127.0.0.1:${run_ports[$which]}" \
    bash "$run_sh" >"$work/out-$which" 2>&1 &
  run_pids[$which]=$!
  pids+=(${run_pids[$which]})
done
for which in first second; do
  port=${run_ports[$which]}
  run_pid=${run_pids[$which]}
  out="$work/out-$which"
  shot="$work/build/kelvaro-screenshot-$port.png"
  saved=0
  for _ in $(seq 1 900); do # 90 seconds at most: the first run seeds the demo community
    if grep -q "capture d'écran enregistrée dans $shot" "$out"; then
      saved=1
      break
    fi
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "^run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): the application runs on a virtual display (xvfb-run)" "$out"; then
    fail "no display ($which run): run.sh does not say so in one line"
    sed 's/^/    /' "$out"
  elif [ $saved -ne 1 ]; then
    fail "no display ($which run): no screenshot announced at $shot"
    sed 's/^/    /' "$out"
  elif ! python3 - "$shot" <<'EOF'; then
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert width >= 240 and height >= 400, (width, height)
# The connection screen is drawn: the picture is not one flat colour.
chunks, at = b"", 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        chunks += data[at + 8:at + 8 + size]
    at += 12 + size
raw = zlib.decompress(chunks)
assert len(set(raw[::97])) > 8, "a flat picture"
EOF
    fail "no display ($which run): the screenshot is not a picture of the window"
  elif ! kill -0 "$run_pid" 2>/dev/null; then
    fail "no display ($which run): the application did not keep running"
    sed 's/^/    /' "$out"
  elif [ ! -s "$work/xdg/kelvaro-service-$port/kelvaro.sqlite" ]; then
    fail "no display ($which run): no database in its own folder kelvaro-service-$port"
    ls -la "$work/xdg" | sed 's/^/    /'
  else
    pass "no display ($which run): virtual display, its own screenshot and data folder"
  fi
done
[ -e "$work/xdg/kelvaro-service" ] && fail "two runs: a run on another port used the default data folder"
# Stopping run.sh stops the service and the application with it.
for which in first second; do
  port=${run_ports[$which]}
  run_pid=${run_pids[$which]}
  kill -TERM "$run_pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$run_pid" 2>/dev/null; then
    fail "no display ($which run): run.sh did not stop on TERM"
  elif (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "no display ($which run): the service outlived run.sh"
  else
    pass "no display ($which run): stopping run.sh stops the service"
  fi
done

echo "Totals: $failures failed"
[ $failures -eq 0 ]
