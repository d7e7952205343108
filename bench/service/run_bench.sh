#!/usr/bin/env bash
# Benchmark of kelvaro-service as its members meet it, in one run and one table, every ratio
# against baselines of the same run. A database of 10,000 members and 200,000 nodes; 1,000 of the
# members are signed in before the rows start, and their sessions are over a minute old when the
# rows of many members begin, as on a service in use. On SQLite, one instance on every core but
# wrk's:
#   handshake          the baseline, 64 connections
#   feed page, kept    one member's feed page again and again (64 connections): after the first,
#                      each lane answers it from what it keeps
#   feed page, never kept   the same page with one more form field, ignored by the service and
#                      new in every request: each answer built anew
#   addnode            16 connections
#   many members       64 connections, each request a member picked among the 1,000 reading
#                      their own feed, one request in 100 a recipe that member posts
#   readers, posts     60 connections of the 1,000 members' feeds alone, 4 connections of members
#                      posting every 20 ms alone, then both at once: the p99 of each beside the
#                      other against its own alone
# then on PostgreSQL (a throwaway cluster) with 1, 2 and 4 instances behind HAProxy over TLS
# (deploy/run-cluster.sh), each instance pinned to cores of its own beside PostgreSQL, HAProxy
# and wrk: the kept page, the page never kept and many members, with the CPU PostgreSQL spent on
# each request.
# Goals: many members >= 0.5x the handshake; posts' p99 beside readers within 3x of posts alone,
# readers' within 3x of readers alone; pages never kept >= 0.5x the handshake per core the service
# used; on PostgreSQL, 4 instances >= 3.4x one on pages never kept. The script reports the figures;
# it fails only when it could not measure.
#
# Usage: run_bench.sh [path/to/kelvaro-service]
#   MEMBERS, NODES (10000, 200000), SIGNED_IN (1000), DURATION (seconds per row, 20), WARMUP (3),
#   READERS (60), POSTERS (4), POST_PAUSE_MS (20), SESSION_AGE (seconds the sessions are at least
#   old when the rows of many members start, 61), ENGINES ("sqlite postgresql"), INSTANCE_CORES
#   (cores of each PostgreSQL instance, 1), INSTANCE_THREADS (4 per core), BALANCER_THREADS
#   (HAProxy's: 4 from 15 cores on, else 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$here/common.sh"
service=${1:-$top/build/service/kelvaro-service}
members=${MEMBERS:-10000}
nodes=${NODES:-200000}
signed_in=${SIGNED_IN:-1000}
duration=${DURATION:-20}
warmup=${WARMUP:-3}
readers=${READERS:-60}
posters=${POSTERS:-4}
post_pause=${POST_PAUSE_MS:-20}
session_age=${SESSION_AGE:-61}
engines=${ENGINES:-"sqlite postgresql"}
per=${INSTANCE_CORES:-1}
instance_threads=${INSTANCE_THREADS:-$((4 * per))}
pgbin=${KELVARO_PG_BIN:-/usr/lib/postgresql/15/bin}

fail() {
  echo "bench: $*" >&2
  exit 1
}
for n in "$members" "$nodes" "$signed_in" "$duration" "$warmup" "$readers" "$posters" "$post_pause" "$session_age" "$per" "$instance_threads"; do
  [[ "$n" =~ ^[0-9]+$ ]] || fail "MEMBERS, NODES, SIGNED_IN, DURATION, WARMUP, READERS, POSTERS, POST_PAUSE_MS, SESSION_AGE, INSTANCE_CORES and INSTANCE_THREADS are whole numbers ('$n')"
done
[ "$signed_in" -ge 1 ] && [ "$signed_in" -le "$members" ] || fail "SIGNED_IN must be from 1 to MEMBERS ($members)"
[ "$duration" -ge 3 ] || fail "DURATION must be 3 s or more (the posts beside the readers run 2 s inside them)"
[ "$readers" -ge 2 ] && [ "$posters" -ge 1 ] || fail "READERS must be 2 or more, POSTERS 1 or more"
sqlite=0
postgresql=0
for e in $engines; do
  case $e in
    sqlite) sqlite=1 ;;
    postgresql) postgresql=1 ;;
    *) fail "unknown engine '$e' in ENGINES (sqlite postgresql)" ;;
  esac
done
for tool in wrk curl taskset python3 bc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
if [ "$postgresql" = 1 ]; then
  for tool in haproxy openssl; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"; done
  [ -x "$pgbin/psql" ] || fail "PostgreSQL 15 is missing in $pgbin (scripts/setup.sh installs it)"
fi
[ -x "$service" ] || fail "$service is not built"
service=$(cd "$(dirname "$service")" && pwd)/$(basename "$service")

# Cores: wrk on the last two; on SQLite the service on all the others. On PostgreSQL, HAProxy
# below wrk's, PostgreSQL below it on what four instances leave, the instances from core 0.
cores=$(nproc)
wrk_threads=2
[ "$cores" -ge 3 ] || fail "this benchmark needs at least 3 cores ($cores here)"
wrk_cpus="$((cores - wrk_threads))-$((cores - 1))"
sqlite_threads=$((cores - wrk_threads))
sqlite_cpus="0-$((sqlite_threads - 1))"
ks=()
if [ "$postgresql" = 1 ]; then
  if [ -n "${BALANCER_THREADS:-}" ]; then balancer_threads=$BALANCER_THREADS
  elif [ "$cores" -ge 15 ]; then balancer_threads=4
  else balancer_threads=2; fi
  rest=$((cores - wrk_threads - balancer_threads))
  pg_cores=$((rest - 4 * per))
  [ "$pg_cores" -ge 2 ] || pg_cores=2
  instance_cores=$((rest - pg_cores))
  balancer_cpus="$rest-$((rest + balancer_threads - 1))"
  pg_cpus="$instance_cores-$((rest - 1))"
  kmax=$((instance_cores / per))
  [ "$kmax" -ge 1 ] || fail "no room for one PostgreSQL instance of $per cores beside PostgreSQL, HAProxy and wrk on $cores cores (ENGINES=sqlite leaves PostgreSQL out)"
  [ "$kmax" -le 4 ] || kmax=4
  for k in ${INSTANCES:-1 2 4}; do
    [[ "$k" =~ ^[1-9][0-9]*$ ]] || fail "INSTANCES are numbers of instances ('$k')"
    [ "$k" -le "$kmax" ] && ks+=("$k")
  done
  [ "${#ks[@]}" -gt 0 ] || fail "none of INSTANCES fits on $cores cores (at most $kmax instances of $per cores)"
fi

make_run_folder
# Under root PostgreSQL runs as the postgres user, who must reach its folder inside this one;
# what the run keeps for itself (the sessions) sits in a folder of its own.
chmod 711 "$data"
mkdir -m 700 "$data/run"
runs=$data/run
pg_dir=""
cleanup() {
  local other
  for other in $background; do kill "$other" 2>/dev/null || true; done
  for other in $background; do wait "$other" 2>/dev/null || true; done
  background=""
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; fi
  if [ -n "$pg_dir" ]; then "$top/scripts/pg-cluster.sh" stop "$pg_dir" >/dev/null 2>&1 || true; fi
  remove_run_folder
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export KELVARO_BENCH_DIR=$here
seconds_since() { echo "$(date +%s.%N) - $1" | bc; }
stop_service() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

if [ "$sqlite" = 1 ]; then
  echo "bench: seeding SQLite with $members members and $nodes nodes"
  start=$(date +%s.%N)
  seed_sqlite "$data/sqlite" "$members" "$nodes"
  echo "bench: seeded in $(seconds_since "$start") s"
fi

# PostgreSQL first, so that its sessions are old by the time its rows come: one throwaway
# cluster (its password only in the environment), seeded, then 1,000 members signed in through
# an instance of its own, which stops before the rows.
if [ "$postgresql" = 1 ]; then
  KELVARO_DB_PASSWORD=$(openssl rand -hex 24)
  export KELVARO_DB_PASSWORD PGPASSWORD=$KELVARO_DB_PASSWORD
  database=""
  for _ in 1 2 3 4 5; do
    pg_port=$((20000 + RANDOM % 30000))
    rm -rf "$data/pg"
    pg_dir="$data/pg"
    database=$(taskset -c "$pg_cpus" "$top/scripts/pg-cluster.sh" start "$pg_dir" "$pg_port" --password 2>"$runs/pg.log" | tail -n 1) || database=""
    [[ "$database" == postgresql://* ]] && break
    pg_dir=""
  done
  [[ "$database" == postgresql://* ]] || { cat "$runs/pg.log" >&2; fail "PostgreSQL did not start"; }
  pg_args=(-h 127.0.0.1 -p "$pg_port" -U kelvaro -d kelvaro)
  echo "bench: seeding PostgreSQL with $members members and $nodes nodes"
  start=$(date +%s.%N)
  "$service" --data "$runs/pg-seed" --database "$database" --bench-seed "$members,$nodes" >/dev/null
  echo "bench: seeded in $(seconds_since "$start") s"
  mark_seeded "$runs/pg-seed.marker" "$(fingerprint_pg "${pg_args[@]}")" "$members" "$nodes"
  check_seeded "the PostgreSQL database $database" "$runs/pg-seed.marker" "$(fingerprint_pg "${pg_args[@]}")" "$members" "$nodes"
  # As autovacuum leaves a database in use: the rows' hint bits set, the visibility map and the
  # planner's statistics up to date (else the first rows pay for them, and autovacuum runs beside
  # them). The catalogs are the superuser's: their warnings are not ours.
  PGOPTIONS='-c client_min_messages=error' "$pgbin/psql" "${pg_args[@]}" -X -q -c "VACUUM (ANALYZE)" >/dev/null
  start_service "$runs/pg-signin" --database "$database" --max-connections-per-address 1000
  pg_session=$session pg_news=$news pg_receipts=$receipts
  sign_in_members "$base" "$signed_in" "$members" "$runs/pg-sessions"
  pg_signed_at=$(date +%s)
  stop_service
fi

# The rows. Each is wrk on its own cores after a short warm-up, with what the service (and
# PostgreSQL, HAProxy) used meanwhile, from the processes' own counters.
tck=$(getconf CLK_TCK)
pg_pids() { # the postmaster and its children
  [ -n "$pg_dir" ] && [ -f "$pg_dir/data/postmaster.pid" ] || return 0
  local master
  master=$(head -n 1 "$pg_dir/data/postmaster.pid")
  # shellcheck disable=SC2046
  echo "$master" $(ps -o pid= --ppid "$master")
}
serving=""  # the service's pids in the rows to come
balancer="" # HAProxy's pid, when it is in front (PostgreSQL's rows)
rows=()
begin_row() {
  # shellcheck disable=SC2046,SC2086
  { s0=$(cpu_ticks $serving); p0=$(cpu_ticks $(pg_pids)); b0=$(cpu_ticks $balancer); }
  t0=$(date +%s.%N)
}
end_row() { # sets $load (cores used, as text), $service_cores and $pg_ticks
  local t1 s1 p1 b1 wall
  t1=$(date +%s.%N)
  # shellcheck disable=SC2046,SC2086
  { s1=$(cpu_ticks $serving); p1=$(cpu_ticks $(pg_pids)); b1=$(cpu_ticks $balancer); }
  wall=$(echo "$t1 - $t0" | bc -l)
  service_cores=$(echo "scale=2; $((s1 - s0)) / $tck / $wall" | bc -l)
  pg_ticks=$((p1 - p0))
  load="service $(printf '%.1f' "$service_cores")"
  [ -z "$balancer" ] || load+=", PostgreSQL $(printf '%.1f' "$(echo "$pg_ticks / $tck / $wall" | bc -l)")"
  [ -z "$balancer" ] || load+=", HAProxy $(printf '%.1f' "$(echo "$((b1 - b0)) / $tck / $wall" | bc -l)")"
}
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }
record() { # label wrk-output [pg: 1 when PostgreSQL's CPU per request is to be shown]
  local line per_request="-"
  line=$(grep RESULT "$2") || { cat "$2" >&2; fail "wrk gave no result on $1"; }
  if [ "${3:-0}" = 1 ] && [ "$(field "$line" requests)" -gt 0 ]; then
    per_request=$(echo "scale=3; $pg_ticks * 1000 / $tck / $(field "$line" requests)" | bc -l)
  fi
  rows+=("$1|$line|$service_cores|$load|$per_request")
  printf 'bench: %-50s %s (cores used: %s)\n' "$1" "$line" "$load"
}
# 30 s rather than wrk's 2 s: an answer kept waiting is timed, not dropped.
wrk_run() { # output threads connections seconds script url [wrk options...]
  local out=$1 t=$2 c=$3 d=$4 script=$5 url=$6
  shift 6
  taskset -c "$wrk_cpus" wrk -t"$t" -c"$c" -d"${d}s" --latency --timeout 30s "$@" -s "$script" "$url" >"$out" 2>&1 \
    || { cat "$out" >&2; fail "wrk failed on $script"; }
}
measure() { # label url connections script [pg]
  local out="$runs/row-${#rows[@]}.txt" threads=$wrk_threads
  [ "$3" -ge "$threads" ] || threads=$3
  wrk_run /dev/null "$threads" "$3" "$warmup" "$4" "$2"
  begin_row
  wrk_run "$out" "$threads" "$3" "$duration" "$4" "$2"
  end_row
  record "$1" "$out" "${5:-0}"
}
# Sessions signed in less than a minute ago are not yet what a service in use has: each one's
# first use past its minute is written back.
age_sessions() { # signed-at
  local left=$(($1 + session_age - $(date +%s)))
  if [ "$left" -gt 0 ]; then
    echo "bench: waiting $left s, so that the sessions are over a minute old"
    sleep "$left"
  fi
}

if [ "$sqlite" = 1 ]; then
  echo "bench: SQLite, $sqlite_threads threads on cores $sqlite_cpus, wrk on $wrk_cpus; $duration s per row after $warmup s of warm-up"
  service_cpus=$sqlite_cpus
  # wrk's own clients all come from 127.0.0.1.
  start_service "$data/sqlite" --threads "$sqlite_threads" --max-connections-per-address 1000
  service_cpus=""
  serving=$pid
  sign_in_members "$base" "$signed_in" "$members" "$runs/sqlite-sessions"
  signed_at=$(date +%s)
  export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_UNKEPT=0
  page=$(curl -s --noproxy '*' -X POST -d "row=20&id=-1&scope=%5B0%2C1%5D&context_id=%5B$news%2C$receipts%5D" "$base/services/nodes.xml?session=$session")
  echo "bench: one feed page is $(echo -n "$page" | wc -c) bytes with $(echo "$page" | grep -o '<Nodes>' | wc -l) nodes"

  measure "handshake, SQLite (baseline)" "$base" 64 "$here/init.lua"
  measure "feed page, kept, SQLite" "$base" 64 "$here/feed.lua"
  KELVARO_UNKEPT=1 measure "feed page, never kept, SQLite" "$base" 64 "$here/feed.lua"
  measure "addnode, SQLite" "$base" 16 "$here/addnode.lua"

  age_sessions "$signed_at"
  export KELVARO_SESSIONS=$runs/sqlite-sessions
  KELVARO_POST_EVERY=100 measure "many members, 1 post in 100, SQLite" "$base" 64 "$here/members.lua"
  KELVARO_POST_EVERY=0 measure "readers alone ($readers conn.), SQLite" "$base" "$readers" "$here/members.lua"
  KELVARO_POST_EVERY=1 KELVARO_PAUSE_MS=$post_pause \
    measure "posts alone ($posters conn., 1 per ${post_pause} ms), SQLite" "$base" "$posters" "$here/members.lua"
  # Both at once: the readers start a second before the posts and end a second after them.
  begin_row
  KELVARO_POST_EVERY=0 wrk_run "$runs/readers-beside.txt" "$wrk_threads" "$readers" "$((duration + 2))" "$here/members.lua" "$base" &
  background=$!
  sleep 1
  KELVARO_POST_EVERY=1 KELVARO_PAUSE_MS=$post_pause wrk_run "$runs/posts-beside.txt" 1 "$posters" "$duration" "$here/members.lua" "$base"
  wait "$background" || fail "the readers beside the posts failed"
  background=""
  end_row
  record "readers beside posts, SQLite" "$runs/readers-beside.txt"
  # What the service used is the readers' and the posts' together, shown once.
  service_cores=0 load="(with the readers)"
  record "posts beside readers, SQLite" "$runs/posts-beside.txt"
  stop_service
  serving=""
fi

if [ "$postgresql" = 1 ]; then
  [ "$per" -eq 1 ] && each="1 core" || each="$per cores"
  echo "bench: PostgreSQL: instances of $each ($instance_threads threads) from core 0, PostgreSQL on $pg_cpus, HAProxy on $balancer_cpus, wrk on $wrk_cpus"
  age_sessions "$pg_signed_at"
  export KELVARO_SESSION=$pg_session KELVARO_NEWS=$pg_news KELVARO_RECEIPTS=$pg_receipts KELVARO_SESSIONS=$runs/pg-sessions
  start_cluster() { # instances: sets $url, $serving, $balancer and $instances
    local k=$1 log="$runs/cluster-$1-$RANDOM.log"
    "$top/deploy/run-cluster.sh" --service "$service" --database "$database" --instances "$k" --threads "$instance_threads" \
      --pin 0 --cores-each "$per" --with-parent --balancer-threads "$balancer_threads" --balancer-cpus "$balancer_cpus" \
      -- --max-connections-per-address 1000 >"$log" 2>&1 &
    background=$!
    for _ in $(seq 1 600); do
      grep -q 'run-cluster: ready' "$log" && break
      kill -0 "$background" 2>/dev/null || break
      sleep 0.1
    done
    grep -q 'run-cluster: ready' "$log" || { cat "$log" >&2; fail "the cluster of $k instances did not start"; }
    url=$(sed -n 's/.*balancer (pid [0-9]*): \(https:[^ ]*\)/\1/p' "$log" | sed 's,/$,,')
    serving=$(sed -n 's/.*instance [0-9]* (pid \([0-9]*\)).*/\1/p' "$log" | tr '\n' ' ')
    balancer=$(sed -n 's/.*balancer (pid \([0-9]*\)).*/\1/p' "$log")
    [ "$k" -eq 1 ] && instances="1 instance" || instances="$k instances"
  }
  stop_cluster() {
    kill "$background"
    wait "$background" 2>/dev/null || true
    background="" serving="" balancer=""
  }
  # The pages first, on every number of instances, while the database is as seeded: the posts
  # of the rows of many members change the newest page, which would no longer be the same one.
  for k in "${ks[@]}"; do
    start_cluster "$k"
    KELVARO_UNKEPT=0 measure "feed page, kept, PostgreSQL, $instances" "$url" 64 "$here/feed.lua" 1
    KELVARO_UNKEPT=1 measure "feed page, never kept, PostgreSQL, $instances" "$url" 64 "$here/feed.lua" 1
    if [ "$k" -eq "${ks[-1]}" ]; then
      # What the balancer and wrk pass at most over TLS, to read the instances' rows against.
      measure "handshake, PostgreSQL, $instances (balanced ceiling)" "$url" 64 "$here/init.lua" 1
    fi
    stop_cluster
  done
  for k in "${ks[@]}"; do
    start_cluster "$k"
    KELVARO_POST_EVERY=100 measure "many members, 1 post in 100, PostgreSQL, $instances" "$url" 64 "$here/members.lua" 1
    stop_cluster
  done
fi

# The table, then the goals, each against figures of this same run.
rps_of() { local r; for r in "${rows[@]}"; do [[ "$r" == "$1|"* ]] && { field "${r#*|}" rps; return; }; done; echo 0; }
p99_of() { local r; for r in "${rows[@]}"; do [[ "$r" == "$1|"* ]] && { field "${r#*|}" p99_ms; return; }; done; echo 0; }
cores_of() { local r; for r in "${rows[@]}"; do [[ "$r" == "$1|"* ]] && { r=${r#*|*|}; echo "${r%%|*}"; return; }; done; echo 0; }
ratio() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then echo "$1 / $2" | bc -l; else echo 0; fi; }
verdict() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo "NOT met"; }
floor=$(rps_of "handshake, SQLite (baseline)")
pg_floor=0
for r in "${rows[@]}"; do [[ "$r" != "handshake, PostgreSQL"* ]] || pg_floor=$(field "${r#*|}" rps); done
echo
echo "bench: × handshake is against the handshake of the same engine (on PostgreSQL, through the balancer)"
echo "| what | req/s | × handshake | p50 ms | p99 ms | errors | req/s per service core | cores used | PostgreSQL CPU per request |"
echo "|---|---:|---:|---:|---:|---:|---:|---|---:|"
for r in "${rows[@]}"; do
  IFS='|' read -r label line used load per_request <<<"$r"
  rps=$(field "$line" rps)
  errors=$(($(field "$line" failed) + $(field "$line" socket_errors)))
  if [[ "$label" == *PostgreSQL* ]]; then against=$pg_floor; else against=$floor; fi
  times=$(printf '%.2f' "$(ratio "$rps" "$against")")
  per_core="-"
  [ "$(echo "$used > 0" | bc -l)" = 0 ] || per_core=$(printf '%.0f' "$(ratio "$rps" "$used")")
  [ "$per_request" = "-" ] || per_request="$(printf '%.2f' "$per_request") ms"
  printf '| %s | %.0f | %s | %.2f | %.2f | %d | %s | %s | %s |\n' "$label" "$rps" "$times" "$(field "$line" p50_ms)" \
    "$(field "$line" p99_ms)" "$errors" "$per_core" "$load" "$per_request"
done
echo

if [ "$sqlite" = 1 ]; then
  many=$(rps_of "many members, 1 post in 100, SQLite")
  printf 'bench: many members / handshake = %.2f (goal >= 0.5: %s)\n' "$(ratio "$many" "$floor")" "$(verdict "$many >= 0.5 * $floor")"
  posts_alone=$(p99_of "posts alone ($posters conn., 1 per ${post_pause} ms), SQLite")
  posts_beside=$(p99_of "posts beside readers, SQLite")
  printf 'bench: posts'"'"' p99 beside readers %.2f ms / alone %.2f ms = %.2f (goal <= 3: %s)\n' "$posts_beside" "$posts_alone" \
    "$(ratio "$posts_beside" "$posts_alone")" "$(verdict "$posts_alone > 0 && $posts_beside <= 3 * $posts_alone")"
  readers_alone=$(p99_of "readers alone ($readers conn.), SQLite")
  readers_beside=$(p99_of "readers beside posts, SQLite")
  printf 'bench: readers'"'"' p99 beside posts %.2f ms / alone %.2f ms = %.2f (goal <= 3: %s)\n' "$readers_beside" "$readers_alone" \
    "$(ratio "$readers_beside" "$readers_alone")" "$(verdict "$readers_alone > 0 && $readers_beside <= 3 * $readers_alone")"
  floor_core=$(ratio "$floor" "$(cores_of "handshake, SQLite (baseline)")")
  unkept_core=$(ratio "$(rps_of "feed page, never kept, SQLite")" "$(cores_of "feed page, never kept, SQLite")")
  printf 'bench: pages never kept per service core %.0f / handshake per core %.0f = %.2f (goal >= 0.5: %s)\n' "$unkept_core" \
    "$floor_core" "$(ratio "$unkept_core" "$floor_core")" "$(verdict "$floor_core > 0 && $unkept_core >= 0.5 * $floor_core")"
  kept=$(rps_of "feed page, kept, SQLite")
  kept_p99=$(p99_of "feed page, kept, SQLite")
  printf 'bench: kept feed page %.0f req/s, p99 %.2f ms (goal >= 3000 req/s, p99 < 50 ms: %s)\n' "$kept" "$kept_p99" \
    "$(verdict "$kept >= 3000 && $kept_p99 < 50")"
fi
if [ "$postgresql" = 1 ]; then
  one=$(rps_of "feed page, never kept, PostgreSQL, 1 instance")
  for k in "${ks[@]}"; do
    [ "$k" -gt 1 ] || continue
    rk=$(rps_of "feed page, never kept, PostgreSQL, $k instances")
    if [ "$k" -eq 4 ]; then goal=" (goal >= 3.4: $(verdict "$one > 0 && $rk >= 3.4 * $one"))"; else goal=""; fi
    printf 'bench: pages never kept, PostgreSQL, %d instances / 1 = %.2f%s\n' "$k" "$(ratio "$rk" "$one")" "$goal"
  done
  for r in "${rows[@]}"; do
    IFS='|' read -r label _ _ _ per_request <<<"$r"
    [[ "$label" == "feed page, never kept, PostgreSQL"* ]] || continue
    printf 'bench: PostgreSQL CPU per page never kept, %s: %.2f ms\n' "${label##*, }" "$per_request"
  done
  [ "${ks[-1]}" -eq 4 ] || echo "bench: k up to ${ks[-1]} here ($cores cores): the 4-instance goal is not measured"
fi
errors=0
for r in "${rows[@]}"; do
  IFS='|' read -r _ line _ _ _ <<<"$r"
  errors=$((errors + $(field "$line" failed) + $(field "$line" socket_errors)))
done
echo "bench: errors in all rows: $errors (goal 0: $(verdict "$errors == 0"))"
