#!/usr/bin/env bash
# The run command: sets the machine up, builds everything, starts the service on its embedded
# database with the demo community, then opens the application pointed at it. Closing the
# window (or Ctrl+C) stops the service.
#
# Without a display (no DISPLAY nor WAYLAND_DISPLAY, as over ssh or in a container) the
# application runs on a virtual display (xvfb-run) and saves a screenshot of what it shows.
# Settings: KELVARO_BUILD_DIR (build/), KELVARO_DATA (the service's folder), KELVARO_LISTEN
# (127.0.0.1:8420), KELVARO_SCREENSHOT (where the screenshot goes), KELVARO_RUN_ONLY=1 (skip the
# set-up and the build: the programs are already built). A run on another address gets a data
# folder and a screenshot of its own, named after its port.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/run.sh [--help]
Sets the machine up, builds everything, starts kelvaro-service with its demo community on an
embedded database and opens the application on it; closing the window (or Ctrl+C) stops both.
Without a display it runs the application on a virtual one and saves a screenshot of the window.
It takes no other option; its settings are environment variables:
  KELVARO_LISTEN=HOST:PORT      where the service listens (127.0.0.1:8420)
  KELVARO_DATA=DIR              the service's data folder (~/.local/share/kelvaro-service; on
                                another address, kelvaro-service-PORT beside it)
  KELVARO_SCREENSHOT=FILE       the screenshot without a display (build/kelvaro-screenshot.png;
                                on another address, build/kelvaro-screenshot-PORT.png)
  KELVARO_BUILD_DIR=DIR         the build folder (build/)
  KELVARO_RUN_ONLY=1            skip the set-up and the build
  KELVARO_SERVICE_PATIENCE=S    seconds the service has to answer its handshake (30)
EOF
}
# Before anything is installed, built or started: a mistyped option starts nothing.
for argument in "$@"; do
  case $argument in
    -h | --help)
      usage
      exit 0 ;;
    *)
      echo "run: unknown option '$argument'; run.sh takes no option but --help (its settings are environment variables)" >&2
      usage >&2
      exit 2 ;;
  esac
done

if [ "${KELVARO_RUN_ONLY:-0}" != 1 ]; then
  "$top/scripts/setup.sh"
  "$top/scripts/build.sh"
fi
build=${KELVARO_BUILD_DIR:-$top/build}
default_listen=127.0.0.1:8420
listen=${KELVARO_LISTEN:-$default_listen}
# A run on another address is a second one beside the first: it must neither open the first's
# database nor write over its screenshot, so both are named after the address.
own=
if [ "$listen" != "$default_listen" ]; then
  if [ "${listen%:*}" = 127.0.0.1 ]; then
    own=-${listen##*:}
  else
    own=-$(printf '%s' "$listen" | tr -c 'A-Za-z0-9.' '-')
  fi
fi
data=${KELVARO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/kelvaro-service$own}
service="$build/service/kelvaro-service"
app="$build/src/kelvaro"
handshake="http://$listen/services/init.xml"
# Seconds the service has to answer its handshake (the first run seeds the demo community).
patience=${KELVARO_SERVICE_PATIENCE:-30}

if [ ! -x "$service" ] || [ ! -x "$app" ]; then
  echo "run: built everything; this will start '$service --demo --data $data --listen $listen'"
  echo "run: and then '$app --service http://$listen/' once both programs exist"
  exit 0
fi

# What answers the handshake at the address, if anything: "ours" (a Kelvaro service: an XML
# answer with status 0, the service's options and its contexts), "foreign", "silent" (it takes the connection and
# says nothing) or "none". Never waits more than two seconds.
probe() {
  local body code
  code=0
  body=$(curl -s --max-time 2 --connect-timeout 1 -X POST "$handshake" 2>/dev/null) || code=$?
  case $code in
    0) ;;
    7) echo none; return ;;   # nothing listens
    28) echo silent; return ;; # connected, no answer in time
    *) [ -z "$body" ] && { echo silent; return; } ;;
  esac
  if [[ "$body" == "<?xml"* && "$body" == *"<status>0</status>"* && "$body" == *"<Options><version>"* \
        && "$body" == *"<Contexts>"* ]]; then
    echo ours
  else
    echo foreign
  fi
}

# The address must be free: another program there would take the application's requests.
case $(probe) in
  ours)
    echo "run: a Kelvaro service already answers at $listen (another run?); stop it, or choose another address: KELVARO_LISTEN=127.0.0.1:8421 $0" >&2
    exit 1 ;;
  foreign)
    echo "run: another program (not a Kelvaro service) answers at $listen; stop it, or choose another address: KELVARO_LISTEN=127.0.0.1:8421 $0" >&2
    exit 1 ;;
  silent)
    echo "run: another program holds $listen but does not answer; stop it, or choose another address: KELVARO_LISTEN=127.0.0.1:8421 $0" >&2
    exit 1 ;;
esac

mkdir -p "$data"
"$service" --demo --data "$data" --listen "$listen" &
service_pid=$!
app_pid=
stop() {
  if [ -n "$app_pid" ]; then
    # xvfb-run's own children (the virtual display and the application) go with it.
    pkill -TERM -P "$app_pid" 2>/dev/null || true
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Until the service answers its handshake, each try bounded, the whole wait too.
deadline=$((SECONDS + patience))
while :; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    status=0
    wait "$service_pid" || status=$?
    echo "run: the service stopped before answering (exit status $status; its message is above)" >&2
    exit 1
  fi
  answer=$(probe)
  [ "$answer" = ours ] && break
  if [ "$answer" = foreign ]; then
    echo "run: something other than the Kelvaro service answers at $listen; stopping" >&2
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "run: the service did not answer its handshake at $listen within $patience seconds; stopping" >&2
    exit 1
  fi
  sleep 0.2
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  shot=${KELVARO_SCREENSHOT:-$build/kelvaro-screenshot$own.png}
  if ! command -v xvfb-run >/dev/null; then
    echo "run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set) and xvfb-run is missing: install it with scripts/setup.sh" >&2
    exit 1
  fi
  echo "run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): the application runs on a virtual display (xvfb-run); its screenshot will be saved to $shot; Ctrl+C stops it"
  rm -f "$shot"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$app" --service "http://$listen/" --screenshot "$shot" &
else
  "$app" --service "http://$listen/" &
fi
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit $status
