#!/usr/bin/env bash
# Installs the system packages one use of the project needs.
# Idempotent: does nothing when every package is already present.
#   scripts/setup.sh                  everything: build, demo, tests, packages
#   scripts/setup.sh demo             the demo on SQLite alone
#   scripts/setup.sh demo-sqlserver   the demo on a SQL Server-compatible server
#   scripts/setup.sh package          building the Debian and Windows packages
set -euo pipefail

profile=${1:-all}
demo=(build-essential cmake pkg-config unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
  libpugixml-dev)
package=(dpkg-dev file lintian nsis g++-mingw-w64-x86-64-posix)
tests=(googletest libgtest-dev libbenchmark-dev tdsodbc odbc-postgresql postgresql procps libssl-dev
  clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev)
case "$profile" in
  demo) packages=("${demo[@]}") drivers=("SQLite3") ;;
  demo-sqlserver) packages=("${demo[@]}" tdsodbc) drivers=("SQLite3" "FreeTDS") ;;
  package) packages=("${demo[@]}" "${package[@]}") drivers=() ;;
  all)
    packages=("${demo[@]}" "${tests[@]}" "${package[@]}")
    drivers=("SQLite3" "FreeTDS" "PostgreSQL Unicode")
    ;;
  *)
    echo "usage: scripts/setup.sh [demo|demo-sqlserver|package|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The Windows build compiles pugixml from Debian's source package; make the
# same archive's sources reachable, before the one update of the lists.
sources_added=false
if [ "$profile" != demo ] && [ "$profile" != demo-sqlserver ] &&
  ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/agent-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/agent-deb-src.list >/dev/null
  fi
  sources_added=true
fi

export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]})) || $sources_added; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The ODBC drivers register themselves in odbcinst.ini through their
# packages; check that the ones this use relies on are there.
for d in "${drivers[@]}"; do
  if ! odbcinst -q -d 2>/dev/null | grep -qx "\[$d\]"; then
    echo "setup: ODBC driver '$d' is not registered" >&2
    exit 1
  fi
done
echo "setup: all packages present"
