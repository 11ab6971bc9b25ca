#!/usr/bin/env bash
# The program at the end of the session under Wine, in the prefix scripts/test-windows made: its
# window moved and sized, then a session that goes on (WM_ENDSESSION FALSE after every window
# agreed) changes nothing, and a session that ends leaves the window's new place in its state
# file, written once, and the program gone with 0. The end comes from the system
# (`wineboot --end-session`, which ends each process once its windows have answered, as Windows
# may) or from the helper alone (the program must end by itself); with the program idle or its
# tray menu open (a loop of its own on the main thread). $1: the test build of the program;
# $2: the window helper.
set -euo pipefail
program=$1
helper=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
unix_path() { winepath -u "$(wine cmd.exe /c "echo $1" 2>/dev/null </dev/null | tr -d '\r')" 2>/dev/null; }

state_file=$(unix_path '%APPDATA%')/com.pomet.desktop/.window-state.json
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The saved record of the main window as "x y width height".
saved_place() {
  python3 -c 'import json, sys; m = json.load(open(sys.argv[1]))["main"]; print(m["x"], m["y"], m["width"], m["height"])' \
    "$state_file"
}
# The program's exit code in $code once it has ended, within 20 s (in this shell: only it can
# wait for its child).
wait_for_program() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && return 1
  code=0
  wait "$pid" || code=$?
  pid=
}

# how the session ends | the program's state then | where the window is put
cases=(
  "helper idle 130 90 700 500"
  "helper menu 160 110 640 480"
  "wineboot idle 190 70 720 520"
  "wineboot menu 110 130 660 460"
)
for entry in "${cases[@]}"; do
  read -r ender state x y width height <<<"$entry"
  what="session ended by $ender, program $state"
  rm -f "$state_file"
  wine "$program" </dev/null >/dev/null 2>&1 &
  pid=$!
  # Where the window manager let it go: the window's outer corner and inner size.
  placed=$(wine "$helper" place "$x" "$y" "$width" "$height" </dev/null | tr -d '\r') || fail "$what: no main window"
  [[ $placed == "$x $y "* ]] || fail "$what: the window was not moved: $placed"
  if [[ $state == menu ]]; then
    wine "$helper" open-menu </dev/null || fail "$what: the tray menu did not open"
  fi

  wine "$helper" session-goes-on </dev/null || fail "$what: a window held the session up"
  [[ ! -e $state_file ]] || fail "$what: a session that goes on wrote the state: $(cat "$state_file")"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "$what: the program ended although the session goes on"

  if [[ $ender == wineboot ]]; then
    wine wineboot --end-session </dev/null >/dev/null 2>&1 || fail "$what: wineboot failed"
  else
    wine "$helper" session-ends </dev/null || fail "$what: a window held the session up"
    # Written before the program's windows answered: there now, whatever follows.
    [[ -e $state_file ]] || fail "$what: the state was not written when the answer came"
    written=$(stat -c %i "$state_file")
  fi
  wait_for_program || fail "$what: the program did not end"
  [[ $code == 0 ]] || fail "$what: the program ended with $code"
  [[ -e $state_file ]] || fail "$what: no state file"
  [[ $(saved_place) == "$placed" ]] || fail "$what: saved $(saved_place), the window stood at $placed"
  # The file is replaced whole on each write: the same file, so no second write.
  [[ $ender == wineboot || $(stat -c %i "$state_file") == "$written" ]] || fail "$what: the state was written again"
  echo "ok: $what"
done
rm -f "$state_file"
