#!/usr/bin/env bash
# Installs the Debian package as a user would, checks what it installed and
# that the installed program completes a call, then purges it and checks
# that nothing it installed is left.
#   scripts/deb_test.sh dist/mutfaknotgonder_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
fail() {
  echo "package test: $*" >&2
  exit 1
}
version=$(dpkg-deb -f "$deb" Version)
installed=(/usr/bin/mutfaknotgonder /usr/lib/systemd/system/mutfaknotgonder.service
  /usr/lib/systemd/system/mutfaknotgonder-settings.path
  /usr/lib/systemd/system/mutfaknotgonder-settings.service /etc/default/mutfaknotgonder
  /usr/share/man/man1/mutfaknotgonder.1.gz /usr/share/doc/mutfaknotgonder/copyright)
enabled=/etc/systemd/system/multi-user.target.wants/mutfaknotgonder.service

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
for f in "${installed[@]}"; do [ -e "$f" ] || fail "$f was not installed"; done
[ -L "$enabled" ] || fail "the service was not enabled"
[ -L /etc/systemd/system/paths.target.wants/mutfaknotgonder-settings.path ] ||
  fail "the unit that follows the settings file was not enabled"
dpkg-query -W -f='${Conffiles}' mutfaknotgonder | grep -q ' /etc/default/mutfaknotgonder ' ||
  fail "/etc/default/mutfaknotgonder is not a conffile"
dpkg-deb -f "$deb" Depends | grep -q 'ca-certificates' ||
  fail "the package does not depend on ca-certificates, which Encrypt=True needs"
readelf -lW /usr/bin/mutfaknotgonder | grep -q GNU_RELRO &&
  readelf -dW /usr/bin/mutfaknotgonder | grep -Eq 'BIND_NOW|FLAGS.*NOW' ||
  fail "the program is not linked with full RELRO"
[ "$(mutfaknotgonder --version)" = "mutfaknotgonder $version" ] ||
  fail "the program says $(mutfaknotgonder --version), the package $version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat demo/schema_sqlite.sql demo/pos.sql | sqlite3 "$work/pos.db"
cat >"$work/settings.txt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<KeloSettings><Database><ConnectionString>Driver=SQLite3;Database=$work/pos.db;</ConnectionString></Database></KeloSettings>
XML
mutfaknotgonder --once --settings "$work/settings.txt" || fail "the installed program failed a cycle"
[ "$(sqlite3 "$work/pos.db" "SELECT COUNT(*) FROM Tasks WHERE State IS NOT NULL")" -gt 0 ] ||
  fail "the installed program completed no call"
echo "package test: installed $version, service enabled, a call completed"

# The options set in /etc/default/mutfaknotgonder reach the program as the
# unit starts it: its ExecStart, the file's variables put in as systemd does
# (an unbraced $VAR becomes as many words as it holds), %d its credentials.
unit=/usr/lib/systemd/system/mutfaknotgonder.service
grep -qx 'EnvironmentFile=-/etc/default/mutfaknotgonder' "$unit" ||
  fail "the unit does not read /etc/default/mutfaknotgonder"
defaults=/etc/default/mutfaknotgonder
cp "$defaults" "$work/defaults"
echo 'MUTFAKNOTGONDER_OPTIONS="--verbose --once"' | "${sudo_cmd[@]}" tee -a "$defaults" >/dev/null
mkdir "$work/credentials"
cp "$work/settings.txt" "$work/credentials/settings"
(
  set -a
  . "$defaults"
  set +a -f
  line=$(sed -n 's/^ExecStart=//p' "$unit")
  line=${line//%d/$work/credentials}
  line=${line//\$MUTFAKNOTGONDER_OPTIONS/$MUTFAKNOTGONDER_OPTIONS}
  read -ra words <<<"$line"
  "${words[@]}"
) 2>"$work/said" || fail "the unit's command failed: $(cat "$work/said")"
grep -q '^mutfaknotgonder: cycle 1: ' "$work/said" || fail "the options of $defaults did not reach the program"
"${sudo_cmd[@]}" cp "$work/defaults" "$defaults"
echo "package test: the options of $defaults reach the service"

# The unit's exposure as systemd rates it: at most 2.0.
grep -q '^LoadCredential=settings:' "$unit" || fail "the unit does not read the settings as a credential"
if command -v systemd-analyze >/dev/null; then
  exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze rated nothing"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure is $exposure"
  echo "package test: the unit's exposure is $exposure"
fi

"${sudo_cmd[@]}" apt-get purge -y -qq mutfaknotgonder >/dev/null
for f in "${installed[@]}" "$enabled" /usr/share/doc/mutfaknotgonder; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after purging"
done
! ls /var/lib/systemd/deb-systemd-helper-enabled/ -R 2>/dev/null | grep -q mutfaknotgonder ||
  fail "the service's enablement state is left after purging"
dpkg-query -W mutfaknotgonder >/dev/null 2>&1 && fail "the package is still known to dpkg"
echo "package test: purged, nothing left"
