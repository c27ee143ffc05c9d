#!/usr/bin/env bash
# Runs every benchmark against one build: the side-by-side comparison with
# Chromium's app window and the update client's benchmark. Needs root (the
# comparison runs in the end-to-end tests' private namespace) and
# scripts/install-bench-deps.sh.
#   bench/run-all.sh BUILD_DIR [comparison arguments, e.g. --runs 5 --idle-seconds 60]
# Figures land in BUILD_DIR/bench/: compare/{results.json,table.md,figures.png}
# and update.txt.
set -euo pipefail
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
"$here/compare/run.sh" "$build" "$@"
"$here/run.sh" "$build" | tee "$build/bench/update.txt"
echo
echo "figures: $build/bench/compare/table.md, $build/bench/compare/figures.png," \
  "$build/bench/update.txt"
