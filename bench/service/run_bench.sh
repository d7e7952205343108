#!/usr/bin/env bash
# Benchmark of kelvaro-service: a database of 10,000 members and 200,000 nodes, then wrk on
# the handshake (baseline), the feed page (64 connections, 20 s) and addnode (16 connections).
# Usage: run_bench.sh [path/to/kelvaro-service]   (MEMBERS, NODES, DURATION, THREADS to vary)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
service=${1:-$here/../../build/service/kelvaro-service}
members=${MEMBERS:-10000}
nodes=${NODES:-200000}
duration=${DURATION:-20}
threads=${THREADS:-2}
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder

echo "bench: seeding $members members and $nodes nodes"
start=$(date +%s.%N)
"$service" --data "$data" --bench-seed "$members,$nodes" >/dev/null
echo "bench: seeded in $(echo "$(date +%s.%N) - $start" | bc) s"

start_service "$data"
export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_BENCH_DIR=$here

page=$(curl -s --noproxy '*' -X POST -d "row=20&id=-1&scope=%5B0%2C1%5D&context_id=%5B$news%2C$receipts%5D" "$base/services/nodes.xml?session=$session")
echo "bench: one feed page is $(echo -n "$page" | wc -c) bytes with $(echo "$page" | grep -o '<Nodes>' | wc -l) nodes"

run() { # name connections duration script
  echo "bench: $1, $2 connections, $3 s: wrk -t$threads -c$2 -d${3}s --latency -s $4 $base"
  wrk -t"$threads" -c"$2" -d"${3}s" --latency -s "$4" "$base" | tee "$data/$1.txt" | grep -E 'Requests/sec|Latency|RESULT|  (50|90|99)%' || true
}
run init 64 10 "$here/init.lua"
run feed 64 "$duration" "$here/feed.lua"
run addnode 16 "$duration" "$here/addnode.lua"

result() { sed -n "s/.*RESULT.* $2=\([0-9.]*\).*/\1/p" "$data/$1.txt"; }
init_rps=$(result init rps); feed_rps=$(result feed rps); add_rps=$(result addnode rps)
feed_p99=$(result feed p99_ms); feed_failed=$(result feed failed); feed_errors=$(result feed socket_errors)
add_p99=$(result addnode p99_ms); add_failed=$(result addnode failed)
echo
echo "bench: summary"
printf '  handshake (baseline) : %8.0f req/s\n' "$init_rps"
printf '  feed page            : %8.0f req/s  p99 %6.2f ms  failed %s  socket errors %s  (%.2f of the baseline)\n' \
  "$feed_rps" "$feed_p99" "$feed_failed" "$feed_errors" "$(echo "$feed_rps / $init_rps" | bc -l)"
printf '  addnode              : %8.0f req/s  p99 %6.2f ms  failed %s  (%.2f of the baseline)\n' \
  "$add_rps" "$add_p99" "$add_failed" "$(echo "$add_rps / $init_rps" | bc -l)"
goal="met"
if [ "$(echo "$feed_rps < 3000" | bc)" = 1 ] || [ "$(echo "$feed_p99 >= 50" | bc)" = 1 ] || [ "$feed_failed" != 0 ] || [ "$feed_errors" != 0 ]; then
  goal="NOT met"
fi
echo "  goal (feed >= 3000 req/s, p99 < 50 ms, no error): $goal"
