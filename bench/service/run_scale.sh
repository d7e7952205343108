#!/usr/bin/env bash
# Throughput of the service as it grows, in one run and one table: the feed page of a signed-in
# member on a database of 10,000 members and 200,000 nodes at 64 connections, served by
#   - SQLite, one thread (today's shape), then SQLite on every thread left beside wrk;
#   - PostgreSQL with 1, 2 and 4 instances behind HAProxy (deploy/run-cluster.sh), each instance
#     pinned to cores of its own, PostgreSQL, HAProxy and wrk on cores apart;
# and the handshake of one instance (SQLite, every thread) as the floor, and through the balancer
# over the most instances as the ceiling of the balanced path. The same page asked again is
# answered from what each lane keeps; the "none kept" rows ask pages older than a random node
# each time, so that nearly every answer is built anew. Columns: req/s, p50, p99, errors
# (answers other than HTTP 200 with status 0, and socket errors).
# Goals: the feed on one machine at least half the handshake's rate; k instances at least 0.8·k
# times one instance; p99 under 20 ms; no error.
#
# Usage: run_scale.sh [path/to/kelvaro-service]
#   MEMBERS, NODES (10000, 200000), CONNECTIONS (64), DURATION (seconds per row, 15), WARMUP (3),
#   INSTANCE_CORES (cores of each PostgreSQL instance, 1), INSTANCE_THREADS (its threads, 4 per core:
#   a thread waits for PostgreSQL's answers, others use the core meanwhile), BALANCER_THREADS
#   (HAProxy's threads and cores: 4 from 15 cores on, else 2; TLS over 17 KB pages), PG_CORES (what four
#   instances leave), KELVARO_BENCH_CACHE (seeded databases, kept between
#   runs: /work/benchdata, or ~/.cache/kelvaro-bench when /work is not there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
# The seeded databases' markers and checks.
. "$here/common.sh"
service=${1:-$top/build/service/kelvaro-service}
members=${MEMBERS:-10000}
nodes=${NODES:-200000}
connections=${CONNECTIONS:-64}
duration=${DURATION:-15}
warmup=${WARMUP:-3}
per=${INSTANCE_CORES:-1}
instance_threads=${INSTANCE_THREADS:-$((4 * per))}
if [ -z "${KELVARO_BENCH_CACHE:-}" ]; then
  if [ -d /work ] && [ -w /work ]; then KELVARO_BENCH_CACHE=/work/benchdata; else KELVARO_BENCH_CACHE=$HOME/.cache/kelvaro-bench; fi
fi
cache=$KELVARO_BENCH_CACHE
pgbin=${KELVARO_PG_BIN:-/usr/lib/postgresql/15/bin}

fail() {
  echo "bench: $*" >&2
  exit 1
}
for tool in wrk curl taskset haproxy openssl bc python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[ -x "$pgbin/pg_dump" ] || fail "PostgreSQL 15 is missing in $pgbin (scripts/setup.sh installs it)"
[ -x "$service" ] || fail "$service is not built"
service=$(cd "$(dirname "$service")" && pwd)/$(basename "$service")

# Cores: wrk and HAProxy get theirs at the top, PostgreSQL what four instances leave below them
# (it needs more than the instances: each feed page is several queries), the instances the
# cores from 0, INSTANCE_CORES each.
cores=$(nproc)
wrk_threads=2
if [ -n "${BALANCER_THREADS:-}" ]; then balancer_threads=$BALANCER_THREADS
elif [ "$cores" -ge 15 ]; then balancer_threads=4
else balancer_threads=2; fi
[ "$cores" -ge 6 ] || fail "this benchmark needs at least 6 cores ($cores here)"
rest=$((cores - wrk_threads - balancer_threads))
pg_cores=${PG_CORES:-$((rest - 4 * per))}
[ "$pg_cores" -ge 2 ] || pg_cores=2
instance_cores=$((rest - pg_cores))
wrk_cpus="$((cores - wrk_threads))-$((cores - 1))"
balancer_cpus="$rest-$((rest + balancer_threads - 1))"
pg_cpus="$instance_cores-$((rest - 1))"
kmax=$((instance_cores / per))
[ "$kmax" -ge 1 ] || fail "no room for one instance of $per cores beside PostgreSQL, HAProxy and wrk on $cores cores"
[ "$kmax" -le 4 ] || kmax=4
ks=()
for k in 1 2 4; do [ "$k" -le "$kmax" ] && ks+=("$k"); done
# The SQLite service alone: every core but wrk's.
sqlite_threads=$((cores - wrk_threads))
sqlite_cpus="0-$((sqlite_threads - 1))"

work=$(mktemp -d)
chmod 711 "$work"
pid=""
cluster_pid=""
pg_dir=""
cleanup() {
  if [ -n "$cluster_pid" ]; then kill "$cluster_pid" 2>/dev/null || true; wait "$cluster_pid" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$pg_dir" ]; then "$top/scripts/pg-cluster.sh" stop "$pg_dir" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The seeded databases are kept, named by the sizes and by the sources that decide what they
# hold (the seeder and the schemas), so that a change there seeds again.
sources=$(cat "$top"/service/src/ops/BenchSeeder.cpp "$top"/service/src/storage/*/*Schema.cpp 2>/dev/null | sha256sum | cut -c1-12)
mkdir -p "$cache"
sqlite_cached="$cache/sqlite-$members-$nodes-$sources.sqlite"
pg_cached="$cache/pg-$members-$nodes-$sources.dump"

seconds_since() { echo "$(date +%s.%N) - $1" | bc; }

if [ ! -f "$sqlite_cached" ]; then
  echo "bench: seeding SQLite with $members members and $nodes nodes (kept in $cache)"
  start=$(date +%s.%N)
  seed_sqlite "$work/seed-sqlite" "$members" "$nodes"
  cp "$work/seed-sqlite/kelvaro.sqlite" "$sqlite_cached.part" && cp "$work/seed-sqlite/bench-seed" "$sqlite_cached.seed" \
    && mv "$sqlite_cached.part" "$sqlite_cached"
  echo "bench: seeded in $(seconds_since "$start") s"
fi

# What each part used during a row, in cores (CPU seconds over wall seconds), from the processes'
# own counters, so that other programs on the machine do not count.
tck=$(getconf CLK_TCK)
ticks() { # pids...: user and system ticks of these processes, every thread included
  local t=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    t=$((t + $(sed 's/.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$t"
}
pg_pids() { # the postmaster and its children (the backends serving the instances)
  [ -n "$pg_dir" ] && [ -f "$pg_dir/data/postmaster.pid" ] || return 0
  local master
  master=$(head -n 1 "$pg_dir/data/postmaster.pid")
  # shellcheck disable=SC2046
  echo "$master" $(ps -o pid= --ppid "$master")
}
cores_used() { echo "scale=1; $1 / $tck / $2" | bc -l; }
# Nanoseconds the processes' threads spent ready to run but waiting for a core: on a machine that
# other work shares, the part of a row's time its pinned cores were not its own.
waited() { # pids...
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ t += $2 } END { printf "%.0f", t }'
}

# One row of the table: wrk on its own cores against the URL with a script, a short warm-up first.
# `serving` names the cores of whatever serves the row (instances), for the busy figures.
rows=()
measure() { # label url script service-pids [balancer-pid]
  local label=$1 url=$2 script=$3 service_pids=$4 balancer_pid=${5:-} out
  out="$work/row-${#rows[@]}.txt"
  taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$connections" -d"${warmup}s" -s "$script" "$url" >/dev/null 2>&1 || true
  local pgp s0 p0 b0 w0 s1 p1 b1 w1 t0 t1 wall load line
  pgp=$(pg_pids)
  # The lists of pids split into words on purpose.
  # shellcheck disable=SC2086
  {
    s0=$(ticks $service_pids); p0=$(ticks $pgp); b0=$(ticks $balancer_pid); w0=$(waited $service_pids)
  }
  t0=$(date +%s.%N)
  TIMEFORMAT='%U %S'
  { time taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$connections" -d"${duration}s" --latency -s "$script" "$url" >"$out" 2>&1; } 2>"$out.time" \
    || { cat "$out" >&2; fail "wrk failed on $label"; }
  t1=$(date +%s.%N)
  # shellcheck disable=SC2086
  {
    s1=$(ticks $service_pids); p1=$(ticks $pgp); b1=$(ticks $balancer_pid); w1=$(waited $service_pids)
  }
  wall=$(echo "$t1 - $t0" | bc -l)
  line=$(grep RESULT "$out") || { cat "$out" >&2; fail "wrk gave no result on $label"; }
  load="service $(cores_used $((s1 - s0)) "$wall") (waiting for a core $(echo "scale=1; ($w1 - $w0) / 1000000000 / $wall" | bc -l))"
  [ -z "$pgp" ] || load+=", PostgreSQL $(cores_used $((p1 - p0)) "$wall")"
  [ -z "$balancer_pid" ] || load+=", HAProxy $(cores_used $((b1 - b0)) "$wall")"
  load+=", wrk $(echo "scale=1; ($(cut -d' ' -f1 "$out.time") + $(cut -d' ' -f2 "$out.time")) / $wall" | bc -l)"
  rows+=("$label|$load|$line")
  printf 'bench: %-55s %s (cores used: %s)\n' "$label" "$line" "$load"
}
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }

# Signs the bench member in at a base URL and exports what the wrk scripts read.
sign_in() { # base [curl options]
  local base=$1 login init session
  shift
  login=$(curl -s --noproxy '*' "$@" -X POST -d 'username=bench2%40bench.kelvaro.fr&password=bench' "$base/services/login.xml")
  session=$(sed -n 's/.*<session>\([0-9a-f]*\)<\/session>.*/\1/p' <<<"$login")
  [ -n "$session" ] || fail "sign-in failed at $base: $login"
  init=$(curl -s --noproxy '*' "$@" -X POST "$base/services/init.xml")
  export KELVARO_SESSION=$session KELVARO_BENCH_DIR=$here
  KELVARO_NEWS=$(sed -n 's/.*<Contexts><id>\([0-9]*\)<\/id><alias>NEWS<.*/\1/p' <<<"$init")
  KELVARO_RECEIPTS=$(sed -n 's/.*<Contexts><id>\([0-9]*\)<\/id><alias>RECEIPTS<.*/\1/p' <<<"$init")
  export KELVARO_NEWS KELVARO_RECEIPTS
}

# An instance on SQLite, straight on its port, as the service runs today.
start_sqlite() { # threads cpus
  [ -z "$pid" ] || { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
  taskset -c "$2" "$service" --data "$work/sqlite" --listen 127.0.0.1:0 --threads "$1" >"$work/sqlite.log" 2>&1 &
  pid=$!
  local port=""
  for _ in $(seq 1 300); do
    port=$(sed -n 's/.*http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$work/sqlite.log" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/sqlite.log" >&2; fail "the SQLite service did not start"; }
  base="http://127.0.0.1:$port"
}

mkdir -p "$work/sqlite"
chmod 700 "$work/sqlite"
cp "$sqlite_cached" "$work/sqlite/kelvaro.sqlite"
chmod 600 "$work/sqlite/kelvaro.sqlite"
check_seeded "the kept database $sqlite_cached" "$sqlite_cached.seed" "$(fingerprint_sqlite "$work/sqlite/kelvaro.sqlite")" "$members" "$nodes"

echo "bench: $cores cores: instances on 0-$((instance_cores - 1)) ($per each, so k up to $kmax), PostgreSQL on $pg_cpus, HAProxy on $balancer_cpus, wrk on $wrk_cpus"
echo "bench: $connections connections, $duration s per row after $warmup s of warm-up"

# Feed pages older than a random node: each request a page of its own, nearly never kept.
cat >"$work/feed_any.lua" <<'LUA'
local session = os.getenv("KELVARO_SESSION")
local news = os.getenv("KELVARO_NEWS") or "1"
local receipts = os.getenv("KELVARO_RECEIPTS") or "2"
local top = tonumber(os.getenv("KELVARO_TOP_NODE") or "200000")
local path = "/services/nodes.xml?ac=1&session=" .. session
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
function init(args)
  math.randomseed(os.time() + (tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 100000))
end
function request()
  local body = "row=20&id=" .. math.random(1000, top) .. "&user_id=-1&title=&parent_id=-1&receiver_id=-1"
    .. "&scope=%5B0%2C1%5D&context_id=%5B" .. news .. "%2C" .. receipts .. "%5D"
  return wrk.format("POST", path, nil, body)
end
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
LUA
export KELVARO_TOP_NODE=$nodes

start_sqlite 1 0
sign_in "$base"
page=$(curl -s --noproxy '*' -X POST -d "row=20&id=-1&scope=%5B0%2C1%5D&context_id=%5B$KELVARO_NEWS%2C$KELVARO_RECEIPTS%5D" "$base/services/nodes.xml?session=$KELVARO_SESSION")
echo "bench: one feed page is $(echo -n "$page" | wc -c) bytes with $(grep -o '<Nodes>' <<<"$page" | wc -l) nodes"
measure "feed, SQLite, 1 thread (today)" "$base" "$here/feed.lua" "$pid"

start_sqlite "$sqlite_threads" "$sqlite_cpus"
sign_in "$base"
measure "handshake, SQLite, $sqlite_threads threads (the floor)" "$base" "$here/init.lua" "$pid"
measure "feed, SQLite, $sqlite_threads threads" "$base" "$here/feed.lua" "$pid"
measure "feed, none kept, SQLite, $sqlite_threads threads" "$base" "$work/feed_any.lua" "$pid"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# PostgreSQL: one throwaway cluster for every row, filled from the kept dump (or seeded once and
# dumped for the next run). The password only travels in the environment.
KELVARO_DB_PASSWORD=$(openssl rand -hex 24)
export KELVARO_DB_PASSWORD
pg_dir="$work/pg"
database=""
for _ in 1 2 3 4 5; do
  pg_port=$((20000 + RANDOM % 30000))
  rm -rf "$pg_dir"
  database=$(taskset -c "$pg_cpus" "$top/scripts/pg-cluster.sh" start "$pg_dir" "$pg_port" --password 2>"$work/pg.log" | tail -n 1) || database=""
  [[ "$database" == postgresql://* ]] && break
done
[[ "$database" == postgresql://* ]] || { cat "$work/pg.log" >&2; fail "PostgreSQL did not start"; }
export PGPASSWORD=$KELVARO_DB_PASSWORD
pg_args=(-h 127.0.0.1 -p "$pg_port" -U kelvaro -d kelvaro)
if [ -f "$pg_cached" ]; then
  echo "bench: filling PostgreSQL from $pg_cached"
  start=$(date +%s.%N)
  "$pgbin/pg_restore" "${pg_args[@]}" --no-owner -j 4 "$pg_cached" 2>"$work/restore.log" \
    || { cat "$work/restore.log" >&2; fail "pg_restore failed"; }
  echo "bench: filled in $(seconds_since "$start") s"
  check_seeded "PostgreSQL filled from $pg_cached" "$pg_cached.seed" "$(fingerprint_pg "${pg_args[@]}")" "$members" "$nodes"
else
  echo "bench: seeding PostgreSQL with $members members and $nodes nodes (kept in $cache)"
  start=$(date +%s.%N)
  "$service" --data "$work/seed-pg" --database "$database" --bench-seed "$members,$nodes" >/dev/null
  echo "bench: seeded in $(seconds_since "$start") s"
  mark_seeded "$work/pg.seed" "$(fingerprint_pg "${pg_args[@]}")" "$members" "$nodes"
  check_seeded "the PostgreSQL database $database" "$work/pg.seed" "$(fingerprint_pg "${pg_args[@]}")" "$members" "$nodes"
  "$pgbin/pg_dump" "${pg_args[@]}" -Fc -f "$pg_cached.part" && cp "$work/pg.seed" "$pg_cached.seed" && mv "$pg_cached.part" "$pg_cached"
fi
# Fresh statistics for the planner (the catalogs are the superuser's: their warnings are not ours).
PGOPTIONS='-c client_min_messages=error' "$pgbin/psql" "${pg_args[@]}" -X -q -c "ANALYZE" >/dev/null

for k in "${ks[@]}"; do
  "$top/deploy/run-cluster.sh" --service "$service" --database "$database" --instances "$k" --threads "$instance_threads" --pin 0 --cores-each "$per" --with-parent \
    --balancer-threads "$balancer_threads" --balancer-cpus "$balancer_cpus" >"$work/cluster-$k.log" 2>&1 &
  cluster_pid=$!
  for _ in $(seq 1 600); do
    grep -q 'run-cluster: ready' "$work/cluster-$k.log" && break
    kill -0 "$cluster_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'run-cluster: ready' "$work/cluster-$k.log" || { cat "$work/cluster-$k.log" >&2; fail "the cluster of $k instances did not start"; }
  url=$(sed -n 's/.*balancer (pid [0-9]*): \(https:[^ ]*\)/\1/p' "$work/cluster-$k.log" | sed 's,/$,,')
  cert=$(sed -n 's/.*certificate: \([^ ]*\).*/\1/p' "$work/cluster-$k.log")
  sign_in "$url" --cacert "$cert"
  instance_pids=$(sed -n 's/.*instance [0-9]* (pid \([0-9]*\)).*/\1/p' "$work/cluster-$k.log" | tr '\n' ' ')
  haproxy_pid=$(sed -n 's/.*balancer (pid \([0-9]*\)).*/\1/p' "$work/cluster-$k.log")
  [ "$k" -eq 1 ] && instances="1 instance" || instances="$k instances"
  [ "$per" -eq 1 ] && each="1 core" || each="$per cores"
  measure "feed, PostgreSQL, $instances × $each ($instance_threads threads), HAProxy (TLS)" "$url" "$here/feed.lua" "$instance_pids" "$haproxy_pid"
  # What the balancer and wrk pass at most over TLS, to read the feed's rows against.
  if [ "$k" -eq "${ks[-1]}" ]; then
    measure "feed, none kept, PostgreSQL, $instances × $each ($instance_threads threads), HAProxy (TLS)" "$url" "$work/feed_any.lua" "$instance_pids" "$haproxy_pid"
    measure "handshake, PostgreSQL, $instances × $each ($instance_threads threads), HAProxy (TLS)" "$url" "$here/init.lua" "$instance_pids" "$haproxy_pid"
  fi
  kill "$cluster_pid"
  wait "$cluster_pid" 2>/dev/null || true
  cluster_pid=""
done

echo
echo "| what | req/s | p50 ms | p99 ms | errors | cores used (and the service's threads waiting for one) |"
echo "|---|---:|---:|---:|---:|---|"
for row in "${rows[@]}"; do
  label=${row%%|*}
  line=${row##*|}
  load=${row#*|}
  load=${load%|*}
  errors=$(($(field "$line" failed) + $(field "$line" socket_errors)))
  printf '| %s | %.0f | %.2f | %.2f | %d | %s |\n' "$label" "$(field "$line" rps)" "$(field "$line" p50_ms)" "$(field "$line" p99_ms)" "$errors" "$load"
done
echo

# The goals, each against figures of this same run.
rps_of() { for row in "${rows[@]}"; do [[ "$row" == "$1"* ]] && { field "${row##*|}" rps; return; }; done; }
verdict() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo "NOT met"; }
floor=$(rps_of "handshake, SQLite")
feed_all=$(rps_of "feed, SQLite, $sqlite_threads threads")
printf 'bench: feed on one machine / handshake = %.2f (goal >= 0.5: %s)\n' "$(echo "$feed_all / $floor" | bc -l)" \
  "$(verdict "$feed_all >= 0.5 * $floor")"
one=$(rps_of "feed, PostgreSQL, 1 instance ")
for k in "${ks[@]}"; do
  [ "$k" -gt 1 ] || continue
  rk=$(rps_of "feed, PostgreSQL, $k instances")
  printf 'bench: %d instances / 1 instance = %.2f (goal >= %.1f: %s)\n' "$k" "$(echo "$rk / $one" | bc -l)" \
    "$(echo "0.8 * $k" | bc -l)" "$(verdict "$rk >= 0.8 * $k * $one")"
done
# The p99 goal is for the shapes built to scale, not for today's single thread; the pages never
# kept are reported beside it (what a member meets on a page nobody asked since the last write).
worst_p99=0
worst_unkept_p99=0
all_errors=0
for row in "${rows[@]}"; do
  line=${row##*|}
  p99=$(field "$line" p99_ms)
  if [[ "$row" == *"none kept"* ]]; then
    [ "$(echo "$p99 > $worst_unkept_p99" | bc)" = 1 ] && worst_unkept_p99=$p99
  elif [[ "$row" != *"(today)"* ]] && [ "$(echo "$p99 > $worst_p99" | bc)" = 1 ]; then worst_p99=$p99; fi
  all_errors=$((all_errors + $(field "$line" failed) + $(field "$line" socket_errors)))
done
printf 'bench: worst p99 beside today'"'"'s %.2f ms (goal < 20 ms: %s); errors %d (goal 0: %s)\n' "$worst_p99" "$(verdict "$worst_p99 < 20")" \
  "$all_errors" "$(verdict "$all_errors == 0")"
printf 'bench: worst p99 of pages never kept %.2f ms (%s 20 ms)\n' "$worst_unkept_p99" \
  "$( [ "$(echo "$worst_unkept_p99 < 20" | bc)" = 1 ] && echo under || echo over)"
echo "bench: k up to $kmax here: $instance_cores cores for instances of $per beside PostgreSQL ($pg_cores), HAProxy ($balancer_threads) and wrk ($wrk_threads) on $cores"
