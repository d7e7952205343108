#!/usr/bin/env bash
# A throwaway deployment of kelvaro-service on this machine's loopback, shaped as one for several
# machines: a PostgreSQL cluster, N stateless instances sharing it and one media folder, and
# HAProxy in front of them terminating TLS with a self-signed certificate made for the run.
#
#   deploy/run-cluster.sh [options] [-- options given to every instance]
#
#   --instances N         service instances (default 2), each on its own loopback port
#   --threads T           threads of each instance (default: the service's own default)
#   --pin FIRST           pins instance i (from 0) to C cores of its own, FIRST+i*C ...
#   --cores-each C        cores of each pinned instance (default: its --threads)
#   --port P              the balancer's HTTPS port (default: a free one)
#   --balancer-threads N  HAProxy's threads (default: HAProxy's own default)
#   --balancer-cpus LIST  pins HAProxy to these cores (taskset's list, e.g. 12-13)
#   --pg-cpus LIST        pins the throwaway PostgreSQL cluster to these cores
#   --database URL        an existing PostgreSQL database instead of a throwaway cluster
#                         (postgresql://USER@HOST:PORT/NAME; its password in KELVARO_DB_PASSWORD)
#   --sqlite              no PostgreSQL: the instances share one SQLite data folder (one machine)
#   --seed MEMBERS,NODES  fills the new database with the benchmark's data before the instances start
#   --service PATH        the program (default: build/service/kelvaro-service of this repository)
#   --run-dir DIR         where the run lives (default: a new temporary folder); removed at the end
#   --with-parent         stops everything once the program that started it has ended (for tests)
#
# Prints the instances' and the balancer's URLs, then "run-cluster: ready". Ctrl-C or SIGTERM stops
# everything and removes the run folder. An instance that dies is reported and left out by the
# balancer's checks; the run ends when the balancer, PostgreSQL or every instance has died.
# Works as root (PostgreSQL then runs as the postgres system user) and as any other user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
pgbin=${KELVARO_PG_BIN:-/usr/lib/postgresql/15/bin}

say() { echo "run-cluster: $*"; }
fail() {
  echo "run-cluster: $*" >&2
  exit 1
}
help() { sed -n '6,22s/^# \{0,1\}//p' "$0"; }

instances=2
threads=""
pin=""
cores_each=""
port=""
balancer_threads=""
balancer_cpus=""
pg_cpus=""
database=""
sqlite=0
seed=""
service="$top/build/service/kelvaro-service"
run=""
with_parent=0
parent=$PPID
extra=()

number() {
  if ! [[ "$2" =~ ^[0-9]{1,9}$ ]] || [ "$2" -lt "$3" ] || [ "$2" -gt "$4" ]; then fail "$1 expects a number from $3 to $4, not '$2'"; fi
}
cpulist() { [[ "$2" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || fail "$1 expects a list of cores such as 0-3,8, not '$2'"; }

while [ $# -gt 0 ]; do
  opt=$1
  case "$opt" in
  --) shift; extra=("$@"); break ;;
  -h | --help) help; exit 0 ;;
  --sqlite) sqlite=1; shift; continue ;;
  --with-parent) with_parent=1; shift; continue ;;
  --instances | --threads | --pin | --cores-each | --port | --balancer-threads | --balancer-cpus | --pg-cpus | --database | --seed | --service | --run-dir) ;;
  *) echo "run-cluster: unknown option $opt" >&2; help >&2; exit 2 ;;
  esac
  [ $# -ge 2 ] || fail "$opt expects a value"
  value=$2
  case "$opt" in
  --instances) number "$opt" "$value" 1 64; instances=$value ;;
  --threads) number "$opt" "$value" 1 1024; threads=$value ;;
  --pin) number "$opt" "$value" 0 4095; pin=$value ;;
  --cores-each) number "$opt" "$value" 1 4096; cores_each=$value ;;
  --port) number "$opt" "$value" 1 65535; port=$value ;;
  --balancer-threads) number "$opt" "$value" 1 64; balancer_threads=$value ;;
  --balancer-cpus) cpulist "$opt" "$value"; balancer_cpus=$value ;;
  --pg-cpus) cpulist "$opt" "$value"; pg_cpus=$value ;;
  --database) database=$value ;;
  --seed) [[ "$value" =~ ^[0-9]+,[0-9]+$ ]] || fail "--seed expects MEMBERS,NODES"; seed=$value ;;
  --service) service=$value ;;
  --run-dir) run=$value ;;
  esac
  shift 2
done

[ -x "$service" ] || fail "$service is not built (scripts/build.sh builds it)"
service=$(cd "$(dirname "$service")" && pwd)/$(basename "$service")
command -v haproxy >/dev/null || fail "haproxy is missing (scripts/setup.sh installs it)"
command -v openssl >/dev/null || fail "openssl is missing (scripts/setup.sh installs it)"
command -v curl >/dev/null || fail "curl is missing (scripts/setup.sh installs it)"
if [ -n "$pin" ]; then
  [ -n "$cores_each" ] || cores_each=$threads
  [ -n "$cores_each" ] || fail "--pin needs --cores-each or --threads: how many cores each instance gets"
  last=$((pin + instances * cores_each - 1))
  [ "$last" -lt "$(nproc)" ] || fail "--pin $pin with $instances instances of $cores_each cores needs cores up to $last; this machine has $(nproc)"
elif [ -n "$cores_each" ]; then
  fail "--cores-each goes with --pin"
fi
if [ "$sqlite" -eq 1 ] && [ -n "$database" ]; then fail "--sqlite and --database exclude each other"; fi
if [ -n "$database" ] && [[ ! "$database" =~ ^postgresql:// ]]; then fail "--database expects postgresql://USER@HOST:PORT/NAME"; fi

# The run folder. Under root PostgreSQL runs as another user, who must be able to reach its own
# folder inside: the run folder lets others through (0711) but not list or read it; what is
# secret (the TLS key, the instances' data) sits in folders of its owner alone.
if [ -n "$run" ]; then
  [ ! -e "$run" ] || [ -z "$(ls -A "$run" 2>/dev/null)" ] || fail "$run already exists and is not empty"
  mkdir -p "$run"
  run=$(cd "$run" && pwd)
else
  run=$(mktemp -d "${TMPDIR:-/tmp}/kelvaro-cluster.XXXXXX")
fi
chmod 711 "$run"

# Only from here on is the folder ours to remove.
owned=$run
haproxy_pid=""
pg_dir=""
pids=()
down=()
stopping=0

stop_all() {
  [ "$stopping" -eq 0 ] || return 0
  stopping=1
  trap - INT TERM
  if [ -n "$haproxy_pid" ]; then kill "$haproxy_pid" 2>/dev/null || true; fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  # An instance ends its requests and closes its database; past 15 s it is killed.
  for p in "${pids[@]}" $haproxy_pid; do
    for _ in $(seq 1 150); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "$pg_dir" ] && [ -f "$pg_dir/data/postmaster.pid" ]; then
    "$top/scripts/pg-cluster.sh" stop "$pg_dir" >/dev/null 2>&1 || say "PostgreSQL in $pg_dir did not stop cleanly"
  fi
  rm -rf "$owned"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A port nobody listens on yet, from the range above the usual ephemeral ones' start; whoever
# binds it may still lose a race, so each start below retries on another.
free_port() {
  local p
  for _ in $(seq 1 100); do
    p=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# Runs the command on those cores, or anywhere when none are given. Always called in a subshell
# (in the background or in a pipe): the command replaces it, so that $! is the command itself.
pinned() { # cores command...
  local cores=$1
  shift
  if [ -n "$cores" ]; then exec taskset -c "$cores" "$@"; else exec "$@"; fi
}

# The database.
db_options=()
if [ "$sqlite" -eq 1 ]; then
  mkdir -p "$run/data"
  say "database: SQLite in $run/data, shared by the instances"
else
  if [ -z "$database" ]; then
    # The role's password is made for the run and only travels in the environment.
    KELVARO_DB_PASSWORD=$(openssl rand -hex 24)
    export KELVARO_DB_PASSWORD
    for attempt in 1 2 3 4 5; do
      pg_port=$(free_port) || fail "no free port for PostgreSQL"
      pg_dir="$run/pg"
      rm -rf "$pg_dir"
      if database=$(pinned "$pg_cpus" "$top/scripts/pg-cluster.sh" start "$pg_dir" "$pg_port" --password 2>"$run/pg-start.log" | tail -n 1) \
        && [[ "$database" == postgresql://* ]]; then
        break
      fi
      database=""
      [ "$attempt" -lt 5 ] || { cat "$run/pg-start.log" >&2; fail "PostgreSQL did not start"; }
    done
  fi
  db_options=(--database "$database")
  mkdir -p "$run/media"
  chmod 700 "$run/media"
  say "database: $database"
fi

if [ -n "$seed" ]; then
  say "seeding the database with ${seed%,*} members and ${seed#*,} nodes"
  if [ "$sqlite" -eq 1 ]; then seed_data="$run/data"; else seed_data="$run/seed"; fi
  "$service" --data "$seed_data" "${db_options[@]}" --bench-seed "$seed" >"$run/seed.log" 2>&1 \
    || { cat "$run/seed.log" >&2; fail "seeding failed"; }
fi

# The instances, all at once on PostgreSQL: they agree among themselves on who migrates the
# schema. On SQLite the first one makes the database before the others open it.
ports=()
wait_port() { # instance number: sets $p to its port once its log says it listens
  local log="$run/instance-$1.log"
  p=""
  for _ in $(seq 1 600); do
    p=$(sed -n 's/.*écoute sur http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$log" | head -n 1)
    [ -z "$p" ] || return 0
    kill -0 "${pids[$(($1 - 1))]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "instance $1 did not start"
}
for i in $(seq 1 "$instances"); do
  options=(--listen 127.0.0.1:0 --trusted-proxy 127.0.0.1)
  if [ "$sqlite" -eq 1 ]; then
    options+=(--data "$run/data")
  else
    options+=(--data "$run/instance-$i" --media "$run/media" "${db_options[@]}")
  fi
  [ -z "$threads" ] || options+=(--threads "$threads")
  cores=""
  [ -z "$pin" ] || cores="$((pin + (i - 1) * cores_each))-$((pin + i * cores_each - 1))"
  pinned "$cores" "$service" "${options[@]}" "${extra[@]}" >"$run/instance-$i.log" 2>&1 &
  pids+=($!)
  down+=(0)
  if [ "$sqlite" -eq 1 ] && [ "$i" -eq 1 ]; then wait_port 1; fi
done
for i in $(seq 1 "$instances"); do
  wait_port "$i"
  ports+=("$p")
done

# The balancer's certificate, for this run only: loopback names, two days.
mkdir -m 700 "$run/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$run/tls/balancer.key" -out "$run/tls/balancer.crt" >"$run/openssl.log" 2>&1 \
  || { cat "$run/openssl.log" >&2; fail "openssl could not make the certificate"; }
cat "$run/tls/balancer.crt" "$run/tls/balancer.key" >"$run/tls/balancer.pem"
chmod 600 "$run/tls/balancer.key" "$run/tls/balancer.pem"
cp "$run/tls/balancer.crt" "$run/balancer.crt"

servers=""
for i in $(seq 1 "$instances"); do
  servers+="    server instance$i 127.0.0.1:${ports[$((i - 1))]}"$'\n'
done
nbthread=""
[ -z "$balancer_threads" ] || nbthread="    nbthread $balancer_threads"
template=$(<"$here/haproxy.cfg.in")

for attempt in 1 2 3 4 5; do
  balancer_port=$port
  [ -n "$balancer_port" ] || balancer_port=$(free_port) || fail "no free port for the balancer"
  config=${template//@PORT@/$balancer_port}
  config=${config//@CERT@/$run/tls/balancer.pem}
  config=${config//@NBTHREAD@/$nbthread}
  config=${config//@SERVERS@/$servers}
  printf '%s\n' "$config" >"$run/haproxy.cfg"
  haproxy -c -q -f "$run/haproxy.cfg" >"$run/haproxy-check.log" 2>&1 \
    || { cat "$run/haproxy-check.log" >&2; fail "HAProxy refuses its configuration"; }
  pinned "$balancer_cpus" env -u KELVARO_DB_PASSWORD haproxy -db -f "$run/haproxy.cfg" >"$run/haproxy.log" 2>&1 &
  haproxy_pid=$!
  url="https://127.0.0.1:$balancer_port/"
  answered=0
  for _ in $(seq 1 100); do
    kill -0 "$haproxy_pid" 2>/dev/null || break
    if curl -s --noproxy '*' --max-time 2 --cacert "$run/balancer.crt" -X POST "${url}services/init.xml" 2>/dev/null \
      | grep -q '<status>0</status>'; then
      answered=1
      break
    fi
    sleep 0.1
  done
  [ "$answered" -eq 0 ] || break
  kill "$haproxy_pid" 2>/dev/null || true
  wait "$haproxy_pid" 2>/dev/null || true
  haproxy_pid=""
  # A port that was asked for is not traded for another.
  if [ -n "$port" ] || [ "$attempt" -eq 5 ]; then
    cat "$run/haproxy.log" >&2
    fail "the balancer did not answer on $url"
  fi
done

for i in $(seq 1 "$instances"); do
  say "instance $i (pid ${pids[$((i - 1))]}): http://127.0.0.1:${ports[$((i - 1))]}/"
done
say "balancer (pid $haproxy_pid): $url"
say "certificate: $run/balancer.crt (curl --cacert $run/balancer.crt -X POST ${url}services/init.xml)"
say "logs: $run"
say "ready; Ctrl-C stops everything"

# Watches what runs until a signal comes (sleep in the background, so that the trap runs at once).
while :; do
  sleep 1 &
  wait $! || true
  kill -0 "$haproxy_pid" 2>/dev/null || { cat "$run/haproxy.log" >&2; fail "the balancer stopped"; }
  if [ -n "$pg_dir" ] && ! "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pg_port"; then
    tail -n 20 "$pg_dir/server.log" >&2 || true
    fail "PostgreSQL stopped"
  fi
  alive=0
  for i in $(seq 1 "$instances"); do
    if kill -0 "${pids[$((i - 1))]}" 2>/dev/null; then
      alive=$((alive + 1))
    elif [ "${down[$((i - 1))]}" -eq 0 ]; then
      down[i - 1]=1
      say "instance $i stopped; the balancer leaves it out"
      tail -n 5 "$run/instance-$i.log" >&2 || true
    fi
  done
  [ "$alive" -gt 0 ] || fail "every instance has stopped"
  if [ "$with_parent" -eq 1 ] && ! kill -0 "$parent" 2>/dev/null; then
    say "the program that started the run has ended; stopping"
    exit 0
  fi
done
