#!/usr/bin/env bash
# Runs the whole end-to-end suite N times in a row against one build and
# prints a line per run (exit status, duration, the machine's load before and
# after, the suite's summary), to show the suite holds on a loaded machine.
# Each run's whole output is kept in OUT_DIR.
#   scripts/e2e-repeat.sh BUILD_DIR N [OUT_DIR]
set -uo pipefail
build=$(realpath "$1")
runs=$2
out=$(realpath -m "${3:-$build/e2e-repeat}")
root=$(dirname "$(dirname "$(realpath "$0")")")
mkdir -p "$out"
failed=0
for i in $(seq 1 "$runs"); do
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s)
  "$root/tests/e2e/run.sh" "$build" >"$out/run-$i.log" 2>&1
  status=$?
  summary=$(grep -E '^(Ran|OK|FAILED)' "$out/run-$i.log" | tr '\n' ' ')
  echo "run $i: exit $status, $(($(date +%s) - start)) s, load $load_before → $(cut -d' ' -f1-3 /proc/loadavg): $summary"
  ((status == 0)) || failed=$((failed + 1))
done
echo "$failed of $runs runs failed"
((failed == 0))
