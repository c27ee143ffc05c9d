#!/usr/bin/env bash
# The wine harness: a Windows program's exit status comes through
# scripts/wine-run unchanged, and two runs that both find no prefix boot one
# between them without spoiling it.
#   wine_harness_test.sh <repository root> <exit_status_probe.exe>
set -uo pipefail
root=$1
probe=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for status in 0 1 7 101 255; do
  "$root/scripts/wine-run" "$probe" "$status"
  got=$?
  ((got == status)) || fail "exit status $status came back as $got"
done

# A prefix of this test's own, removed at the end, so the shared one is left
# alone; both runs start before either has booted it.
scratch=$(mktemp -d)
cleanup() {
  WINEPREFIX="$scratch/prefix" /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export VELMORA_WINEPREFIX="$scratch/prefix"
export VELMORA_WINE_END=0
"$root/scripts/wine-run" "$probe" 3 >"$scratch/a.log" 2>&1 &
a=$!
"$root/scripts/wine-run" "$probe" 4 >"$scratch/b.log" 2>&1 &
b=$!
wait "$a"; status_a=$?
wait "$b"; status_b=$?
((status_a == 3)) || fail "first concurrent run ended with $status_a: $(cat "$scratch/a.log")"
((status_b == 4)) || fail "second concurrent run ended with $status_b: $(cat "$scratch/b.log")"
boots=$(cat "$scratch/a.log" "$scratch/b.log" | grep -c 'booting a new wine prefix')
((boots == 1)) || fail "the prefix was booted $boots times"
[[ -f "$scratch/prefix/.velmora-ready" ]] || fail "the prefix is not marked ready"
leftovers=$(find "$scratch" -maxdepth 1 -name '.boot.*' -type d | wc -l)
((leftovers == 0)) || fail "$leftovers half-booted prefixes were left behind"
compgen -G "$scratch/prefix/drive_c/Program Files*/Microsoft/EdgeWebView" >/dev/null &&
  fail "the prefix has a WebView2 runtime"

((failures == 0))
