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
# signs in the bench member. Needs $service and $data ($service_cpus to pin it); sets $pid, $base,
# $session, $news and $receipts.
start_service() { # data_folder [options...]
  local folder=$1
  shift
  # Pinned to $service_cpus when they are given (taskset runs the program itself: $! is its pid).
  if [ -n "${service_cpus:-}" ]; then
    taskset -c "$service_cpus" "$service" --data "$folder" --listen 127.0.0.1:0 "$@" > "$data/service.log" 2>&1 &
  else
    "$service" --data "$folder" --listen 127.0.0.1:0 "$@" > "$data/service.log" 2>&1 &
  fi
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

# The benchmarks' own databases. Seeding writes what the new database holds into a marker beside
# it; a benchmark runs only on a database whose contents match its marker and the sizes it asks
# for, never on another one: a real data folder given by mistake, a database seeded in part, by
# other sizes, or written to since.
seed_fingerprint_sql="SELECT (SELECT count(*) FROM members),
  (SELECT count(*) FROM members WHERE email LIKE 'bench%@bench.kelvaro.fr'),
  (SELECT count(*) FROM nodes), (SELECT coalesce(max(id), 0) FROM nodes),
  (SELECT coalesce(sum(user_id), 0) FROM nodes)"
# Members, those the seeder named, nodes, their highest id and the sum of their authors, on one
# line (empty when the file is no SQLite database of the service).
fingerprint_sqlite() { # kelvaro.sqlite
  python3 - "$1" "$seed_fingerprint_sql" 2>/dev/null <<'PY' || true
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(" ".join(str(v) for v in db.execute(sys.argv[2]).fetchone()))
PY
}
fingerprint_pg() { # psql arguments... (the password in PGPASSWORD)
  "${KELVARO_PG_BIN:-/usr/lib/postgresql/15/bin}/psql" -X -q -A -t -F ' ' "$@" -c "$seed_fingerprint_sql" 2>/dev/null || true
}
# Stops the benchmark unless the database holds what it was seeded with, at the sizes asked.
check_seeded() { # description marker fingerprint members nodes
  local what=$1 marker=$2 now=$3 members=$4 nodes=$5 held expected
  [ -n "$now" ] || { echo "bench: $what is not a database of the service: refusing to run on it" >&2; exit 1; }
  read -r -a held <<<"$now"
  if [ "${held[0]}" != "$members" ] || [ "${held[1]}" != "$members" ] || [ "${held[2]}" != "$nodes" ]; then
    echo "bench: $what holds ${held[0]} members (${held[1]} named by the seeder) and ${held[2]} nodes, not the" \
      "$members and $nodes this benchmark seeds: refusing to run on it" >&2
    exit 1
  fi
  [ -f "$marker" ] || { echo "bench: $what was not seeded by a benchmark (no $marker): refusing to run on it; remove it to seed anew" >&2; exit 1; }
  expected="members=$members nodes=$nodes fingerprint=$now"
  if [ "$(cat "$marker")" != "$expected" ]; then
    echo "bench: $what is not the database that was seeded there ($marker says '$(cat "$marker")', it holds" \
      "'$now'): refusing to run on it; remove it to seed anew" >&2
    exit 1
  fi
}
# Seeds an SQLite data folder that must not hold a database yet, and marks it.
seed_sqlite() { # folder members nodes
  local folder=$1
  if [ -e "$folder" ] && [ -n "$(ls -A "$folder")" ]; then
    echo "bench: $folder is not empty: refusing to seed there" >&2
    exit 1
  fi
  mkdir -p "$folder"
  "$service" --data "$folder" --bench-seed "$2,$3" >/dev/null
  mark_seeded "$folder/bench-seed" "$(fingerprint_sqlite "$folder/kelvaro.sqlite")" "$2" "$3"
  check_seeded "the database in $folder" "$folder/bench-seed" "$(fingerprint_sqlite "$folder/kelvaro.sqlite")" "$2" "$3"
}
mark_seeded() { # marker fingerprint members nodes
  echo "members=$3 nodes=$4 fingerprint=$2" >"$1.part" && mv "$1.part" "$1"
}

# Signs in `count` members spread over the seeded ones (password `bench`), 16 at a time, and
# writes their sessions, one a line, to the file.
sign_in_members() { # base count seeded file [curl options...]
  local base=$1 count=$2 seeded=$3 file=$4 step got
  shift 4
  step=$((seeded / count))
  [ "$step" -ge 1 ] || step=1
  seq 0 $((count - 1)) | awk -v s="$step" '{ print $1 * s + 1 }' \
    | xargs -P 16 -I{} curl -s --noproxy '*' "$@" -w '\n' -X POST -d "username=bench{}%40bench.kelvaro.fr&password=bench" \
      "$base/services/login.xml" | grep -o '<session>[0-9a-f]*</session>' | sed 's/<[^>]*>//g' >"$file" || true
  got=$(sort -u "$file" | wc -l)
  [ "$got" = "$count" ] || { echo "bench: $got of $count members signed in at $base" >&2; exit 1; }
}

# User and system ticks of these processes, every thread included.
cpu_ticks() { # pids...
  local t=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    t=$((t + $(sed 's/.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$t"
}
