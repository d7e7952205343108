#!/usr/bin/env bash
# The feed page under contention: its p99 at 16 connections with nothing beside it (the quiet
# baseline), then while (a) a login flood and (b) uploads of the largest pictures run beside
# it, all in one run against one service. Goal: each p99 within 2x of the quiet one.
# Usage: run_contention.sh [path/to/kelvaro-service]
#   (MEMBERS, NODES, DURATION, THREADS, FLOOD_CONNECTIONS, UPLOAD_CONNECTIONS to vary)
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
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder

echo "bench: seeding $members members and $nodes nodes"
"$service" --data "$data/db" --bench-seed "$members,$nodes" >/dev/null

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

export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_BENCH_DIR=$here
export KELVARO_MEMBERS=$members KELVARO_UPLOAD_BODY=$data/upload.body

feed() { # name
  echo "bench: feed $1, 16 connections, $duration s"
  wrk -t"$threads" -c16 -d"${duration}s" --latency -s "$here/feed.lua" "$base" > "$data/feed-$1.txt"
  grep -E 'RESULT' "$data/feed-$1.txt" || true
}
beside() { # name connections script: runs beside the next feed, a little longer than it
  wrk -t"$threads" -c"$2" -d"$((duration + 3))s" --timeout 30s --latency -s "$3" "$base" > "$data/beside-$1.txt" &
  background=$!
  sleep 2
}
settle() {
  wait "$background" || true
  background=""
  grep -E 'RESULT' "$data/beside-$1.txt" | sed "s/^/bench: beside $1: /" || true
}

feed quiet
beside flood "$flood_connections" "$here/login_flood.lua"
feed flood
settle flood
beside upload "$upload_connections" "$here/upload.lua"
feed upload
settle upload

result() { sed -n "s/.*RESULT.* $2=\([0-9.]*\).*/\1/p" "$1"; }
quiet=$(result "$data/feed-quiet.txt" p99_ms)
echo
echo "bench: summary (feed page, 16 connections, p99)"
printf '  quiet (baseline)    : p99 %7.2f ms  %7.0f req/s  failed %s\n' "$quiet" \
  "$(result "$data/feed-quiet.txt" rps)" "$(result "$data/feed-quiet.txt" failed)"
goal="met"
for name in flood upload; do
  p99=$(result "$data/feed-$name.txt" p99_ms)
  ratio=$(echo "$p99 / $quiet" | bc -l)
  printf '  beside the %-8s: p99 %7.2f ms  %7.0f req/s  failed %s  (%.2f x quiet; beside it: %s req/s, failed %s)\n' \
    "$name" "$p99" "$(result "$data/feed-$name.txt" rps)" "$(result "$data/feed-$name.txt" failed)" "$ratio" \
    "$(result "$data/beside-$name.txt" rps)" "$(result "$data/beside-$name.txt" failed)"
  if [ "$(echo "$ratio > 2" | bc)" = 1 ] || [ "$(result "$data/feed-$name.txt" failed)" != 0 ]; then goal="NOT met"; fi
done
echo "  goal (p99 within 2x of quiet, no failed feed answer): $goal"
