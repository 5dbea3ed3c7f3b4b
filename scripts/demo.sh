#!/usr/bin/env bash
# Sets up the machine, builds the agent and runs it on a small demo POS
# database (SQLite), printing the calls before and after its first cycle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mutfaknotgonder

run="$PWD/demo/run"
rm -rf "$run"
mkdir -p "$run"
sqlite3 "$run/pos.db" <demo/pos.sql
cat >"$run/KeloSettings.txt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<KeloSettings>
  <Database>
    <ConnectionString>Driver=SQLite3;Database=$run/pos.db;Timeout=5000;</ConnectionString>
  </Database>
</KeloSettings>
XML

show() {
  echo
  echo "== Tasks ($1) =="
  sqlite3 -header -column "$run/pos.db" "SELECT Id, Name, State, StateLog, CustomData FROM Tasks"
  echo
}

show "before the agent's first cycle"
cat <<TEXT
The agent runs now and completes new calls every ten seconds (Ctrl-C stops it).
Add a call from another terminal while it runs, for example:
  sqlite3 $run/pos.db "INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', '{\"Source\":\"Zorvik\",\"V\":\"05449876543\"}', datetime('now','localtime'))"

TEXT
build/mutfaknotgonder --verbose --settings "$run/KeloSettings.txt" &
agent=$!
trap 'kill -TERM $agent 2>/dev/null; wait $agent; exit 0' INT TERM
sleep 11
show "after the first cycle"
wait $agent
