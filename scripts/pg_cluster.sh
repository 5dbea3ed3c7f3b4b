#!/usr/bin/env bash
# A throw-away PostgreSQL server for tests, listening on 127.0.0.1 only.
#   pg_cluster.sh init DIR PORT   create a cluster in DIR (trust logins, user postgres)
#   pg_cluster.sh start DIR       start it and wait until it accepts connections
#   pg_cluster.sh stop DIR        stop it fast
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "pg_cluster: PostgreSQL server is not installed (run scripts/setup.sh)" >&2; exit 1; }

# The server refuses to run as root; run it as the package's own user.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

cmd=${1:?usage: pg_cluster.sh init|start|stop DIR [PORT]}
dir=${2:?missing DIR}
case "$cmd" in
  init)
    port=${3:?missing PORT}
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
    {
      echo "listen_addresses = '127.0.0.1'"
      echo "port = $port"
      echo "unix_socket_directories = '$dir'"
      echo "fsync = off"
    } >>"$dir/data/postgresql.conf"
    ;;
  start)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
    ;;
  stop)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
  *)
    echo "pg_cluster: unknown command $cmd" >&2
    exit 2
    ;;
esac
