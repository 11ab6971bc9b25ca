#!/usr/bin/env bash
# The setup program around the real test program under Wine, in the prefix scripts/test-windows
# made, with the program running: an update with /S and with /P asks the running copy to quit
# (it ends with 0, its window state written), puts the new files in place and records the new
# version, and with /R starts the program again; the uninstaller closes a running copy and
# removes its folder. A copy that cannot be closed (a process holding the executable) leaves
# everything as it was, and the setup and the uninstaller end with 2 and ask nothing. An install
# in a folder the user chose (with blanks, in Korean) is updated there, by the uninstall entry's
# record and by a /D= at the end of the command line.
# $1 $2: a setup program and the version it installs; $3 $4: one of a next version; $5: the
# program they carry; $6 $7 $8: the helpers wait_window, hold_file, run_command_line.
set -euo pipefail
setup=$1 version=$2 next_setup=$3 next_version=$4 program=$5
wait_window=$6 hold_file=$7 run_command_line=$8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
fail() { echo "FAIL: $*" >&2; exit 1; }
unix_path() { winepath -u "$(wine cmd.exe /c "echo $1" 2>/dev/null </dev/null | tr -d '\r')" 2>/dev/null; }
win_path() { winepath -w "$1" 2>/dev/null; }

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.pomet.desktop'
webview_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
local_data=$(unix_path '%LOCALAPPDATA%')
roaming=$(unix_path '%APPDATA%')
default_dir=$local_data/Programs/ZELK
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/ZELK.lnk"
state_file=$roaming/com.pomet.desktop/.window-state.json
chosen_windows='C:\설치 폴더\ZELK 메신저'
chosen_dir=$(winepath -u "$chosen_windows" 2>/dev/null)
work=$(mktemp -d)
program_pid= hold_pid=
cleanup() {
  [[ -n $hold_pid ]] && { touch "$work/release"; wait "$hold_pid" 2>/dev/null || true; }
  wine reg delete "$webview_key" /f >/dev/null 2>&1 </dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

reset() {
  wine reg delete "$uninstall_key" /f >/dev/null 2>&1 </dev/null || true
  rm -rf "$default_dir" "$chosen_dir" "$shortcut" "$roaming/com.pomet.desktop"
}
reset
# A WebView2 runtime on record, so that no passive setup stops at its warning (installer_test.sh
# shows the warning).
wine reg add "$webview_key" /v pv /d 120.0.2210.91 /f >/dev/null </dev/null

# The instance window of a running copy appears (or, with --gone, is gone) within the time.
instance_window() { wine "$wait_window" com.pomet.desktop-sic com.pomet.desktop-siw "$@" </dev/null >/dev/null 2>&1; }
# An entry value as the registry holds it (exported whole: `reg query` prints Korean in the
# console's code page).
entry_value() {
  rm -f "$work/entry.reg"
  wine reg export "$uninstall_key" "$work/entry.reg" /y >/dev/null 2>&1 </dev/null || return 0
  iconv -f UTF-16LE -t UTF-8 "$work/entry.reg" | tr -d '\r' | sed -n "s/^\"$1\"=\"\\(.*\\)\"\$/\\1/p" | sed 's/\\\\/\\/g'
}
files=(zelk-desktop.exe WebView2Loader.dll uninstall.exe)
# The installed files are marked as an old version's by their times (the setup programs keep
# the build's), so that a replaced file shows.
mark_old() { for f in "${files[@]}"; do touch -d '2001-01-01 00:00' "$1/$f"; done; }
expect_new() {
  for f in "${files[@]}"; do
    [[ -f $1/$f ]] || fail "$2: $f is missing"
    (( $(stat -c %Y "$1/$f") > 1000000000 )) || fail "$2: $f was not replaced"
  done
  cmp -s "$program" "$1/zelk-desktop.exe" || fail "$2: the program is not the one the setup carries"
  leftovers "$1" "$2"
}
expect_old() {
  for f in "${files[@]}"; do
    [[ -f $1/$f ]] || fail "$2: $f is gone"
    (( $(stat -c %Y "$1/$f") < 1000000000 )) || fail "$2: $f was replaced"
  done
  leftovers "$1" "$2"
}
leftovers() {
  local extra
  extra=$(ls -A "$1" | grep -v -x -F -e zelk-desktop.exe -e WebView2Loader.dll -e uninstall.exe || true)
  [[ -z $extra ]] || fail "$2: the program folder holds more: $extra"
}
expect_entry() {
  local found
  found=$(entry_value DisplayVersion)
  [[ $found == "$1" ]] || fail "$3: the uninstall entry says version '$found', not $1"
  found=$(entry_value InstallLocation)
  [[ $found == "$(win_path "$2")" ]] || fail "$3: the uninstall entry records the folder '$found'"
}
start_program() {
  wine "$1/zelk-desktop.exe" </dev/null >/dev/null 2>&1 &
  program_pid=$!
  instance_window 60 || fail "$2: the program's instance window did not appear"
  # Its state is written when it ends.
  rm -f "$state_file"
}
# The copy the setup asked to quit ended by itself, with 0, and wrote its window state.
expect_program_ended() {
  local code=0
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$program_pid" 2>/dev/null && fail "$1: the running copy did not end"
  wait "$program_pid" || code=$?
  program_pid=
  (( code == 0 )) || fail "$1: the running copy ended with $code"
  [[ -f $state_file ]] || fail "$1: the running copy did not write its window state"
}
# A setup or uninstaller run that must end by itself: a box waiting for an answer would not.
run_bounded() { local code=0; timeout 120 wine "$@" </dev/null >/dev/null 2>&1 || code=$?; echo "$code"; }
wait_gone() {
  for _ in $(seq 100); do [[ ! -e $1 ]] && return 0; sleep 0.2; done
  return 1
}
hold() {
  rm -f "$work/release" "$work/held.txt"
  wine "$hold_file" "$(win_path "$1")" "$(win_path "$work")\\release" </dev/null >"$work/held.txt" 2>/dev/null &
  hold_pid=$!
  for _ in $(seq 100); do grep -q held "$work/held.txt" 2>/dev/null && return 0; sleep 0.2; done
  fail "the executable could not be held"
}
let_go() { touch "$work/release"; wait "$hold_pid" || true; hold_pid=; }

# A first install, then an update over the running copy, silent: the copy is asked to quit.
[[ $(run_bounded "$setup" /S) == 0 ]] || fail "the first install failed"
expect_entry "$version" "$default_dir" "first install"
mark_old "$default_dir"
start_program "$default_dir" "silent update"
code=$(run_bounded "$next_setup" /S /UPDATE)
[[ $code == 0 ]] || fail "the silent update over a running copy ended with $code"
expect_program_ended "silent update"
expect_new "$default_dir" "silent update"
expect_entry "$next_version" "$default_dir" "silent update"
instance_window 0 && fail "the silent update without /R started the program"

# Passive, as the updater runs it: the program starts again with its arguments.
mark_old "$default_dir"
start_program "$default_dir" "passive update"
code=$(run_bounded "$setup" /P /UPDATE /R /ARGS --minimized)
[[ $code == 0 ]] || fail "the passive update over a running copy ended with $code"
expect_program_ended "passive update"
expect_new "$default_dir" "passive update"
expect_entry "$version" "$default_dir" "passive update"
instance_window 60 || fail "the passive update with /R did not start the program again"

# The uninstaller over that running copy (it runs from a copy of its own and returns at once).
[[ $(run_bounded "$default_dir/uninstall.exe" /S) == 0 ]] || fail "the uninstaller did not start"
instance_window 60 --gone || fail "the uninstaller did not close the running copy"
wait_gone "$default_dir" || fail "the uninstaller left the program folder: $(ls -A "$default_dir")"
[[ -z $(entry_value DisplayVersion) ]] || fail "the uninstaller left the uninstall entry"
[[ ! -e $shortcut ]] || fail "the uninstaller left the shortcut"

# A copy that cannot be closed: a process holds the executable. Nothing changes, with an exit
# code that says so, and no box is waited for.
[[ $(run_bounded "$setup" /S) == 0 ]] || fail "the install failed"
mark_old "$default_dir"
hold "$default_dir/zelk-desktop.exe"
for mode in /S /P; do
  code=$(run_bounded "$next_setup" "$mode" /UPDATE /R /ARGS --minimized)
  [[ $code == 2 ]] || fail "the update $mode over a held program ended with $code"
  expect_old "$default_dir" "held program, update $mode"
  expect_entry "$version" "$default_dir" "held program, update $mode"
  [[ -f $shortcut ]] || fail "held program, update $mode: the shortcut is gone"
  instance_window 0 && fail "held program, update $mode: a program was started"
done
# _?= keeps the uninstaller in this process, so that its exit code is seen.
code=$(run_bounded "$default_dir/uninstall.exe" /S "_?=$(win_path "$default_dir")")
[[ $code == 2 ]] || fail "the uninstaller over a held program ended with $code"
expect_old "$default_dir" "held program, uninstall"
expect_entry "$version" "$default_dir" "held program, uninstall"
[[ -f $shortcut ]] || fail "held program, uninstall: the shortcut is gone"
let_go
[[ $(run_bounded "$default_dir/uninstall.exe" /S) == 0 ]] || fail "the uninstaller did not start"
wait_gone "$default_dir" || fail "the uninstaller left the program folder"

# A folder the user chose: the update without /D= goes where the entry says, over the running
# copy, and nothing is put in the default folder.
code=$(run_bounded "$run_command_line" "$(win_path "$setup") /S /D=$chosen_windows")
[[ $code == 0 ]] || fail "the install in a chosen folder ended with $code"
[[ -f $chosen_dir/zelk-desktop.exe ]] || fail "nothing was installed in the chosen folder"
expect_entry "$version" "$chosen_dir" "install in a chosen folder"
mark_old "$chosen_dir"
start_program "$chosen_dir" "update in a chosen folder"
code=$(run_bounded "$next_setup" /S /UPDATE)
[[ $code == 0 ]] || fail "the update of a chosen folder ended with $code"
expect_program_ended "update in a chosen folder"
expect_new "$chosen_dir" "update in a chosen folder"
expect_entry "$next_version" "$chosen_dir" "update in a chosen folder"
[[ ! -e $default_dir ]] || fail "the update of a chosen folder made a second copy"

# By /D= alone (as the updater passes it): the entry's record of the folder is gone first.
wine reg delete "$uninstall_key" /v InstallLocation /f >/dev/null 2>&1 </dev/null
mark_old "$chosen_dir"
code=$(run_bounded "$run_command_line" "$(win_path "$setup") /S /UPDATE /D=$chosen_windows")
[[ $code == 0 ]] || fail "the update by /D= ended with $code"
expect_new "$chosen_dir" "update by /D="
expect_entry "$version" "$chosen_dir" "update by /D="
[[ ! -e $default_dir ]] || fail "the update by /D= made a second copy"

[[ $(run_bounded "$chosen_dir/uninstall.exe" /S) == 0 ]] || fail "the uninstaller did not start"
wait_gone "$chosen_dir" || fail "the uninstaller left the chosen folder"
reset
echo "installer with the program running: all checks passed"
