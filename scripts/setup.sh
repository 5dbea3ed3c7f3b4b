#!/usr/bin/env bash
# Installs the system packages the build, the demo and the tests need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libbenchmark-dev
  unixodbc unixodbc-dev odbcinst
  libsqliteodbc sqlite3
  tdsodbc
  odbc-postgresql postgresql
  libpugixml-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows build compiles pugixml from Debian's source package; make the
# same archive's sources reachable.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/agent-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/agent-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

# The ODBC drivers register themselves in odbcinst.ini through their
# packages; check that the ones the tests rely on are there.
for d in "SQLite3" "FreeTDS" "PostgreSQL Unicode"; do
  if ! odbcinst -q -d 2>/dev/null | grep -qx "\[$d\]"; then
    echo "setup: ODBC driver '$d' is not registered" >&2
    exit 1
  fi
done
echo "setup: all packages present"
