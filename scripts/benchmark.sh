#!/usr/bin/env bash
# Measures what the agent's cycles cost against the literal way, on SQLite, on
# a PostgreSQL server of its own and on a SQL Server-compatible server of its
# own (when the shared folder provides one), a steady tick as the calls in Tasks
# grow over the years (the agent program running about 40 s per point), what an
# index for Name = '' saves a tick there, and the agent at rest. Prints tables.
#   scripts/benchmark.sh [--largest N] [--history-largest M]
#   --largest: leave out sizes (and the literal way) above N customers x calls;
#   --history-largest: leave out history points above M calls in Tasks
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target cycle_benchmark rest_benchmark index_benchmark >/dev/null

echo "== cycles, SQLite =="
build-bench/cycle_benchmark "$@"

dir=$(mktemp -d)
chmod 755 "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bash scripts/pg_cluster.sh init "$dir/pg" "$port"
bash scripts/pg_cluster.sh start "$dir/pg"
trap 'bash scripts/pg_cluster.sh stop "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
echo
echo "== cycles, PostgreSQL on 127.0.0.1 =="
build-bench/cycle_benchmark --postgres \
  "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=$port;Database=postgres;UID=postgres;" "$@"

tds_peer=${TDS_PEER:-$PWD/../shared/tds-peer/tds-peer}
if [ -x "$tds_peer" ]; then
  tds_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  tds_pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  TDS_PEER_TLS=1 "$tds_peer" start "$dir/tds" "$tds_port" "$tds_pg_port" >/dev/null
  trap '"$tds_peer" stop "$dir/tds" >/dev/null 2>&1 || true; bash scripts/pg_cluster.sh stop "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
  echo
  echo "== cycles, SQL Server-compatible server on 127.0.0.1, through FreeTDS =="
  build-bench/cycle_benchmark --server \
    "Driver={FreeTDS};Server=127.0.0.1;Port=$tds_port;Database=pos;UID=tds_admin;PWD=Tds_Admin_2026;TDS_Version=7.3;ClientCharset=UTF-8" \
    "$@"
  echo
  echo "== an index for Name = '', SQL Server-compatible server =="
  build-bench/index_benchmark --server \
    "Driver={FreeTDS};Server=127.0.0.1;Port=$tds_port;Database=pos;UID=tds_admin;PWD=Tds_Admin_2026;TDS_Version=7.3;ClientCharset=UTF-8" \
    --inside "Driver=PostgreSQL Unicode;Server=$dir/tds;Port=$tds_pg_port;Database=babelfish_db;UID=postgres;"
else
  echo
  echo "== no SQL Server-compatible server at $tds_peer: that engine is left out =="
fi

echo
echo "== the agent at rest =="
build-bench/rest_benchmark
