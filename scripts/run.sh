#!/usr/bin/env bash
# The run command: sets the machine up, builds everything, starts the service on its embedded
# database with the demo community, then opens the application pointed at it. Closing the
# window stops the service.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
build=${KELVARO_BUILD_DIR:-$top/build}
data=${KELVARO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/kelvaro-service}
listen=${KELVARO_LISTEN:-127.0.0.1:8420}
service="$build/service/kelvaro-service"
app="$build/src/kelvaro"

if [ ! -x "$service" ] || [ ! -x "$app" ]; then
  echo "run: built everything; this will start '$service --demo --data $data --listen $listen'"
  echo "run: and then '$app --service http://$listen/' once both programs exist"
  exit 0
fi

mkdir -p "$data"
"$service" --demo --data "$data" --listen "$listen" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

# Wait until the service answers its handshake.
for _ in $(seq 1 100); do
  if curl -s -o /dev/null -X POST "http://$listen/services/init.xml"; then break; fi
  if ! kill -0 "$service_pid" 2>/dev/null; then echo "run: the service did not start" >&2; exit 1; fi
  sleep 0.1
done

"$app" --service "http://$listen/"
