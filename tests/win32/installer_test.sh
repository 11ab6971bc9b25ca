#!/usr/bin/env bash
# The setup program under Wine, in the prefix scripts/test-windows made: a silent install (files,
# the Start-menu shortcut, the uninstall entry), the updater's passive
# command line starting the installed program again with its arguments exactly (and, without a
# WebView2 runtime, telling so in an OK box first), and the uninstaller removing everything but
# the user's data; then a folder the user chose, given by a /D= that ends the command line,
# which the program's arguments do not carry. $1: the setup program; the installed program is a
# stand-in that records its arguments. $2 $3: the helpers wait_window and run_command_line.
set -euo pipefail
setup=$1 wait_window=$2 run_command_line=$3
# Wine's menu builder would copy the shortcut into the Linux desktop's menus: not here.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
fail() { echo "FAIL: $*" >&2; exit 1; }
unix_path() { winepath -u "$(wine cmd.exe /c "echo $1" 2>/dev/null </dev/null | tr -d '\r')" 2>/dev/null; }

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.pomet.desktop'
webview_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
local_data=$(unix_path '%LOCALAPPDATA%')
roaming=$(unix_path '%APPDATA%')
program_dir=$local_data/Programs/ZELK
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/ZELK.lnk"
user_data=$roaming/com.pomet.desktop
chosen_windows='C:\설치 폴더\ZELK 메신저'
chosen_dir=$(winepath -u "$chosen_windows" 2>/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"; wine reg delete "$webview_key" /f >/dev/null 2>&1 </dev/null || true' EXIT

# What an earlier run left; no WebView2 runtime (Wine has none).
rm -rf "$program_dir" "$shortcut" "$user_data" "$chosen_dir"
wine reg delete "$uninstall_key" /f >/dev/null 2>&1 </dev/null || true
wine reg delete "$webview_key" /f >/dev/null 2>&1 </dev/null || true

registry_mentions() {
  wine reg export HKCU "$work/hkcu.reg" /y >/dev/null 2>&1 </dev/null
  iconv -f UTF-16LE -t UTF-8 "$work/hkcu.reg" | grep -i -E 'com\.pomet\.desktop|zelk' || true
}
wait_gone() {
  for _ in $(seq 100); do [[ ! -e $1 ]] && return 0; sleep 0.2; done
  return 1
}
[[ -z $(registry_mentions) ]] || fail "the registry mentions the program before the install"

# Silent install: without a WebView2 runtime too, it shows nothing (a box would stop it here).
timeout 120 wine "$setup" /S </dev/null
for file in zelk-desktop.exe WebView2Loader.dll uninstall.exe; do
  [[ -f $program_dir/$file ]] || fail "$file is not installed"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
# (The shortcut's application id goes through its property store, which Wine keeps in memory
# and does not write into the link: only Windows can show it.)
# (Read whole before it is searched: grep -q would end the pipe while wine still writes.)
entry=$(wine reg query "$uninstall_key" /v UninstallString </dev/null) || fail "no uninstall entry"
grep -q 'uninstall.exe' <<<"$entry" || fail "no uninstall entry: $entry"
entry=$(wine reg query "$uninstall_key" /v DisplayVersion </dev/null) || fail "the uninstall entry has no version"
grep -q '0\.2\.3' <<<"$entry" || fail "the uninstall entry has no version: $entry"

# The updater's command line: passive, an update, start the program again with its arguments.
# Wine quotes these arguments into the line the updater writes for them,
# /P /UPDATE /R /ARGS --minimized "a b" 젤크 (the core's nsis_parameters, tested with the core).
export ZELK_RECORDING_FILE
ZELK_RECORDING_FILE=$(winepath -w "$work/started.txt" 2>/dev/null)
# The passive setup tells that the runtime is missing, in a box with an OK button only, and
# goes on once it is pressed.
wine "$setup" /P /UPDATE /R /ARGS --minimized "a b" '젤크' </dev/null &
setup_pid=$!
wine "$wait_window" '#32770' 'ZELK 설치' 60 --press ok </dev/null >"$work/box.txt" 2>/dev/null ||
  fail "the passive setup showed no box about the missing WebView2 runtime"
box=$(tr -d '\r' <"$work/box.txt")
grep -q 'WebView2 런타임이 필요해요' <<<"$box" || fail "the box says: $box"
# Besides the message, its one control with a text is the OK button.
buttons=$(grep -v -e 'WebView2' -e 'https://' -e '^$' <<<"$box" || true)
[[ $buttons =~ ^(\&?OK|확인)$ ]] || fail "the box asks a question, its buttons: $buttons"
code=0
wait "$setup_pid" || code=$?
(( code == 0 )) || fail "the passive setup ended with $code"
for _ in $(seq 100); do [[ -s $work/started.txt ]] && break; sleep 0.2; done
[[ -s $work/started.txt ]] || fail "the program was not started after the update"
expected=$'--minimized\na b\n젤크'
[[ $(cat "$work/started.txt") == "$expected" ]] || fail "the program was started with: $(cat "$work/started.txt")"

# The user's data, which the uninstaller leaves.
mkdir -p "$user_data"
echo '{}' >"$user_data/.window-state.json"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v ZELK /d '"C:\x\zelk-desktop.exe" --minimized' /f >/dev/null </dev/null

wine "$program_dir/uninstall.exe" /S </dev/null
wait_gone "$program_dir" || fail "the program folder is left: $(ls -A "$program_dir")"
[[ ! -e $shortcut ]] || fail "the shortcut is left"
wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null && fail "the uninstall entry is left"
mentions=$(registry_mentions)
[[ -z $mentions ]] || fail "the registry still mentions the program: $mentions"
[[ -f $user_data/.window-state.json ]] || fail "the user's data was removed"
rm -rf "$user_data"

# A folder of the user's (blanks, Korean), by a /D= that ends the command line unquoted, as the
# updater passes it: the program goes there, the entry records it, and the started program's
# arguments do not carry it. (A runtime on record: no box.)
wine reg add "$webview_key" /v pv /d 120.0.2210.91 /f >/dev/null </dev/null
rm -f "$work/started.txt"
code=0
wine "$run_command_line" "$(winepath -w "$setup" 2>/dev/null) /P /UPDATE /R /ARGS --minimized \"a b\" 젤크 /D=$chosen_windows" \
  </dev/null || code=$?
(( code == 0 )) || fail "the setup with /D= ended with $code"
for _ in $(seq 100); do [[ -s $work/started.txt ]] && break; sleep 0.2; done
[[ $(cat "$work/started.txt" 2>/dev/null) == "$expected" ]] ||
  fail "with /D= the program was started with: $(cat "$work/started.txt" 2>/dev/null)"
[[ -f $chosen_dir/zelk-desktop.exe ]] || fail "nothing was installed in the folder /D= gave"
[[ ! -e $program_dir ]] || fail "the setup with /D= installed in the default folder"
wine reg export "$uninstall_key" "$work/entry.reg" /y >/dev/null 2>&1 </dev/null
iconv -f UTF-16LE -t UTF-8 "$work/entry.reg" | grep -q -F '"InstallLocation"="C:\\설치 폴더\\ZELK 메신저"' ||
  fail "the uninstall entry does not record the folder /D= gave"
wine "$chosen_dir/uninstall.exe" /S </dev/null
wait_gone "$chosen_dir" || fail "the chosen folder is left: $(ls -A "$chosen_dir")"
echo "installer: all checks passed"
