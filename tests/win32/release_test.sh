#!/usr/bin/env bash
# The release program as its setup program installs it under Wine, which has no WebView2
# runtime: it answers --version, and a start ends with the start failure and the runtime's
# error, status 1, without touching the user's window state and releasing its single-instance
# hold (the next start is a first copy again, not a hand-over); the uninstaller leaves the data.
# $1: the release setup program. Runs in the prefix scripts/test-windows made.
set -euo pipefail
setup=$1
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
fail() { echo "FAIL: $*" >&2; exit 1; }
unix_path() { winepath -u "$(wine cmd.exe /c "echo $1" 2>/dev/null </dev/null | tr -d '\r')" 2>/dev/null; }

local_data=$(unix_path '%LOCALAPPDATA%')
roaming=$(unix_path '%APPDATA%')
program_dir=$local_data/Programs/ZELK
user_data=$roaming/com.pomet.desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$program_dir" "$user_data"

wine "$setup" /S </dev/null
[[ -f $program_dir/zelk-desktop.exe && -f $program_dir/WebView2Loader.dll ]] || fail "the program is not installed"

version=$(wine "$program_dir/zelk-desktop.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[[ $version == *0.2.3* ]] || fail "--version answered: $version"

mkdir -p "$user_data"
state='{"main":{"width":440,"height":860,"x":10,"y":20,"visible":true,"decorated":true}}'
printf '%s' "$state" >"$user_data/.window-state.json"
for attempt in first again; do
  status=0
  wine "$program_dir/zelk-desktop.exe" </dev/null >"$work/out" 2>"$work/err" || status=$?
  err=$(tr -d '\r' <"$work/err")
  [[ $status == 1 ]] || fail "$attempt start ended with $status: $err"
  [[ $err =~ ZELK\ 를\ 시작하지\ 못했어요:\ no\ WebView2\ runtime\ is\ installed\ \(0x8[0-9A-F]{7} ]] ||
    fail "$attempt start said: $err"
done
[[ $(cat "$user_data/.window-state.json") == "$state" ]] || fail "the window state changed"

wine "$program_dir/uninstall.exe" /S </dev/null
for _ in $(seq 100); do [[ ! -e $program_dir ]] && break; sleep 0.2; done
[[ ! -e $program_dir ]] || fail "the program folder is left"
[[ -f $user_data/.window-state.json ]] || fail "the user's data was removed"
rm -rf "$user_data"
echo "release program: all checks passed"
