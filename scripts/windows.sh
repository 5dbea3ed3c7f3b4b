#!/usr/bin/env bash
# Cross-builds the Windows agent and its tests and runs the tests under Wine,
# on SQLite and on the servers the Linux run uses (scripts/test_servers.sh).
#   scripts/windows.sh           build and test
#   scripts/windows.sh --build   build only
# Expects scripts/setup.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build-windows
pugixml=$(bash scripts/pugixml_source.sh "$out/deps")

# A Wine prefix of the build's own, with no display needed; the build runs
# the test programs too, to list their tests.
export WINEPREFIX="$PWD/$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The host's ODBC driver manager converts text through the process locale.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w || true
fi
# One server for every program instead of one started and stopped for each,
# with Wine's own services started here, so that they hold none of the
# pipes through which ctest reads a test's output.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true
# The desktop, started here for the whole run: started by a test's first
# window, it would hold that test's output pipe open until the last window of
# any test closed, and start while the test waits for its window. The one
# wineboot starts closes a moment later, and one started before then exits.
for _ in $(seq 1 50); do pgrep -f 'explorer.exe /desktop' >/dev/null || break; sleep 0.2; done
wine explorer /desktop </dev/null >/dev/null 2>&1 &

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPUGIXML_SOURCE_DIR="$pugixml" >/dev/null
cmake --build "$out" -j"$(nproc)" 2> >(grep -v -e 'wine32' -e 'multiarch' -e 'dpkg --add' -e 'apt-get install wine32' >&2)
[ "${1:-}" = "--build" ] && exit 0

# The same database servers as the Linux run: Wine hands the Windows
# programs' ODBC calls to the machine's unixODBC and its drivers. Those the
# test command started already (AGENT_TEST_SERVERS), or a pair of its own.
servers="$PWD/$out/test_servers.env"
bash scripts/test_servers.sh start "$servers"
trap 'bash scripts/test_servers.sh stop "$servers" >/dev/null 2>&1 || true; wineserver -k 2>/dev/null || true' EXIT
used=$servers
[ -f "$servers" ] || used=$AGENT_TEST_SERVERS
export AGENT_TEST_SERVERS="$used"
# One run of the agent (its start and two ticks) with settings of the
# connection string CONNECTION must report exactly one error event, holding
# PATTERN and not the password; Wine prints the error events a program
# reports on its own error channel.
one_error_event() { # NAME CONNECTION PATTERN WHAT
  local settings="$PWD/$out/$1.xml" err="$PWD/$out/$1.err" events
  cat >"$settings" <<SETTINGS
<?xml version="1.0" encoding="utf-8"?>
<KeloSettings><Database><ConnectionString>$2</ConnectionString></Database></KeloSettings>
SETTINGS
  WINEDEBUG=err+eventlog timeout -s KILL 25 wine "$out/mutfaknotgonder.exe" \
    --settings "$(winepath -w "$settings")" >/dev/null 2>"$err" || true
  events=$(grep -c 'err:eventlog:ReportEventW' "$err" || true)
  if [ "$events" != 1 ] || ! grep -q "err:eventlog:ReportEventW.*$3" "$err"; then
    echo "windows: $4 made $events error events, not one:" >&2
    grep eventlog "$err" >&2 || true
    exit 1
  fi
  if grep -q 'Not_The_Password_7' "$err"; then
    echo "windows: the password reached the event log" >&2
    exit 1
  fi
  echo "windows: $4 is one error event"
}

# Both wait through their runs' ticks beside the tests.
port=$(sed -n 's/^sqlserver=.*;Port=\([0-9]*\);.*/\1/p' "$used")
# A refused login is one error event in the Application event log, not one a tick.
one_error_event refused_login \
  "Data Source=127.0.0.1,$port;Initial Catalog=master;User ID=tds_admin;Password=Not_The_Password_7" \
  'refused the login' "a refused login" &
refused_login=$!
# A Windows login to another machine, from settings that users other than
# administrators may change (Wine gives a file its Unix owner, the user), is
# refused with one error event that says why, however many ticks follow.
one_error_event windows_login \
  "Data Source=192.0.2.1,1433;Integrated Security=SSPI;Password=Not_The_Password_7" \
  'Windows authentication refused' "a Windows login refused for its settings' permissions" &
windows_login=$!

# The differential tests run the same portable code as on Linux, where they
# ran; here they would only add minutes. So would each engine test's
# PostgreSQL run: PostgreSQL is a test engine, and the Windows build's own
# code meets SQLite and SQL Server the same way.
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" --timeout 300 -E 'CycleEquivalence|/PostgreSQL'
wait "$refused_login"
wait "$windows_login"
