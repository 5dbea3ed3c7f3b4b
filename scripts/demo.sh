#!/usr/bin/env bash
# Sets up the machine, builds the agent and runs it on a small demo POS
# database, printing the calls before and after its first cycle; it then
# runs until Ctrl-C.
#   scripts/demo.sh               on SQLite, through the same ODBC code as production
#   scripts/demo.sh --sqlserver [--port PORT]
#                                 on a SQL Server-compatible server of its own, reached
#                                 through FreeTDS from a POS connection string; the
#                                 server listens on PORT (and PORT+1), free ones by default
set -euo pipefail
cd "$(dirname "$0")/.."

engine=sqlite
port=
while [ $# -gt 0 ]; do
  case "$1" in
    --sqlserver) engine=sqlserver ;;
    --port)
      port=${2:-}
      shift
      ;;
    --port=*) port=${1#--port=} ;;
    *)
      echo "usage: scripts/demo.sh [--sqlserver [--port PORT]]" >&2
      exit 2
      ;;
  esac
  shift
done
case "$port" in
  '' | [1-9] | [1-9][0-9] | [1-9][0-9][0-9] | [1-9][0-9][0-9][0-9] | [1-9][0-9][0-9][0-9][0-9]) ;;
  *)
    echo "demo: --port takes a port number" >&2
    exit 2
    ;;
esac

# Only what the demo needs: no test tools, no Windows build, no PostgreSQL.
bash scripts/setup.sh "$([ "$engine" = sqlite ] && echo demo || echo demo-sqlserver)"
# DEMO_AGENT names a program built already (the test command's) instead.
agent_program=${DEMO_AGENT:-$PWD/build-demo/mutfaknotgonder}
if [ -z "${DEMO_AGENT:-}" ]; then
  cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_BUILD_TESTS=OFF >/dev/null
  cmake --build build-demo -j"$(nproc)" --target mutfaknotgonder
fi

run="$PWD/demo/run"
rm -rf "$run"
mkdir -p "$run"

settings() {
  cat >"$run/KeloSettings.txt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<KeloSettings>
  <Database>
    <ConnectionString>$1</ConnectionString>
  </Database>
</KeloSettings>
XML
}

if [ "$engine" = sqlite ]; then
  cat demo/schema_sqlite.sql demo/pos.sql | sqlite3 "$run/pos.db"
  settings "Driver=SQLite3;Database=$run/pos.db;Timeout=5000;"
  query() { sqlite3 -header -column "$run/pos.db" "$1"; }
  columns="Id, Name, State, StateLog, CustomData"
  add_call="sqlite3 $run/pos.db \"INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', '{\\\"Source\\\":\\\"Zorvik\\\",\\\"V\\\":\\\"05449876543\\\"}', datetime('now','localtime'))\""
  stop_server() { :; }
else
  tds_peer=${TDS_PEER:-$PWD/../shared/tds-peer/tds-peer}
  [ -x "$tds_peer" ] || { echo "demo: no SQL Server-compatible server at $tds_peer" >&2; exit 1; }
  # The server runs as its own user, which must reach its folder.
  server=$(mktemp -d /tmp/mutfaknotgonder-demo.XXXXXX)
  chmod 755 "$server"
  [ -n "$port" ] ||
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # Every SQL Server offers TLS, and the agent requires it.
  TDS_PEER_TLS=1 "$tds_peer" start "$server/tds" "$port" "$((port + 1))"
  stop_server() { "$tds_peer" stop "$server/tds" >/dev/null 2>&1 || true; rm -rf "$server"; }
  odbc="Driver={FreeTDS};Server=127.0.0.1;Port=$port;Database=pos;UID=tds_admin;PWD=Tds_Admin_2026;TDS_Version=7.3;ClientCharset=UTF-8"
  cat demo/schema_sqlserver.sql demo/pos_sqlserver.sql | isql -b -k "$odbc" >/dev/null
  # The POS's own form: an OLE DB connection string with host,port.
  settings "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=tds_admin;Password=Tds_Admin_2026;Initial Catalog=pos;Data Source=127.0.0.1,$port"
  query() { echo "$1" | isql -b -k "$odbc" | grep -v '^SQLRowCount'; }
  columns="Id, CAST(Name AS nvarchar(16)) AS Name, CAST(State AS nvarchar(12)) AS State,"
  columns+=" CAST(StateLog AS nvarchar(8)) AS StateLog, CAST(CustomData AS nvarchar(50)) AS CustomData"
  add_call="echo \"INSERT INTO Tasks (Name, CustomData, StartDate) VALUES (N'', N'{\\\"Source\\\":\\\"Zorvik\\\",\\\"V\\\":\\\"05449876543\\\"}', GETDATE())\" | isql -b -k '$odbc'"
fi

show() {
  echo
  echo "== Tasks ($1) =="
  query "SELECT $columns FROM Tasks ORDER BY Id"
  echo
}

echo
echo "== mutfaknotgonder --check: is this database ready? (it reads only) =="
"$agent_program" --check --settings "$run/KeloSettings.txt" || true
show "before the agent's first cycle"
cat <<TEXT
The agent runs now and completes new calls every ten seconds (Ctrl-C stops it).
Add a call from another terminal while it runs, for example:
  $add_call

TEXT
# What the agent says goes to the terminal and to a file, which tells when
# its first cycle has ended.
said="$run/agent.log"
: >"$said"
"$agent_program" --verbose --settings "$run/KeloSettings.txt" 2> >(tee -a "$said" >&2) &
agent=$!
trap stop_server EXIT
trap 'kill -TERM $agent 2>/dev/null; wait $agent; exit 0' INT TERM
# The first tick comes ten seconds after the start; a slow login may delay it.
for _ in $(seq 1 120); do
  grep -q 'cycle 1: ' "$said" && break
  kill -0 "$agent" 2>/dev/null || break
  sleep 0.5
done
if grep -q 'cycle 1: ' "$said"; then
  show "after the first cycle"
else
  echo "demo: the agent's first cycle has not ended within a minute; see its lines above" >&2
fi
wait $agent
