#!/usr/bin/env bash
# The release program as its setup program installs it under Wine, which has no WebView2
# runtime: the executable carries the program's icon (every size of the icon set from 16 to
# 256 px) and its version information; it answers --version, and a start shows the start
# failure in a box that names the runtime and where to get it, and ends with status 1 once the
# box is answered, with the runtime's error on the error stream, without touching the user's
# window state and releasing its single-instance hold (the next start is a first copy again,
# not a hand-over); the uninstaller leaves the data.
# $1: the release setup program; $2 and $3: the test build's zelk_win32_message_box_reader.exe
# and zelk_win32_program_identity.exe. Runs in the prefix scripts/test-windows made.
set -euo pipefail
setup=$1
box_reader=$2
identity_reader=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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
version=${version##* }

# What the shell shows for the program, its shortcut and its uninstall entry.
identity=$(wine "$identity_reader" "$(winepath -w "$program_dir/zelk-desktop.exe")" </dev/null 2>&1 | tr -d '\r') ||
  fail "the program's resources cannot be read: $identity"
expected=()
for size in $(ls "$source_dir"/icons/png/zelk-*.png | sed -E 's/.*zelk-([0-9]+)\.png$/\1/' | sort -n); do
  ((size < 16 || size > 256)) && continue
  ((size == 256)) && expected+=("icon $size png") || expected+=("icon $size bitmap")
done
expected+=("file-version $version.0" "product-version $version.0" "translation 041204b0")
for key in CompanyName=ZELK FileDescription=ZELK FileVersion=$version InternalName=zelk-desktop LegalCopyright=ZELK \
  OriginalFilename=zelk-desktop.exe ProductName=ZELK ProductVersion=$version; do
  expected+=("$key")
done
[[ $identity == "$(printf '%s\n' "${expected[@]}" | head -c -1)" ]] ||
  fail "the program's resources are:"$'\n'"$identity"$'\n'"expected:"$'\n'"$(printf '%s\n' "${expected[@]}")"

mkdir -p "$user_data"
state='{"main":{"width":440,"height":860,"x":10,"y":20,"visible":true,"decorated":true}}'
printf '%s' "$state" >"$user_data/.window-state.json"
for attempt in first again; do
  wine "$program_dir/zelk-desktop.exe" </dev/null >"$work/out" 2>"$work/err" &
  program=$!
  # The box the user sees; the program waits in it until it is answered.
  box=$(wine "$box_reader" 60 ZELK </dev/null 2>/dev/null | tr -d '\r') || {
    kill "$program" 2>/dev/null || true
    fail "$attempt start showed no box: $(tr -d '\r' <"$work/err")"
  }
  status=0
  wait "$program" || status=$?
  err=$(tr -d '\r' <"$work/err")
  [[ $status == 1 ]] || fail "$attempt start ended with $status after its box: $err"
  [[ $box == "title: ZELK"$'\n'"text:"$'\n'"ZELK 를 시작하지 못했어요."$'\n'* ]] || fail "$attempt start's box: $box"
  [[ $box == *"Microsoft Edge WebView2 런타임이 필요해요."* && $box == *"https://go.microsoft.com/fwlink/p/?LinkId=2124703 에서 설치"* ]] ||
    fail "$attempt start's box does not say where to get the runtime: $box"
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
