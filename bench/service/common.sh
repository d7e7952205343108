# Shared by the service benchmarks (sourced).

# The run's own folder, $data, removed when the script ends, once the service ($pid) and whatever
# ran beside it ($background: one process id, or several separated by spaces) have been stopped.
make_run_folder() {
  data=$(mktemp -d)
  pid=""
  background=""
  trap remove_run_folder EXIT
}
remove_run_folder() {
  local other
  for other in $background; do kill "$other" 2>/dev/null || true; done
  for other in $background; do wait "$other" 2>/dev/null || true; done
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$data"
}

# Starts "$service" on a free loopback port over the data folder given and the extra options, and
# signs in the bench member. Needs $service and $data; sets $pid, $base, $session, $news and
# $receipts.
start_service() { # data_folder [options...]
  local folder=$1
  shift
  "$service" --data "$folder" --listen 127.0.0.1:0 "$@" > "$data/service.log" 2>&1 &
  pid=$!
  local port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.*http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$data/service.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "bench: the service did not start" >&2; cat "$data/service.log" >&2; exit 1; }
  base="http://127.0.0.1:$port"

  local login init
  login=$(curl -s --noproxy '*' -X POST -d 'username=bench2%40bench.kelvaro.fr&password=bench' "$base/services/login.xml")
  session=$(echo "$login" | sed -n 's/.*<session>\([0-9a-f]*\)<\/session>.*/\1/p')
  [ -n "$session" ] || { echo "bench: sign-in failed: $login" >&2; exit 1; }
  init=$(curl -s --noproxy '*' -X POST "$base/services/init.xml")
  news=$(echo "$init" | sed -n 's/.*<Contexts><id>\([0-9]*\)<\/id><alias>NEWS<.*/\1/p')
  receipts=$(echo "$init" | sed -n 's/.*<Contexts><id>\([0-9]*\)<\/id><alias>RECEIPTS<.*/\1/p')
}
