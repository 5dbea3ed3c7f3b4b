#!/usr/bin/env bash
# Installs the Windows installer silently under Wine in a Wine prefix of its
# own, checks the program, its logon entry, the Start menu's entry that runs
# the check, and that no agent was started with the installer's rights; starts
# the agent as a logon would, uninstalls silently and checks that all are gone.
#   scripts/installer_test.sh dist/mutfaknotgonder-<version>-setup.exe
set -euo pipefail
setup=$(realpath "$1")
work=$(mktemp -d)
# winemenubuilder would copy the Start menu's entries to the user's desktop.
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "installer test: $*" >&2
  exit 1
}
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
eventlog_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\mutfaknotgonder'
program="$WINEPREFIX/drive_c/Program Files/mutfaknotgonder/mutfaknotgonder.exe"
uninstaller="$WINEPREFIX/drive_c/Program Files/mutfaknotgonder/uninstall.exe"
check_script="$WINEPREFIX/drive_c/Program Files/mutfaknotgonder/check.cmd"
check_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/mutfaknotgonder/Check the database.lnk"
# The message file the event log's source names; empty when there is no source.
event_source() {
  local entry
  entry=$(wine reg query "$eventlog_key" /v EventMessageFile /reg:64 2>/dev/null) || return 0
  echo "$entry" | tr -d '\r' | grep EventMessageFile
}
logon_entry() {
  local entry
  entry=$(wine reg query "$run_key" /v mutfaknotgonder /reg:64 2>/dev/null) || return 0
  echo "$entry" | tr -d '\r' | grep mutfaknotgonder
}
# Wine's processes name their Windows program in their command line.
agent_running() {
  local cmdline
  for cmdline in /proc/[0-9]*/cmdline; do
    { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -q 'mutfaknotgonder\.exe' && return 0
  done
  return 1
}

# No display: Wine's null graphics driver, set before the prefix's server ends.
wine wineboot --init >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w

# A folder of the installer's user's choosing is not followed.
timeout 120 wine "$setup" /S '/D=C:\users\Public\mutfaknotgonder'
[ -f "$program" ] || fail "the program was not installed under Program Files"
[ ! -e "$WINEPREFIX/drive_c/users/Public/mutfaknotgonder" ] || fail "the program went where /D= said"
[ -f "$uninstaller" ] || fail "the uninstaller was not installed"
logon_entry | grep -qF 'C:\Program Files\mutfaknotgonder\mutfaknotgonder.exe' ||
  fail "no logon entry: $(logon_entry)"
event_source | grep -qF 'C:\Program Files\mutfaknotgonder\mutfaknotgonder.exe' ||
  fail "no event log source: $(event_source)"
sleep 1
agent_running && fail "the installer started the agent with its own rights"
echo "installer test: installed under Program Files, logon entry and event log source present, no agent started"

# The Start menu's entry runs the installed check.cmd, which runs the check,
# shows its report in its window and keeps it open. With no settings file
# there, the check finds no server: a problem, told at once.
[ -f "$check_entry" ] || fail "no Start menu entry for the check"
tr -d '\0' <"$check_entry" | grep -qF 'C:\Program Files\mutfaknotgonder\check.cmd' ||
  fail "the Start menu entry does not run check.cmd"
status=0
report=$(timeout 120 wine cmd /c 'C:\Program Files\mutfaknotgonder\check.cmd' \
  --settings 'C:\nowhere\KeloSettings.txt' </dev/null 2>&1) || status=$?
tr -d '\r' <<<"$report" | grep -q '^warning settings: no settings file at C:\\nowhere' ||
  fail "check.cmd showed no report: $report"
grep -q 'Press any key' <<<"$report" || fail "check.cmd does not keep its window open: $report"
[ "$status" = 1 ] || fail "check.cmd exited $status, not the check's 1: $report"
echo "installer test: the Start menu's entry runs the check and keeps its report on screen"

# Options given to the installer reach the logon entry, and an upgrade
# without them keeps them.
# As an administrator types it: the value in quotes, which a batch file
# passes on as written (Wine would quote a whole argument that has blanks).
printf '@"%s" /S /OPTIONS="--verbose --match phone"\r\n' "$(winepath -w "$setup")" >"$work/install.cmd"
timeout 120 wine cmd /c "$(winepath -w "$work/install.cmd")"
logon_entry | grep -qF '\mutfaknotgonder.exe" --verbose --match phone' ||
  fail "the options did not reach the logon entry: $(logon_entry)"
timeout 120 wine "$setup" /S
logon_entry | grep -qF '\mutfaknotgonder.exe" --verbose --match phone' ||
  fail "an upgrade lost the options: $(logon_entry)"
echo "installer test: the installer's options reach the logon entry and outlive an upgrade"

# As at the next logon.
wine "$program" &
for _ in $(seq 50); do agent_running && break; sleep 0.2; done
agent_running || fail "the installed agent does not start"

timeout 120 wine "$uninstaller" /S
# The uninstaller runs from a copy of itself; wait for every program to end,
# the agent included, which the uninstaller must have stopped.
timeout 60 wineserver -w || fail "a program still runs after uninstalling"
[ ! -e "$program" ] || fail "the program is still there"
[ ! -e "$uninstaller" ] || fail "the uninstaller is still there"
[ -z "$(logon_entry)" ] || fail "the logon entry is still there"
[ -z "$(event_source)" ] || fail "the event log source is still there"
[ ! -e "$check_script" ] || fail "check.cmd is still there"
[ ! -e "$(dirname "$check_entry")" ] || fail "the Start menu entry is still there"
! wine reg query 'HKLM\Software\mutfaknotgonder' /reg:64 >/dev/null 2>&1 ||
  fail "the options are still in the registry"
agent_running && fail "the agent still runs"
echo "installer test: uninstalled, program, logon entry, event log source, Start menu entry and agent gone"
