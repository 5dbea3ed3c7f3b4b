#!/usr/bin/env bash
# The database servers a test run shares: a PostgreSQL server and, where the
# project's shared folder provides one, a SQL Server-compatible server (TDS and
# T-SQL). Both listen on 127.0.0.1 only, on ports free at the time.
#   test_servers.sh start FILE   start them; FILE receives their ODBC connection strings
#   test_servers.sh stop FILE    stop what FILE names
# A SQL Server-compatible server that exists but does not start fails `start`.
# When AGENT_TEST_SERVERS names another file whose servers run (the test
# command starts one pair for all its suites), `start` starts none: the tests
# use those.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cmd=${1:?usage: test_servers.sh start|stop FILE}
file=${2:?missing FILE}

# Where the SQL Server-compatible server comes from: TDS_PEER, or the shared
# folder beside the checkout.
tds_peer=${TDS_PEER:-$here/../../shared/tds-peer/tds-peer}

free_port() {
  local port
  for _ in $(seq 1 200); do
    # Below Linux's ephemeral range, where a client's socket may hold the port.
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "test_servers: no free port found" >&2
  exit 1
}

value_of() { sed -n "s/^$1=//p" "$file" 2>/dev/null | head -n 1; }

case "$cmd" in
  start)
    [ -f "$file" ] && bash "$0" stop "$file" >/dev/null 2>&1 || true
    given=${AGENT_TEST_SERVERS:-}
    if [ -n "$given" ] && [ "$given" != "$file" ] && [ -f "$given" ]; then
      given_dir=$(sed -n 's/^dir=//p' "$given" | head -n 1)
      if [ -n "$given_dir" ] && [ -d "$given_dir/pg" ]; then
        echo "test_servers: the tests use the servers $given names"
        exit 0
      fi
    fi
    # The servers run as their own user, which must reach this folder.
    dir=$(mktemp -d /tmp/mutfaknotgonder-servers.XXXXXX)
    chmod 755 "$dir"
    {
      echo "dir=$dir"
    } >"$file"

    pg_port=$(free_port)
    bash "$here/pg_cluster.sh" init "$dir/pg" "$pg_port"
    bash "$here/pg_cluster.sh" start "$dir/pg" || {
      echo "test_servers: PostgreSQL did not start; see $dir/pg/server.log" >&2
      exit 1
    }
    echo "postgres=Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=$pg_port;Database=postgres;UID=postgres;" >>"$file"

    if [ ! -x "$tds_peer" ]; then
      echo "sqlserver_skipped=no SQL Server-compatible server at $tds_peer" >>"$file"
      echo "test_servers: the SQL Server-compatible tests are skipped: no server at $tds_peer"
      exit 0
    fi
    # A start that fails is tried afresh on other ports, its log shown: one
    # failed start in many runs should not fail a whole run unexplained.
    for attempt in 1 2 3; do
      tds_port=$(free_port)
      tds_pg_port=$(free_port)
      while [ "$tds_pg_port" = "$tds_port" ]; do tds_pg_port=$(free_port); done
      # Every SQL Server offers TLS, and the agent requires it.
      TDS_PEER_TLS=1 "$tds_peer" start "$dir/tds" "$tds_port" "$tds_pg_port" >/dev/null && break
      echo "test_servers: the SQL Server-compatible server did not start (try $attempt); its log ends:" >&2
      tail -n 15 "$dir/tds/server.log" >&2 2>/dev/null || true
      "$tds_peer" stop "$dir/tds" >/dev/null 2>&1 || true
      rm -rf "$dir/tds"
      if [ "$attempt" = 3 ]; then exit 1; fi
    done
    eval "$("$tds_peer" env "$dir/tds")"
    echo "sqlserver=Driver={FreeTDS};Server=$TDS_PEER_HOST;Port=$TDS_PEER_PORT;UID=$TDS_PEER_USER;PWD=$TDS_PEER_PASSWORD;TDS_Version=7.3;ClientCharset=UTF-8" >>"$file"
    echo "sqlserver_peer=$tds_peer" >>"$file"
    echo "test_servers: PostgreSQL on 127.0.0.1:$pg_port, SQL Server-compatible server on 127.0.0.1:$tds_port"
    ;;
  stop)
    [ -f "$file" ] || exit 0
    dir=$(value_of dir)
    [ -n "$dir" ] || exit 0
    peer=$(value_of sqlserver_peer)
    if [ -n "$peer" ] && [ -d "$dir/tds" ]; then "$peer" stop "$dir/tds" >/dev/null 2>&1 || true; fi
    if [ -d "$dir/pg" ]; then bash "$here/pg_cluster.sh" stop "$dir/pg" >/dev/null 2>&1 || true; fi
    rm -rf "$dir" "$file"
    ;;
  *)
    echo "test_servers: unknown command $cmd" >&2
    exit 2
    ;;
esac
