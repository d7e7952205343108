#!/usr/bin/env bash
# The service's lanes on one machine, SQLite: the handshake, the feed page (64 connections) and
# addnode (16 connections: every lane writes the one file) with 1 lane, then more, on one
# benchmark database; each figure also as a ratio to 1 lane, measured in the same run.
# Usage: run_lanes.sh [path/to/kelvaro-service]   (MEMBERS, NODES, DURATION, LANES to vary)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
service=${1:-$here/../../build/service/kelvaro-service}
members=${MEMBERS:-10000}
nodes=${NODES:-200000}
duration=${DURATION:-10}
lanes=${LANES:-"1 4 $(nproc)"}
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing (it reads the seeded database's marker)" >&2; exit 1; }
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder

echo "bench: seeding $members members and $nodes nodes"
seed_sqlite "$data/db" "$members" "$nodes"

declare -A base_rps
printf '%-6s %-8s %10s %8s %9s %9s %7s\n' lanes request "req/s" "x 1 lane" "p50 ms" "p99 ms" errors
for n in $lanes; do
  # wrk's own clients all come from 127.0.0.1.
  start_service "$data/db" --threads "$n" --max-connections-per-address 1000
  export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_BENCH_DIR=$here
  for row in "init 64" "feed 64" "addnode 16"; do
    set -- $row
    out=$(wrk -t4 -c"$2" -d"${duration}s" --latency -s "$here/$1.lua" "$base" | grep RESULT)
    value() { echo "$out" | sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }
    rps=$(value rps)
    [ -n "${base_rps[$1]:-}" ] || base_rps[$1]=$rps
    printf '%-6s %-8s %10.0f %8.2f %9s %9s %7s\n' "$n" "$1" "$rps" "$(echo "$rps / ${base_rps[$1]}" | bc -l)" \
      "$(value p50_ms)" "$(value p99_ms)" "$(( $(value failed) + $(value socket_errors) ))"
  done
  kill "$pid"
  wait "$pid" || true
  pid=""
done
