#!/usr/bin/env bash
# The WinHTTP client's tests under Wine against real HTTPS servers on localhost: starts them
# (tests/win32/https_server.py, with a test authority of its own) and the loopback proxies
# (tests/win32/https_proxy.py), puts the authority into the prefix's user root store for the
# run, runs the test program and takes the authority out again. The tests set the user's proxy
# settings themselves and put them back; a run cut short has them put back here. $1: the test
# program; the rest goes to it. Runs in the prefix scripts/test-windows made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
proxy_pid=
root_key=
settings_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
settings=
cleanup() {
  [[ -n $root_key ]] && wine reg delete "$root_key" /f >/dev/null 2>&1 </dev/null || true
  if [[ $settings == none ]]; then
    wine reg delete "$settings_key" /v DefaultConnectionSettings /f >/dev/null 2>&1 </dev/null || true
  elif [[ -n $settings ]]; then
    wine reg add "$settings_key" /v DefaultConnectionSettings /t REG_BINARY /d "$settings" /f >/dev/null 2>&1 </dev/null || true
  fi
  [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The servers end when this script does, however it ends: their stdin is a pipe it holds.
exec 4> >(exec /usr/bin/python3 -B "$here/https_server.py" "$work" >"$work/server.log" 2>&1)
server_pid=$!
for _ in $(seq 300); do [[ -s $work/ports ]] && break; sleep 0.05; done
[[ -s $work/ports ]] || { cat "$work/server.log" >&2; fail "the test servers did not start"; }
read -r good other_ca other_name plain <"$work/ports"

exec 5> >(exec /usr/bin/python3 -B "$here/https_proxy.py" "$work" >"$work/proxy.log" 2>&1)
proxy_pid=$!
for _ in $(seq 300); do [[ -s $work/proxy-ports ]] && break; sleep 0.05; done
[[ -s $work/proxy-ports ]] || { cat "$work/proxy.log" >&2; fail "the test proxies did not start"; }
read -r proxy sign_in <"$work/proxy-ports"

# The user's proxy settings as they are before the run ("none": no value).
settings=$( { wine reg query "$settings_key" /v DefaultConnectionSettings </dev/null 2>/dev/null || true; } |
  tr -d '\r' | awk '$1 == "DefaultConnectionSettings" { print $3; found = 1 } END { if (!found) print "none" }')

# An authority that a run cut short left trusted goes first: its blob holds its name.
root_store='HKCU\Software\Microsoft\SystemCertificates\Root\Certificates'
name_hex=$(printf 'ZELK desktop test ca' | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)
# (A new prefix has no such key at all; the query then fails, which is no error here.)
{ wine reg query "$root_store" /s </dev/null 2>/dev/null || true; } | tr -d '\r' |
  awk -v name="$name_hex" '/^HKEY/ { key = $0 } toupper($0) ~ name { print key }' | sort -u |
  while read -r stale; do wine reg delete "$stale" /f >/dev/null 2>&1 </dev/null || true; done

# The authority as the system store keeps it: a serialised certificate property (id 32, the
# encoded certificate) under the certificate's SHA-1 thumbprint.
thumbprint=$(openssl x509 -inform DER -in "$work/ca.der" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
blob=$( {
  printf '\x20\x00\x00\x00\x01\x00\x00\x00'
  size=$(stat -c %s "$work/ca.der")
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $((size >> 8 & 255)) $((size >> 16 & 255)) $((size >> 24)))"
  cat "$work/ca.der"
} | od -An -v -tx1 | tr -d ' \n')
root_key="$root_store\\$thumbprint"
wine reg add "$root_key" /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1 </dev/null ||
  fail "the test authority cannot be added to the root store"

# No proxy from the environment between the client and loopback.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
ZELK_TEST_HTTPS_PORTS="$good $other_ca $other_name $plain" ZELK_TEST_PROXY_PORTS="$proxy $sign_in" \
  wine "$program" "$@" </dev/null 4>&- 5>&-
