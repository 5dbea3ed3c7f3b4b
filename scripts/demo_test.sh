#!/usr/bin/env bash
# The demo as its user runs it, on a program built already: it shows the
# check's report, then the calls after the agent's first cycle, named; and
# it stops cleanly when told to.
#   scripts/demo_test.sh PROGRAM
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "$1")
said=$(mktemp)
trap 'rm -f "$said"' EXIT
fail() {
  echo "demo test: $*" >&2
  cat "$said" >&2
  exit 1
}

DEMO_AGENT=$program bash scripts/demo.sh >"$said" 2>&1 &
demo=$!
for _ in $(seq 1 120); do
  grep -q '== Tasks (after the first cycle) ==' "$said" && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.5
done
sleep 1 # the table's rows follow its title
kill -TERM "$demo" 2>/dev/null || true
status=0
wait "$demo" || status=$?
[ "$status" = 0 ] || fail "the demo ended with $status when told to stop"
grep -q 'summary: ready' "$said" || fail "no check report before the agent"
after=$(sed -n '/== Tasks (after the first cycle) ==/,$p' "$said")
[ -n "$after" ] || fail "no table after the first cycle"
for name in 'Ayşe Yılmaz' 'Mehmet Öztürk'; do
  grep -q "$name" <<<"$after" || fail "the call of $name is not named after the first cycle"
done
echo "demo test: the check's report, then the calls named after the first cycle"
