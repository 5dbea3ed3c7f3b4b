#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite; any report fails it.
#   scripts/sanitize.sh           build and test
#   scripts/sanitize.sh --build   build only
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Line tables only, which is all a sanitizer's report needs.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
[ "${1:-}" = "--build" ] && exit 0
# What the ODBC driver manager and the drivers keep for the life of the
# process is theirs, not a leak of ours.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Left out here: the tests that mostly wait for the agent's ten-second ticks
# or start servers of their own around a few runs of the agent, which the
# suite above has run; the agent's own code runs sanitized in every other
# process test.
# So are the ones that mostly wait on a server's or a resolver's slowness, or
# move a hundred megabytes through the driver.
slow='SeveralAgentsTest|LinkProtectionTest|PosConnectionString|LongRunTest|JournalTest'
slow+='|TricklingServerWatchdogTest|SilentResolverTest|LongCallsTest|MillionDigits'
slow+='|TricklingServerOnceTest'
# And the differential tests, hundreds of cycles of the code every other
# test runs, and each engine test on PostgreSQL: the agent's code there is
# what it runs on SQLite but for the statements' text, and what the
# sanitizers watch is the agent's code, not the server's.
slow+='|CycleEquivalence|/PostgreSQL'
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 600 -E "$slow"
