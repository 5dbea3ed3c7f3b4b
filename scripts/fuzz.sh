#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time,
# starting from the seeds kept beside them.
#   scripts/fuzz.sh [SECONDS]   (30 by default; longer for a deeper run)
#   scripts/fuzz.sh --build     build only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

# Line tables only, which is all a crash's report needs.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DAGENT_BUILD_TESTS=OFF -DAGENT_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
[ "$seconds" = "--build" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs run up to the largest file the agent reads (1 MiB), each within a
# time limit: a reader that takes quadratic time fails the run. Besides the
# small seeds kept beside each target, each gets large ones of the shapes
# that once cost quadratic time.
max_len=1048576
repeat() { # TEXT COUNT: TEXT written COUNT times
  local text=$1 count=$2 chunk=$1 done=1
  while ((done * 2 <= count)); do chunk+=$chunk; done=$((done * 2)); done
  printf '%s' "$chunk"
  ((done < count)) && repeat "$text" $((count - done))
  return 0
}
large_seeds() { # TARGET DIR
  case "$1" in
    settings)
      { printf '<?xml version="1.0"?>'; repeat '<ConnectionString>x' 25000
        repeat '</ConnectionString>' 25000; } >"$2/large-nested"
      { printf '<?xml version="1.0"?><S>'; repeat '<a>&amp;' 100000; printf '</S>'; } \
        >"$2/large-flat" ;;
    list_text) repeat '"q",' 200000 >"$2/large-quoted-line" ;;
    profile_text) { printf 'abc[s]\n'; repeat $'k=v\n' 100000; repeat 'x' 300000; } >"$2/large-lines" ;;
    parse_json) { printf 'V'; repeat '"V":"' 150000; } >"$2/large-keys" ;;
    connection_string | output_secrecy)
      repeat 'pwd={a;' 100000 >"$2/large-passwords"
      repeat 'Password="x;' 80000 >"$2/large-quotes"
      { printf 'Password'; repeat ' ' 500000; repeat 'pwd =x' 50000; } >"$2/large-padded-keys" ;;
  esac
}

# One target per processor at a time; each reports when it ends.
fuzz() { # TARGET
  local target=$1
  if (cd "$work" && "$OLDPWD/build-fuzz/${target}_fuzzer" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$OLDPWD/build-fuzz/$target-" "$target" \
        >"$work/$target.log" 2>&1); then
    echo "fuzz: $target: $(grep -E '^Done|#[0-9]+.*DONE' "$work/$target.log" | tail -n 1)"
  else
    grep -E 'ERROR|SUMMARY|#[0-9]+ 0x.* in [^_]' "$work/$target.log" | head -n 20
    ls build-fuzz/"$target"-crash-* 2>/dev/null || true
    echo "fuzz: $target FAILED" >&2
    return 1
  fi
}

targets=()
for seeds in */fuzz_seeds/*/; do
  target=$(basename "$seeds")
  mkdir -p "$work/$target"
  cp "$seeds"* "$work/$target/"
  large_seeds "$target" "$work/$target"
  targets+=("$target")
done
status=0
running=()
for target in "${targets[@]}"; do
  echo "fuzz: $target for ${seconds}s"
  fuzz "$target" &
  running+=($!)
  if ((${#running[@]} >= $(nproc))); then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done
exit $status
