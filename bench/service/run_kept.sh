#!/usr/bin/env bash
# The kept path against a plain web server: the same feed page's bytes sent again and again, by
# kelvaro-service on one lane (the member's kept answer) and by nginx with one worker (the page
# as a static file), each under the same wrk load, in alternating rounds. Prints each server's
# pages per second of its own processor time and their ratio (the service against nginx).
# Usage: run_kept.sh [path/to/kelvaro-service]   (MEMBERS, NODES, DURATION, ROUNDS to vary)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
service=${1:-$here/../../build/service/kelvaro-service}
members=${MEMBERS:-2000}
nodes=${NODES:-40000}
duration=${DURATION:-8}
rounds=${ROUNDS:-3}
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$service" ] || { echo "bench: $service is not built" >&2; exit 1; }

make_run_folder
echo "bench: seeding $members members and $nodes nodes"
seed_sqlite "$data/db" "$members" "$nodes"
hz=$(getconf CLK_TCK)

start_service "$data/db" --threads 1
export KELVARO_SESSION=$session KELVARO_NEWS=$news KELVARO_RECEIPTS=$receipts KELVARO_BENCH_DIR=$here
body="row=20&id=-1&user_id=-1&title=&parent_id=-1&receiver_id=-1&scope=%5B0%2C1%5D&context_id=%5B$news%2C$receipts%5D"
mkdir -p "$data/www"
# nginx's worker drops to an unprivileged user when started as root: let it read the page.
chmod 755 "$data" "$data/www"
curl -s --noproxy '*' -X POST -d "$body" "$base/services/nodes.xml?ac=1&session=$session" > "$data/www/page.xml"
chmod 644 "$data/www/page.xml"
grep -q '<status>0</status>' "$data/www/page.xml" || { echo "bench: the feed page failed" >&2; exit 1; }
service_base=$base
service_pid=$pid

nginx_port=$((20000 + RANDOM % 20000))
cat > "$data/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $data/nginx.pid;
error_log $data/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  client_body_temp_path $data/nginx-body;
  server {
    listen 127.0.0.1:$nginx_port;
    root $data/www;
    location / { default_type text/xml; }
  }
}
CONF
"$nginx_bin" -c "$data/nginx.conf" -p "$data" 2>/dev/null &
background=$!
for _ in $(seq 1 50); do
  curl -sf -o /dev/null --noproxy '*' "http://127.0.0.1:$nginx_port/page.xml" && break
  sleep 0.1
done
nginx_worker=$(pgrep -P "$background" | head -1)
[ -n "$nginx_worker" ] || { echo "bench: nginx did not start" >&2; cat "$data/nginx-error.log" >&2; exit 1; }
cmp -s <(curl -s --noproxy '*' "http://127.0.0.1:$nginx_port/page.xml") "$data/www/page.xml" \
  || { echo "bench: nginx does not send the page's bytes" >&2; exit 1; }

cat > "$data/get.lua" <<'LUA'
wrk.method = "GET"
LUA

measure() { # name url script process -> "rps pages_per_cpu_second"
  local before after out rps
  before=$(cpu_ticks "$4")
  out=$(wrk -t2 -c64 -d"${duration}s" -s "$3" "$2")
  after=$(cpu_ticks "$4")
  rps=$(echo "$out" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
  local requests
  requests=$(echo "$out" | sed -n 's/^ *\([0-9]*\) requests in.*/\1/p')
  echo "$rps $(echo "scale=1; $requests * $hz / ($after - $before)" | bc)"
}

echo "bench: page of $(wc -c < "$data/www/page.xml") bytes; $rounds alternating rounds of ${duration} s, 64 connections"
printf '%-6s %14s %16s %14s %16s %10s\n' round "service req/s" "service /cpu-s" "nginx req/s" "nginx /cpu-s" ratio
for round in $(seq 1 "$rounds"); do
  read -r s_rps s_cpu < <(measure service "$service_base/services/nodes.xml?ac=1&session=$session" "$here/feed.lua" "$service_pid")
  read -r n_rps n_cpu < <(measure nginx "http://127.0.0.1:$nginx_port/page.xml" "$data/get.lua" "$nginx_worker")
  printf '%-6s %14s %16s %14s %16s %10s\n' "$round" "$s_rps" "$s_cpu" "$n_rps" "$n_cpu" "$(echo "scale=2; $s_cpu / $n_cpu" | bc)"
done
echo "bench: ratio = the service's kept pages per second of its processor time against nginx's (one lane, one worker)"
