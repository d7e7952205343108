#!/usr/bin/env bash
# Cost against the community's size: the feed page, a deep feed page, the recipe search that
# finds many and that finds nothing (three characters or more), one of two characters (bounded),
# and the people search that finds many and that finds nothing, on --bench-seed databases of
# 10^4, 10^5 and 10^6 nodes (one member for 20 nodes), one connection, p50 and p99 of each.
# Each case runs twice: the same request again and again, which the lanes answer from what they
# keep after the first (pages and recipe searches), then never kept, each request with one more
# form field that the service ignores and that is new every time, so that each answer is built
# anew: the query itself.
# Goal: each indexed case's p50 and p99 within 1.5x from 10^4 to 10^6, kept and never kept (the
# 10^4 figures are the baseline, measured in the same run). Then 256 connections of searches
# that find nothing, never kept, at once on the largest database, with the handshake's p99
# measured beside them.
# Usage: growth.sh [path/to/kelvaro-service]
#   (SIZES, DURATION, BURST_DURATION to vary; GROWTH_DATA=DIR keeps the seeded databases there,
#   and runs only on the databases it seeded there itself)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
service=${1:-$here/../../build/service/kelvaro-service}
sizes=${SIZES:-"10000 100000 1000000"}
duration=${DURATION:-5}
burst_duration=${BURST_DURATION:-10}
# The handshake beside the burst runs 2 s less than it: shorter bursts would give it no time at all.
[ "$burst_duration" -ge 3 ] 2>/dev/null || { echo "bench: BURST_DURATION must be a whole number of seconds, 3 or more" >&2; exit 2; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing (it reads the seeded database's marker)" >&2; exit 1; }
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder
seeds=${GROWTH_DATA:-$data/seeds}
export KELVARO_BENCH_DIR=$here

# name|operation|form ($news, $receipts and $deep are filled in per database)
cases=(
  "feed page|nodes|row=20&id=-1&scope=%5B0%2C1%5D&context_id=%5B\$news%2C\$receipts%5D"
  "deep feed page|nodes|row=20&id=\$deep&scope=%5B0%2C1%5D&context_id=%5B\$news%2C\$receipts%5D"
  "recipe search, many|nodes|row=-1&id=-1&title=fraise&context_id=%5B\$receipts%5D"
  "recipe search, none|nodes|row=-1&id=-1&title=myrtille&context_id=%5B\$receipts%5D"
  "recipe search, 2 chars|nodes|row=-1&id=-1&title=zq&context_id=%5B\$receipts%5D"
  "people search, many|getUsers|text=membre"
  "people search, none|getUsers|text=myrtille"
)
# Cases held to the goal (the two-character search is bounded, not indexed).
goal_cases=("feed page" "deep feed page" "recipe search, many" "recipe search, none" "people search, many" "people search, none")

result() { sed -n "s/.*RESULT.* $2=\([0-9.]*\).*/\1/p" "$1"; }

# Each figure by case, size and way: kept (the same request again) or unkept (never kept).
ways="kept unkept"
declare -A p50 p99 fails
for size in $sizes; do
  members=$((size / 20))
  [ "$members" -ge 2 ] || members=2
  folder="$seeds/$size"
  if [ -e "$folder/bench-seed" ] || [ -e "$folder/kelvaro.sqlite" ]; then
    check_seeded "the database in $folder" "$folder/bench-seed" "$(fingerprint_sqlite "$folder/kelvaro.sqlite")" "$members" "$size"
  else
    echo "bench: seeding $members members and $size nodes"
    seed_sqlite "$folder" "$members" "$size"
  fi
  # The burst comes from one address: let it open its 256 connections.
  start_service "$folder" --max-connections-per-address 1024
  deep=$((size / 100 + 1))
  for c in "${cases[@]}"; do
    IFS='|' read -r name op form <<<"$c"
    body=$(echo "$form" | sed -e "s/\$news/$news/g" -e "s/\$receipts/$receipts/g" -e "s/\$deep/$deep/g")
    out="$data/run.txt"
    for way in $ways; do
      [ "$way" = kept ] && unkept=0 || unkept=1
      # A short warm-up fills the caches as a service in use has them.
      KELVARO_SESSION=$session KELVARO_OP=$op KELVARO_BODY=$body KELVARO_UNKEPT=$unkept \
        wrk -t1 -c1 -d1s -s "$here/growth.lua" "$base" >/dev/null
      KELVARO_SESSION=$session KELVARO_OP=$op KELVARO_BODY=$body KELVARO_UNKEPT=$unkept \
        wrk -t1 -c1 -d"${duration}s" --latency -s "$here/growth.lua" "$base" >"$out"
      p50[$name,$size,$way]=$(result "$out" p50_ms)
      p99[$name,$size,$way]=$(result "$out" p99_ms)
      fails[$name,$size,$way]=$(( $(result "$out" failed) + $(result "$out" socket_errors) ))
    done
  done
  if [ "$size" = "${sizes##* }" ]; then
    # The burst: 256 connections of searches that find nothing, and the handshake beside them.
    echo "bench: $size nodes: 256 connections of 'recipe search, none', never kept, for ${burst_duration}s, the handshake beside them"
    KELVARO_SESSION=$session KELVARO_OP=nodes KELVARO_BODY="row=-1&id=-1&title=myrtille&context_id=%5B$receipts%5D" KELVARO_UNKEPT=1 \
      wrk -t4 -c256 -d"${burst_duration}s" --latency --timeout 10s -s "$here/growth.lua" "$base" >"$data/burst.txt" &
    background=$!
    sleep 1
    KELVARO_SESSION=$session KELVARO_OP=init KELVARO_BODY="" KELVARO_UNKEPT=0 \
      wrk -t1 -c1 -d"$((burst_duration - 2))s" --latency -s "$here/growth.lua" "$base" >"$data/beside.txt"
    wait "$background"
    background=""
    # wrk gives no percentiles when nothing was answered in time: its own counts then say it.
    summary() { # file
      if grep -q RESULT "$1"; then
        printf '%s answered (%s req/s), p50 %s ms, p99 %s ms, failed %s, socket errors %s' "$(result "$1" requests)" \
          "$(result "$1" rps)" "$(result "$1" p50_ms)" "$(result "$1" p99_ms)" "$(result "$1" failed)" "$(result "$1" socket_errors)"
      else
        printf 'nothing answered in time: %s' "$(grep -E 'requests in|Socket errors' "$1" | tr -s ' \n' ' ')"
      fi
    }
    echo "  burst: $(summary "$data/burst.txt")"
    echo "  handshake beside it: $(summary "$data/beside.txt")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
done

first=${sizes%% *}
last=${sizes##* }
goal="met"
for way in $ways; do
  echo
  if [ "$way" = kept ]; then
    echo "bench: growth, kept (the same request again), one connection, p50 / p99 in ms; ratio = $last nodes against $first"
  else
    echo "bench: growth, never kept (an ignored field new in each request), one connection, p50 / p99 in ms; ratio = $last nodes against $first"
  fi
  printf '  %-24s' "case"
  for size in $sizes; do printf ' %17s' "$size nodes"; done
  printf ' %13s %s\n' "ratio p50/p99" " errors"
  for c in "${cases[@]}"; do
    IFS='|' read -r name _ _ <<<"$c"
    printf '  %-24s' "$name"
    errors=0
    for size in $sizes; do
      printf ' %8s / %6s' "${p50[$name,$size,$way]}" "${p99[$name,$size,$way]}"
      errors=$((errors + fails[$name,$size,$way]))
    done
    r50=$(echo "${p50[$name,$last,$way]} / ${p50[$name,$first,$way]}" | bc -l)
    r99=$(echo "${p99[$name,$last,$way]} / ${p99[$name,$first,$way]}" | bc -l)
    printf ' %6.2f/%5.2f  %s' "$r50" "$r99" "$errors"
    for g in "${goal_cases[@]}"; do
      if [ "$g" = "$name" ]; then
        if [ "$(echo "$r50 > 1.5 || $r99 > 1.5" | bc)" = 1 ] || [ "$errors" != 0 ]; then goal="NOT met"; printf '  (over)'; fi
      fi
    done
    printf '\n'
  done
done
echo
echo "bench: never kept against kept, p50 at $last nodes"
for c in "${cases[@]}"; do
  IFS='|' read -r name _ _ <<<"$c"
  printf '  %-24s %6.2fx\n' "$name" "$(echo "${p50[$name,$last,unkept]} / ${p50[$name,$last,kept]}" | bc -l)"
done
echo "  goal (each indexed case within 1.5x from $first to $last nodes, kept and never kept, no error): $goal"
