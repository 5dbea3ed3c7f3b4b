#!/usr/bin/env bash
# Prints the folder of pugixml's source, fetched from Debian's source package
# into DIR when not there yet: the Windows builds compile it, as Debian has
# no Windows build of it.
#   scripts/pugixml_source.sh DIR
set -euo pipefail
deps=$1
mkdir -p "$deps"
pugixml=$(ls -d "$deps"/pugixml-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$pugixml" ]; then
  (cd "$deps" && apt-get source -qq pugixml >/dev/null 2>&1) || {
    echo "cannot fetch pugixml's source package" >&2
    exit 1
  }
  pugixml=$(ls -d "$deps"/pugixml-*/ | head -n 1)
fi
cd "$pugixml" && pwd
