#!/usr/bin/env bash
# The feed page under contention: its p99 at 16 connections with nothing beside it (the quiet
# baseline), then beside each of these, one after the other, all in one run against one service:
#   flood     a login flood (wrong passwords from random forwarded addresses, each hashed)
#   upload    uploads of the largest pictures (addnodemeta, 4 pictures of 4096 x 4096 each)
#   register  a registration flood: 8 forwarded addresses x 16 connections of new accounts
#   idle      512 idle connections, 64 from each of 127.0.0.2 ... 127.0.0.9, no byte sent
#   pipeline  one connection that sends 40 pipelined GETs of a 6.9 MB picture and reads nothing
#   fields    8 clients at once posting 16 MiB urlencoded bodies of 1.7 M fields, no session
# and the service's resident memory (VmRSS of its own process, sampled every 0.1 s; its worker
# processes are shown apart) during each, against its peak during the quiet feed. Rows run in
# the order given; what the allocator keeps after a row shows as the next row's starting figure.
# Goals: each p99 within 2x of the quiet one with no failed feed answer, each memory peak
# within 1.5x of the quiet one. The script reports the figures; it fails only when it could not
# measure (the service did not start or died, a tool is missing, a client gave no figure).
# Usage: run_contention.sh [path/to/kelvaro-service]
#   (MEMBERS, NODES, DURATION, THREADS, FLOOD_CONNECTIONS, UPLOAD_CONNECTIONS, REGISTER_ADDRESSES,
#    REGISTER_CONNECTIONS (per address), IDLE_ADDRESSES, IDLE_CONNECTIONS (per address),
#    PIPELINE_REQUESTS, FIELD_BODIES to vary; ROWS="flood upload register idle pipeline fields"
#    to run some rows only)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
service=${1:-$here/../../build/service/kelvaro-service}
members=${MEMBERS:-10000}
nodes=${NODES:-200000}
duration=${DURATION:-15}
threads=${THREADS:-2}
flood_connections=${FLOOD_CONNECTIONS:-16}
# 13 requests of 4 pictures: about 50 pictures being decoded or waiting at any time.
upload_connections=${UPLOAD_CONNECTIONS:-13}
register_addresses=${REGISTER_ADDRESSES:-8}
register_connections=${REGISTER_CONNECTIONS:-16}
idle_addresses=${IDLE_ADDRESSES:-8}
idle_connections=${IDLE_CONNECTIONS:-64}
pipeline_requests=${PIPELINE_REQUESTS:-40}
field_bodies=${FIELD_BODIES:-8}
rows=${ROWS:-"flood upload register idle pipeline fields"}
for row in $rows; do
  case $row in flood|upload|register|idle|pipeline|fields) ;;
    *) echo "bench: unknown row '$row' (flood upload register idle pipeline fields)" >&2; exit 2 ;;
  esac
done
[ "$idle_addresses" -ge 1 ] && [ "$idle_addresses" -le 253 ] 2>/dev/null \
  || { echo "bench: IDLE_ADDRESSES must be from 1 to 253 (127.0.0.2 onwards)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder

echo "bench: seeding $members members and $nodes nodes"
seed_sqlite "$data/db" "$members" "$nodes"

# The loopback is the balancer here, so that the flood's X-Forwarded-For spreads its guesses
# over many client addresses and the throttle lets nearly all of them be hashed.
start_service "$data/db" --trusted-proxy 127.0.0.1
added=$(curl -s --noproxy '*' -X POST -d "context_id=$receipts&title=Album&content=&scope=1&id=-1&parent_id=-1&receiver_id=-1" \
  "$base/services/addnode.xml?session=$session")
node=$(echo "$added" | sed -n 's/.*<Node><id>\([0-9]*\)<\/id>.*/\1/p')
[ -n "$node" ] || { echo "bench: addnode failed: $added" >&2; exit 1; }
# Newer posts push the album off the feed's first page, so that the metas the uploads add to it
# do not make the very page being measured heavier.
for i in $(seq 1 25); do
  curl -s --noproxy '*' -X POST -d "context_id=$receipts&title=Recette+$i&content=&scope=1&id=-1&parent_id=-1&receiver_id=-1" \
    "$base/services/addnode.xml?session=$session" | grep -q '<status>0</status>' || { echo "bench: addnode failed" >&2; exit 1; }
done

# The upload body: 4 PNGs of 4096 x 4096 (the largest accepted), striped so that decoding one
# costs its 16 million pixels while it travels in about 100 KB.
python3 - "$node" > "$data/upload.body" <<'PY'
import base64, struct, sys, urllib.parse, zlib
w = h = 4096
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = bytearray()
for y in range(h):
    shade = (y * 7) % 255 if (y // 32) % 2 == 0 else 255
    rows += b"\x00" + bytes((shade, 90, 160)) * w
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
picture = urllib.parse.quote(base64.b64encode(png).decode(), safe="")
node = sys.argv[1]
fields = ["count=4"]
for i in range(4):
    fields += ["Nodemeta%d[Node_id]=%s" % (i, node), "Nodemeta%d[meta_name]=PHOTO" % i,
               "Nodemeta%d[meta_value]=" % i, "Nodemeta%d[base64]=%s" % (i, picture)]
sys.stdout.write("&".join(fields))
PY
check=$(curl -s --noproxy '*' -X POST --data-binary "@$data/upload.body" "$base/services/addnodemeta.xml?session=$session")
echo "$check" | grep -q '<status>0</status>' || { echo "bench: the upload is refused: $(echo "$check" | head -c 300)" >&2; exit 1; }
echo "bench: one upload is $(wc -c < "$data/upload.body") bytes (4 pictures of 4096 x 4096)"

# The picture the pipelining client asks for: 1920 x 1200 of noise, stored as a PNG of 6.9 MB
# (noise does not compress), sent once, before the quiet feed.
python3 - "$node" > "$data/photo.body" <<'PY'
import base64, os, struct, sys, urllib.parse, zlib
w, h = 1920, 1200
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + os.urandom(w * 3) for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b"")
picture = urllib.parse.quote(base64.b64encode(png).decode(), safe="")
sys.stdout.write("count=1&Nodemeta0[Node_id]=%s&Nodemeta0[meta_name]=PHOTO&Nodemeta0[meta_value]=&Nodemeta0[base64]=%s"
                 % (sys.argv[1], picture))
PY
stored=$(curl -s --noproxy '*' -X POST --data-binary "@$data/photo.body" "$base/services/addnodemeta.xml?session=$session")
photo=$(echo "$stored" | sed -n 's/.*<meta_file>\([0-9a-f]*\.png\)<\/meta_file>.*/\1/p')
[ -n "$photo" ] || { echo "bench: the photo is refused: $(echo "$stored" | head -c 300)" >&2; exit 1; }
rm -f "$data/photo.body"
photo_bytes=$(curl -s --noproxy '*' -o /dev/null -w '%{http_code} %{size_download}' "$base/img/dms/$photo")
[ "${photo_bytes%% *}" = 200 ] || { echo "bench: /img/dms/$photo answers ${photo_bytes%% *}" >&2; exit 1; }
photo_bytes=${photo_bytes#* }
echo "bench: the largest picture, /img/dms/$photo, is $photo_bytes bytes"

export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_BENCH_DIR=$here
export KELVARO_MEMBERS=$members KELVARO_UPLOAD_BODY=$data/upload.body KELVARO_RUN=$$
port=${base##*:}

# The service's resident memory in kB, then the sum of its workers', every 0.1 s while
# $data/sampling exists (read with builtins: a process started for each read would weigh on
# what is measured).
sample_memory() { # file
  local key value rss workers kids kid list
  while [ -e "$data/sampling" ]; do
    rss=0
    while read -r key value _; do
      if [ "$key" = VmRSS: ]; then rss=$value; break; fi
    done 2>/dev/null < "/proc/$pid/status" || true
    workers=0
    for list in /proc/"$pid"/task/*/children; do
      kids=()
      read -r -a kids 2>/dev/null < "$list" || true
      for kid in "${kids[@]}"; do
        while read -r key value _; do
          if [ "$key" = VmRSS: ]; then workers=$((workers + value)); break; fi
        done 2>/dev/null < "/proc/$kid/status" || true
      done
    done
    echo "$rss $workers"
    sleep 0.1
  done > "$1"
}
sampler=""
load=""
start_sampling() { # name
  touch "$data/sampling"
  sample_memory "$data/memory-$1.txt" &
  sampler=$!
  background="$sampler"
}
stop_sampling() {
  rm -f "$data/sampling"
  wait "$sampler" || true
  sampler=""
  background=""
}
alive() { # name: the rows after a dead service could not be measured
  kill -0 "$pid" 2>/dev/null && return 0
  echo "bench: the service died during '$1'; its last words:" >&2
  tail -20 "$data/service.log" >&2
  pid=""
  exit 1
}

feed() { # name
  echo "bench: feed $1, 16 connections, $duration s"
  # 10 s rather than wrk's 2 s: a feed page kept waiting by the load beside it is timed, not dropped.
  # In the background, so that the clean-up on a signal ends it too.
  wrk -t"$threads" -c16 -d"${duration}s" --timeout 10s --latency -s "$here/feed.lua" "$base" > "$data/feed-$1.txt" &
  local feeding=$!
  background="$background $feeding"
  wait "$feeding" || true
  background=${background% "$feeding"}
  grep -E 'RESULT' "$data/feed-$1.txt" || { echo "bench: the feed gave no figures: $(cat "$data/feed-$1.txt")" >&2; exit 1; }
}
beside_wrk() { # name threads connections script: runs beside the next feed, a little longer than it
  wrk -t"$2" -c"$3" -d"$((duration + 3))s" --timeout 30s --latency -s "$4" "$base" > "$data/beside-$1.txt" &
  load=$!
  background="$sampler $load"
}
beside_client() { # name client arguments...: attacks.py, for as long
  local name=$1 client=$2
  shift 2
  python3 "$here/attacks.py" "$client" 127.0.0.1 "$port" "$((duration + 3))" "$@" > "$data/beside-$name.txt" 2>&1 &
  load=$!
  background="$sampler $load"
}
settle() { # name
  wait "$load" || true
  load=""
  stop_sampling
  grep -E 'RESULT' "$data/beside-$1.txt" | sed "s/^/bench: beside $1: /" \
    || { echo "bench: what ran beside '$1' gave no figures: $(tail -5 "$data/beside-$1.txt")" >&2; exit 1; }
  alive "$1"
}

start_sampling quiet
feed quiet
stop_sampling
alive quiet
for row in $rows; do
  start_sampling "$row"
  case $row in
    flood) beside_wrk flood "$threads" "$flood_connections" "$here/login_flood.lua" ;;
    upload) beside_wrk upload "$threads" "$upload_connections" "$here/upload.lua" ;;
    # One wrk thread per address: its connections are that address's.
    register) beside_wrk register "$register_addresses" "$((register_addresses * register_connections))" "$here/register_flood.lua" ;;
    idle) beside_client idle idle "$idle_addresses" "$idle_connections" ;;
    pipeline) beside_client pipeline pipeline "/img/dms/$photo" "$pipeline_requests" ;;
    fields) beside_client fields fields /services/login.xml "$field_bodies" ;;
  esac
  sleep 2
  feed "$row"
  settle "$row"
done
hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")

result() { sed -n "s/.*RESULT.* $2=\([0-9.]*\).*/\1/p" "$1"; }
peak() { awk -v c="$2" 'BEGIN { m = 0 } $c > m { m = $c } END { print m }' "$1"; } # file column
first() { awk -v c="$2" 'NR == 1 { print $c }' "$1"; } # file column
mb() { echo "scale=1; $1 / 1024" | bc; }
label() {
  case $1 in
    quiet) echo "quiet (baseline)" ;;
    flood) echo "login flood, $flood_connections conn." ;;
    upload) echo "uploads, $upload_connections conn." ;;
    register) echo "registrations, ${register_addresses}x$register_connections" ;;
    idle) echo "idle conn., ${idle_addresses}x$idle_connections" ;;
    pipeline) echo "pipelining, ${pipeline_requests} unread" ;;
    fields) echo "$field_bodies bodies of 1.7 M fields" ;;
  esac
}

quiet=$(result "$data/feed-quiet.txt" p99_ms)
quiet_memory=$(peak "$data/memory-quiet.txt" 1)
if [ "$(result "$data/feed-quiet.txt" requests)" = 0 ] || [ "$(echo "$quiet <= 0" | bc)" = 1 ] || [ "$quiet_memory" = 0 ]; then
  echo "bench: the quiet feed gave no baseline (p99 $quiet ms, memory $quiet_memory kB)" >&2
  exit 1
fi
echo
echo "bench: summary. Feed page at 16 connections: p99 against quiet (goal <= 2x, no failed or"
echo "  dropped feed answer). Service: peak of its resident memory sampled every 0.1 s, against"
echo "  quiet (goal <= 1.5x); 'from' is its first sample in the row, 'workers' its worker processes."
printf '  %-28s %9s %6s %7s %6s | %8s %8s %6s %8s | %-4s %-4s\n' \
  row "p99 ms" "x" "req/s" "bad" "from MB" "peak MB" "x" "workers" p99 mem
missed=0
for row in quiet $rows; do
  feed_out=$data/feed-$row.txt memory=$data/memory-$row.txt
  p99=$(result "$feed_out" p99_ms)
  requests=$(result "$feed_out" requests)
  bad=$(( $(result "$feed_out" failed) + $(result "$feed_out" socket_errors) ))
  ratio=$(echo "$p99 / $quiet" | bc -l)
  memory_peak=$(peak "$memory" 1)
  memory_ratio=$(echo "$memory_peak / $quiet_memory" | bc -l)
  p99_verdict=pass memory_verdict=pass
  if [ "$requests" = 0 ] || [ "$bad" != 0 ] || [ "$(echo "$ratio > 2" | bc)" = 1 ]; then p99_verdict=FAIL; fi
  if [ "$(echo "$memory_ratio > 1.5" | bc)" = 1 ]; then memory_verdict=FAIL; fi
  if [ "$row" = quiet ]; then p99_verdict=- memory_verdict=-; fi
  if [ "$p99_verdict" = FAIL ] || [ "$memory_verdict" = FAIL ]; then missed=$((missed + 1)); fi
  if [ "$requests" = 0 ]; then p99="none" ratio_text="-"; else p99=$(printf '%.2f' "$p99") ratio_text=$(printf '%.2f' "$ratio"); fi
  printf '  %-28s %9s %6s %7.0f %6s | %8s %8s %6.2f %8s | %-4s %-4s\n' \
    "$(label "$row")" "$p99" "$ratio_text" "$(result "$feed_out" rps)" "$bad" \
    "$(mb "$(first "$memory" 1)")" "$(mb "$memory_peak")" "$memory_ratio" "$(mb "$(peak "$memory" 2)")" \
    "$p99_verdict" "$memory_verdict"
done
echo "  the service's VmHWM over the whole run: $(mb "$hwm") MB"
if [ "$missed" = 0 ]; then
  echo "  goals: met in every row"
else
  echo "  goals: NOT met in $missed row(s) of $(wc -w <<< "$rows")"
fi
