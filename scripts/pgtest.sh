#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests: a temp folder, a unix socket in it, no TCP, trust
# authentication, no fsync. postgres refuses to run as root, so as root the cluster belongs to an
# unprivileged user (the distribution's `postgres`, else `nobody`).
#
#   scripts/pgtest.sh start STATEFILE   starts one; STATEFILE receives PGHOST, PGPORT, PGUSER and the
#                                       folder as shell assignments (also printed)
#   scripts/pgtest.sh stop STATEFILE    stops it by its pid and removes its folder
#   scripts/pgtest.sh restart STATEFILE restarts it as an office's server restarts (fast shutdown)
#   scripts/pgtest.sh halt STATEFILE    stops it and keeps its folder, for `resume`
#   scripts/pgtest.sh kill STATEFILE    kills its postmaster (SIGKILL, as a crash would), waits for its
#                                       server processes to end, keeps its folder, for `resume`
#   scripts/pgtest.sh resume STATEFILE  starts a halted one again on its port
set -euo pipefail

cmd=${1:-}
state=${2:-${TMPDIR:-/tmp}/km-pgtest.env}

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && bindir=$d
  done
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    # setpriv keeps the environment and the working folder out of the way of the other user
    setpriv --reuid="$owner" --regid="$(id -g "$owner")" --clear-groups -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  # A cluster an interrupted run left behind goes first.
  if [ -f "$state" ]; then "$0" stop "$state" || true; fi
  if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "pgtest: no PostgreSQL server found (install postgresql)" >&2
    exit 1
  fi
  owner=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    if getent passwd postgres > /dev/null; then owner=postgres; else owner=nobody; fi
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/km-pgtest.XXXXXX")
  chmod 0755 "$dir"
  trap 'rm -rf "$dir"' ERR
  mkdir "$dir/data" "$dir/sock" "$dir/log"
  if [ "$(id -u)" -eq 0 ]; then chown "$owner" "$dir/data" "$dir/sock" "$dir/log"; fi
  as_owner "$bindir/initdb" -D "$dir/data" -A trust -U kmtest -E UTF8 --locale=C.UTF-8 --no-sync > "$dir/log/initdb.log" 2>&1 || {
    cat "$dir/log/initdb.log" >&2
    exit 1
  }
  # A port of its own per run, on the socket only: two runs side by side never meet.
  port=$(( 20000 + (RANDOM % 20000) ))
  echo "-c listen_addresses='' -c unix_socket_directories='$dir/sock' -p $port -c fsync=off \
     -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" > "$dir/options"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log/server.log" -w -t 60 start -o "$(cat "$dir/options")" > /dev/null || {
    cat "$dir/log/server.log" >&2
    rm -rf "$dir"
    exit 1
  }
  pid=$(head -1 "$dir/data/postmaster.pid")
  cat > "$state" << EOF
PGHOST=$dir/sock
PGPORT=$port
PGUSER=kmtest
PGDATABASE=postgres
KM_PGTEST_DIR=$dir
KM_PGTEST_PID=$pid
KM_PGTEST_BIN=$bindir
KM_PGTEST_OWNER=$owner
EOF
  cat "$state"
  ;;
stop)
  [ -f "$state" ] || exit 0
  # shellcheck disable=SC1090
  . "$state"
  if [ -n "${KM_PGTEST_PID:-}" ] && kill -0 "$KM_PGTEST_PID" 2> /dev/null; then
    kill -INT "$KM_PGTEST_PID" 2> /dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$KM_PGTEST_PID" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$KM_PGTEST_PID" 2> /dev/null || true
  fi
  case "${KM_PGTEST_DIR:-}" in
  */km-pgtest.*) rm -rf "$KM_PGTEST_DIR" ;;
  esac
  rm -f "$state"
  ;;
kill)
  # shellcheck disable=SC1090
  . "$state"
  # Its own processes only: the postmaster by its pid, then the children it leaves behind, which end
  # by themselves once they see it gone (and must have, before it starts again on the same folder).
  children=$(pgrep -P "$KM_PGTEST_PID" || true)
  kill -KILL "$KM_PGTEST_PID" 2> /dev/null || true
  for p in $KM_PGTEST_PID $children; do
    for _ in $(seq 1 300); do
      kill -0 "$p" 2> /dev/null || break
      sleep 0.1
    done
  done
  ;;
restart | halt | resume)
  # shellcheck disable=SC1090
  . "$state"
  owner=$KM_PGTEST_OWNER
  ctl=("$KM_PGTEST_BIN/pg_ctl" -D "$KM_PGTEST_DIR/data" -l "$KM_PGTEST_DIR/log/server.log" -w -t 60)
  case "$cmd" in
  restart) as_owner "${ctl[@]}" restart -m fast -o "$(cat "$KM_PGTEST_DIR/options")" > /dev/null ;;
  halt) as_owner "${ctl[@]}" stop -m fast > /dev/null ;;
  resume) as_owner "${ctl[@]}" start -o "$(cat "$KM_PGTEST_DIR/options")" > /dev/null ;;
  esac
  # The pid the stop looks for is the running server's.
  if [ "$cmd" != halt ]; then
    pid=$(head -1 "$KM_PGTEST_DIR/data/postmaster.pid")
    sed -i "s/^KM_PGTEST_PID=.*/KM_PGTEST_PID=$pid/" "$state"
  fi
  ;;
*)
  echo "usage: $0 start|stop|restart|halt|kill|resume [STATEFILE]" >&2
  exit 2
  ;;
esac
