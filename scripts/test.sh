#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the Linux
# build, then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

if wine --version >/dev/null 2>&1; then
  bash scripts/windows.sh
else
  echo "test: Wine cannot start here; the Windows tests are skipped" >&2
fi
