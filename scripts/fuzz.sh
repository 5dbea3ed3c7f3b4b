#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time,
# starting from the seeds kept beside them.
#   scripts/fuzz.sh [SECONDS]   (30 by default; longer for a deeper run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAGENT_BUILD_TESTS=OFF -DAGENT_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for seeds in */fuzz_seeds/*/; do
  target=$(basename "$seeds")
  mkdir -p "$work/$target"
  cp "$seeds"* "$work/$target/"
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$work" && "$OLDPWD/build-fuzz/${target}_fuzzer" -max_total_time="$seconds" \
        -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$OLDPWD/build-fuzz/$target-" "$target" \
        >"$work/$target.log" 2>&1); then
    grep -E 'ERROR|SUMMARY|#[0-9]+ 0x.* in [^_]' "$work/$target.log" | head -n 20
    ls build-fuzz/"$target"-crash-* 2>/dev/null || true
    echo "fuzz: $target FAILED" >&2
    status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$work/$target.log" | tail -n 1 || true
  fi
done
exit $status
