#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the Linux
# build, the same under sanitizers, the fuzz targets, then the Windows build
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every parser of outside text under libFuzzer for a bounded time.
bash scripts/sanitize.sh
bash scripts/fuzz.sh 30

if wine --version >/dev/null 2>&1; then
  bash scripts/windows.sh
else
  echo "test: Wine cannot start here; the Windows tests are skipped" >&2
fi
