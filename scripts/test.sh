#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the Linux
# build, the same under sanitizers, the fuzz targets, the Windows build under
# Wine, then both packages installed and removed as their users would.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall time, said as it ends and all together at the end.
timings=""
phase_start=$SECONDS
phase_done() { # NAME
  local took=$((SECONDS - phase_start))
  timings+=$(printf '\n  %-34s %5d s' "$1" "$took")
  echo "test: $1 took $took s"
  phase_start=$SECONDS
}
trap_timings() { if [ -n "$timings" ]; then printf 'test: phases:%s\n  %-34s %5d s\n' "$timings" total "$SECONDS"; fi; }

bash scripts/setup.sh
phase_done setup
# The tests start their own database servers (scripts/test_servers.sh); the
# SQL Server-compatible one comes from the shared folder beside the checkout.
tds_peer=${TDS_PEER:-$PWD/../shared/tds-peer/tds-peer}
if [ ! -x "$tds_peer" ]; then
  echo "test: the SQL Server-compatible tests are skipped: no server at $tds_peer"
fi
# While a suite runs, mostly waiting for the servers and the agent's ticks,
# the builds of the next ones go on beside it at a lower priority; each
# says what it printed only when it fails.
logs=$(mktemp -d /tmp/mutfaknotgonder-test-logs.XXXXXX)
declare -A background
beside() { # NAME COMMAND...: runs COMMAND in the background
  local name=$1
  shift
  nice -n 10 "$@" >"$logs/$name.log" 2>&1 &
  background[$name]=$!
}
joined() { # NAME: waits for it; its output when it failed
  if ! wait "${background[$1]}"; then
    echo "test: $1 failed:" >&2
    cat "$logs/$1.log" >&2
    exit 1
  fi
}

# One pair of servers for every suite below, unless the caller names its
# own: the SQL Server-compatible one takes half a minute to start, which
# the first build hides.
if [ -z "${AGENT_TEST_SERVERS:-}" ]; then
  servers=$(mktemp /tmp/mutfaknotgonder-test-servers.XXXXXX)
  trap 'bash scripts/test_servers.sh stop "$servers" >/dev/null 2>&1 || true; trap_timings' EXIT
  beside "test servers" bash scripts/test_servers.sh start "$servers"
  export AGENT_TEST_SERVERS="$servers"
else
  trap trap_timings EXIT
fi
# Line tables only: backtraces keep their functions, files and lines, and the
# build costs a fifth less than with full debugging information.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$(nproc)"
phase_done "build"
[ -n "${background[test servers]:-}" ] && joined "test servers"
phase_done "test servers, after the build"

# Many tests spend their time waiting for the agent's ticks or for the
# servers, so more run at a time than there are processors.
beside "sanitized build" bash scripts/sanitize.sh --build
ctest --test-dir build --output-on-failure -j"$((2 * $(nproc) + 1))" --timeout 300
phase_done "tests"
joined "sanitized build"
phase_done "sanitized build, after the tests"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every parser of outside text under libFuzzer for a bounded time.
wine=false
wine --version >/dev/null 2>&1 && wine=true
beside "fuzz build" bash scripts/fuzz.sh --build
$wine && beside "Windows build" bash scripts/windows.sh --build
bash scripts/sanitize.sh
phase_done "sanitizers"
joined "fuzz build"
bash scripts/fuzz.sh 10
phase_done "fuzzers"

# The Debian package is built beside the Windows tests.
beside "Debian package" bash scripts/package.sh deb
if $wine; then
  joined "Windows build"
  bash scripts/windows.sh
  phase_done "Windows under Wine"
else
  echo "test: Wine cannot start here; the Windows tests are skipped" >&2
fi

# The packages: the Debian one installed, run and purged; the Windows
# installer installed and uninstalled silently under Wine.
joined "Debian package"
bash scripts/package.sh exe
version=$(bash scripts/version.sh)
bash scripts/deb_test.sh "dist/mutfaknotgonder_${version}_amd64.deb"
if $wine; then
  bash scripts/installer_test.sh "dist/mutfaknotgonder-${version}-setup.exe"
fi
phase_done "packages"
