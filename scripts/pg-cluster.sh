#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests, benchmarks and the local deployment.
#
#   pg-cluster.sh start DIR PORT [--password] [--durable]
#   pg-cluster.sh stop DIR
#
# start: creates a cluster in DIR/data with Debian's PostgreSQL 15 (initdb, pg_ctl), listening on 127.0.0.1:PORT
# only (its socket in DIR), waits until it accepts connections (pg_isready), creates a role `kelvaro` (allowed to
# create databases) and a database `kelvaro` that the role owns (so that it may create trusted extensions such as
# pg_trgm), and prints the connection URL postgresql://kelvaro@127.0.0.1:PORT/kelvaro as the last line of stdout.
# Loopback connections are trusted, unless --password is given: then the role's password is read from
# KELVARO_DB_PASSWORD (never from the command line) and loopback connections must give it (scram-sha-256).
# The cluster does not sync to disk (it is thrown away) unless --durable is given.
# initdb refuses to run as root: under root the cluster runs as the `postgres` system user, who is given DIR.
#
# stop: stops the cluster in DIR (fast shutdown); the folder itself is left to the caller.
set -euo pipefail

pgbin=${KELVARO_PG_BIN:-/usr/lib/postgresql/15/bin}

usage() {
  echo "usage: $0 start DIR PORT [--password] [--durable] | $0 stop DIR" >&2
  exit 2
}

fail() {
  echo "pg-cluster: $*" >&2
  exit 1
}

# Runs a command as the cluster's owner: the postgres system user under root, the caller otherwise.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u postgres -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

[ $# -ge 2 ] || usage
cmd=$1
[ -x "$pgbin/initdb" ] || fail "PostgreSQL 15 is missing in $pgbin (scripts/setup.sh installs it)"

case "$cmd" in
start)
  [ $# -ge 3 ] || usage
  dirarg=$2
  port=$3
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || fail "bad port: $port"
  password=0
  durable=0
  shift 3
  for opt in "$@"; do
    case "$opt" in
    --password) password=1 ;;
    --durable) durable=1 ;;
    *) usage ;;
    esac
  done
  if [ "$password" -eq 1 ] && [ -z "${KELVARO_DB_PASSWORD:-}" ]; then
    fail "--password needs the password in KELVARO_DB_PASSWORD"
  fi

  mkdir -p "$dirarg"
  dir=$(cd "$dirarg" && pwd)
  [ ! -e "$dir/data" ] || fail "$dir/data already exists"
  if [ "$(id -u)" -eq 0 ]; then
    getent passwd postgres >/dev/null || fail "the postgres system user is missing (Debian's postgresql package creates it)"
    chown postgres: "$dir"
    chmod 700 "$dir"
    runuser -u postgres -- test -x "$dir" || fail "the postgres user cannot reach $dir (a parent folder is closed to it)"
  fi

  as_owner "$pgbin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; fail "initdb failed"; }

  {
    echo "listen_addresses = '127.0.0.1'"
    echo "port = $port"
    echo "unix_socket_directories = '$dir'"
    echo "max_connections = 400"
    echo "log_min_messages = warning"
    if [ "$durable" -eq 0 ]; then
      echo "fsync = off"
      echo "synchronous_commit = off"
      echo "full_page_writes = off"
    fi
  } | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null

  if [ "$password" -eq 1 ]; then
    # The superuser keeps its socket (trust, owner only: the folder is 700); TCP needs the password.
    printf '%s\n' "local all all trust" "host all all 127.0.0.1/32 scram-sha-256" \
      | as_owner tee "$dir/data/pg_hba.conf" >/dev/null
  else
    printf '%s\n' "local all all trust" "host all all 127.0.0.1/32 trust" \
      | as_owner tee "$dir/data/pg_hba.conf" >/dev/null
  fi

  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { tail -n 20 "$dir/server.log" >&2 || true; fail "the server did not start on port $port"; }

  for _ in $(seq 1 120); do
    if "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port"; then break; fi
    sleep 0.25
  done
  "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port" || fail "the server does not accept connections on port $port"

  # The password, if any, goes from the environment to psql's \getenv: it is never on a command line.
  {
    if [ "$password" -eq 1 ]; then
      echo '\getenv pw KELVARO_DB_PASSWORD'
      echo "CREATE ROLE kelvaro LOGIN CREATEDB PASSWORD :'pw';"
    else
      echo "CREATE ROLE kelvaro LOGIN CREATEDB;"
    fi
    echo "CREATE DATABASE kelvaro OWNER kelvaro;"
  } | as_owner "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres >/dev/null \
    || fail "could not create the kelvaro role and database"

  echo "postgresql://kelvaro@127.0.0.1:$port/kelvaro"
  ;;
stop)
  dir=$(cd "$2" 2>/dev/null && pwd) || fail "no such folder: $2"
  [ -f "$dir/data/PG_VERSION" ] || fail "no cluster in $dir"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$pgbin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || fail "the server in $dir did not stop"
  fi
  ;;
*)
  usage
  ;;
esac
