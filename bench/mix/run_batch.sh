#!/usr/bin/env bash
# kelvaro-mix: 10,000 recipes as one --batch, against one process per recipe (run by xargs, so that
# no shell stands between two processes). The processes are a sample spread over the same recipes,
# scaled to all of them; every sampled answer must be the batch's own line for that recipe. Both
# sides are measured in each round, rounds alternating, and the ratio is taken within a round.
# Usage: run_batch.sh [path/to/kelvaro-mix]   (RECIPES, PROCESSES, ROUNDS to vary)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mix=${1:-$here/../../build/src/mix/kelvaro-mix}
recipes=${RECIPES:-10000}
processes=${PROCESSES:-1000}
rounds=${ROUNDS:-3}
[ -x "$mix" ] || { echo "bench: $mix is not built" >&2; exit 1; }
[ "$processes" -ge 1 ] && [ "$processes" -le "$recipes" ] || { echo "bench: PROCESSES must be 1..RECIPES" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# The same recipes twice, as batch lines and as command lines: mixes from a base or boosters with
# flavourings and a diluent, shake-and-vape bottles, corrected bottles; some cannot be made as asked
# (then the nearest recipe is the answer, as for one process).
awk -v n="$recipes" -v every=$((recipes / processes)) -v sampled="$processes" -v dir="$data" 'BEGIN {
  srand(22);
  taken = 0;
  for (i = 0; i < n; i++) {
    kind = int(rand() * 5);
    vol = 10 + int(rand() * 190); mg = int(rand() * 12); pg = 10 * (1 + int(rand() * 8));
    ratio = pg "/" (100 - pg);
    f1 = int(rand() * 20); f2 = sprintf("%.1f", rand() * 5);
    if (kind <= 1) {
      json = sprintf("{\"volume\": %d, \"strength\": %d, \"ratio\": \"%s\", \"base\": \"20:50/50\", \"flavour\": [%d, \"%s:100/0:1.05\"], \"drops\": 22}", vol, mg, ratio, f1, f2);
      args = sprintf("--volume %d --strength %d --ratio %s --base 20:50/50 --flavour %d --flavour %s:100/0:1.05 --drops 22", vol, mg, ratio, f1, f2);
    } else if (kind == 2) {
      json = sprintf("{\"volume\": %d, \"strength\": %d, \"ratio\": \"%s\", \"booster\": \"10:20:50/50\", \"flavour\": %d, \"diluent\": \"5:alcohol\"}", vol, mg, ratio, f1);
      args = sprintf("--volume %d --strength %d --ratio %s --booster 10:20:50/50 --flavour %d --diluent 5:alcohol", vol, mg, ratio, f1);
    } else if (kind == 3) {
      sf = 10 * (3 + int(rand() * 8));
      json = sprintf("{\"shortfill\": \"%d:%s\", \"bottle\": %d, \"booster\": \"10:20:50/50\", \"strength\": %d}", sf, ratio, sf + 20, mg);
      args = sprintf("--shortfill %d:%s --bottle %d --booster 10:20:50/50 --strength %d", sf, ratio, sf + 20, mg);
    } else {
      want = int(rand() * 12);
      json = sprintf("{\"fix\": \"%d:%d:50/50\", \"strength\": %d, \"ratio\": \"%s\", \"base\": \"18:50/50\"}", vol, mg, want, ratio);
      args = sprintf("--fix %d:%d:50/50 --strength %d --ratio %s --base 18:50/50", vol, mg, want, ratio);
    }
    print json > (dir "/recipes.jsonl");
    if (i % every == 0 && taken < sampled) {
      print args > (dir "/sample.args");
      print i + 1 > (dir "/sample.lines");
      taken++;
    }
  }
}'

now() { date +%s%N; }
echo "bench: kelvaro-mix, $recipes recipes as one --batch against one process each" \
  "($processes processes sampled evenly, scaled to $recipes), $rounds rounds"
printf '%-6s %12s %14s %14s %18s %9s\n' round "batch ms" "µs a recipe" "ms a process" "$recipes processes s" "ratio"
ratios=()
for round in $(seq 1 "$rounds"); do
  t0=$(now)
  status=0
  "$mix" --batch "$data/recipes.jsonl" > "$data/batch.out" || status=$?
  t1=$(now)
  xargs -L 1 "$mix" --json < "$data/sample.args" > "$data/processes.out"
  t2=$(now)

  # The figures count only if both sides gave the same answers, every recipe answered.
  [ "$status" -eq 0 ] || { echo "bench: the batch exited with $status" >&2; exit 1; }
  answered=$(wc -l < "$data/batch.out")
  [ "$answered" -eq "$recipes" ] || { echo "bench: $answered answers for $recipes recipes" >&2; exit 1; }
  awk 'NR == FNR { want[$1] = 1; next } FNR in want' "$data/sample.lines" "$data/batch.out" > "$data/batch.sample"
  cmp -s "$data/batch.sample" "$data/processes.out" ||
    { echo "bench: the processes' answers differ from the batch's" >&2; diff "$data/batch.sample" "$data/processes.out" | head -5 >&2; exit 1; }

  batch_ns=$((t1 - t0))
  process_ns=$(( (t2 - t1) / processes ))
  ratio=$(echo "$process_ns * $recipes / $batch_ns" | bc -l)
  ratios+=("$ratio")
  printf '%-6s %12.1f %14.2f %14.3f %18.2f %8.0fx\n' "$round" "$(echo "$batch_ns / 1000000" | bc -l)" \
    "$(echo "$batch_ns / 1000 / $recipes" | bc -l)" "$(echo "$process_ns / 1000000" | bc -l)" \
    "$(echo "$process_ns * $recipes / 1000000000" | bc -l)" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median: --batch %.0fx faster than one process a recipe (goal: at least 100x); %s of %s answers compared\n' \
  "$median" "$processes" "$recipes"
