#!/usr/bin/env bash
# Measures velmora-ia side by side with Chromium's app window against the
# fixture Workspace, in the end-to-end tests' private namespace, Xvfb and
# session bus. Needs root (as the end-to-end tests do) and
# scripts/install-bench-deps.sh.
#   bench/compare/run.sh BUILD_DIR [--runs N] [--idle-seconds S] [--out DIR]
#     [--subjects ours,chromium,ours_no_compositing,bare,ours_variant]
#     [--variant-binary PATH] ...
# Writes results.json, table.md and figures.png into --out (default
# BUILD_DIR/bench/compare).
set -euo pipefail
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")

out="$build/bench/compare"
args=()
while (($#)); do
  if [[ "$1" == --out ]]; then
    out=$(realpath -m "$2")
    shift 2
  else
    args+=("$1")
    shift
  fi
done
mkdir -p "$out"

# The bare web view, the engine's own cost without the shell around it.
bare="$out/bare_window"
cc -O2 -Wall -Wextra -Werror -o "$bare" "$here/bare_window.c" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
export VELMORA_BENCH_BARE_WINDOW="$bare"

VELMORA_E2E_XVFB=1 VELMORA_E2E_ARTIFACTS="$out/artifacts" \
  "$root/tests/e2e/with-fixture-namespace.sh" "$build" \
  dbus-run-session -- /usr/bin/python3 "$here/compare.py" --out "$out" "${args[@]}"
/usr/bin/python3 "$here/report.py" "$out/results.json" --plot "$out/figures.png" \
  --table "$out/table.md"
