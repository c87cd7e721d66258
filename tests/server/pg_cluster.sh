#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the server's tests.
#   pg_cluster.sh start DIR   creates DIR (must not exist), starts a cluster in it on a free
#                             loopback port and prints its URI: postgresql://tilvana@127.0.0.1:PORT/postgres
#   pg_cluster.sh stop DIR    stops it (fast, then immediate) and removes DIR
#   pg_cluster.sh halt DIR    stops it the hard way, as a crash would, keeping its data
#   pg_cluster.sh resume DIR  starts a halted cluster again on its port
#   pg_cluster.sh start-shared ROOT  stops what an earlier run left in ROOT, starts ROOT/shared
#                             and writes its URI to ROOT/shared.uri
#   pg_cluster.sh stop-all ROOT  stops and removes every cluster in ROOT's subdirectories
# PostgreSQL refuses to run as root, so as root the cluster runs as an unprivileged user
# (TILVANA_PG_USER, by default nobody).
set -euo pipefail

BIN=${TILVANA_PG_BIN:-/usr/lib/postgresql/15/bin}
ACTION=${1:?start, stop or restart}
DIR=${2:?the cluster directory}

# Tests need no durability against power loss (a crash of PostgreSQL itself loses no commit with
# fsync off); a benchmark sets its own.
SETTINGS=${TILVANA_PG_SETTINGS:--c fsync=off -c shared_buffers=32MB}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "${TILVANA_PG_USER:-nobody}" -- "$@"
  else
    "$@"
  fi
}

# TILVANA_PG_CPUS (a taskset list such as 11,12) keeps the cluster on those cores, so a benchmark
# can give the database cores of its own.
run_cluster() {
  as_owner ${TILVANA_PG_CPUS:+taskset -c "$TILVANA_PG_CPUS"} "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/log" -w -t 30 \
    -o "-p $1 -k $DIR -c listen_addresses=127.0.0.1 -c max_connections=400 $SETTINGS" \
    start >/dev/null
}

stop_cluster() {
  if [ -f "$1/data/postmaster.pid" ]; then
    as_owner "$BIN/pg_ctl" -D "$1/data" -m fast -w -t 10 stop >/dev/null 2>&1 ||
      as_owner "$BIN/pg_ctl" -D "$1/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$1"
}

case "$ACTION" in
start)
  mkdir -p "$DIR"
  if [ "$(id -u)" -eq 0 ]; then chown "${TILVANA_PG_USER:-nobody}" "$DIR"; fi
  as_owner "$BIN/initdb" -D "$DIR/data" -U tilvana -A trust -E UTF8 --locale=C --no-sync >"$DIR/initdb.log" 2>&1
  # A port nobody listens on now; another program may take it first, so a few are tried.
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if ss -Htln "sport = :$port" 2>/dev/null | grep -q .; then continue; fi
    if run_cluster "$port"; then
      echo "$port" >"$DIR/port"
      echo "postgresql://tilvana@127.0.0.1:$port/postgres"
      exit 0
    fi
  done
  echo "pg_cluster.sh: could not start PostgreSQL; see $DIR/log" >&2
  exit 1
  ;;
halt)
  as_owner "$BIN/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null
  ;;
resume)
  run_cluster "$(cat "$DIR/port")"
  ;;
stop)
  stop_cluster "$DIR"
  ;;
start-shared)
  "$0" stop-all "$DIR"
  mkdir -p "$DIR"
  "$0" start "$DIR/shared" >"$DIR/shared.uri.new"
  mv "$DIR/shared.uri.new" "$DIR/shared.uri"
  ;;
stop-all)
  [ -d "$DIR" ] || exit 0
  for d in "$DIR"/*/; do
    [ -d "$d" ] && stop_cluster "${d%/}"
  done
  rm -rf "$DIR"
  ;;
*)
  echo "pg_cluster.sh: unknown action $ACTION" >&2
  exit 2
  ;;
esac
