#!/usr/bin/env bash
# Measures what a cycle costs against the straightforward way, on SQLite and
# on a PostgreSQL server of its own, and the agent at rest. Prints tables.
#   scripts/benchmark.sh [--max-calls N]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target cycle_benchmark rest_benchmark >/dev/null

echo "== one cycle, SQLite =="
build-bench/cycle_benchmark "$@"

dir=$(mktemp -d)
chmod 755 "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bash scripts/pg_cluster.sh init "$dir/pg" "$port"
bash scripts/pg_cluster.sh start "$dir/pg"
trap 'bash scripts/pg_cluster.sh stop "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
echo
echo "== one cycle, PostgreSQL on 127.0.0.1 =="
build-bench/cycle_benchmark --postgres \
  "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=$port;Database=postgres;UID=postgres;" "$@"

echo
echo "== the agent at rest =="
build-bench/rest_benchmark
