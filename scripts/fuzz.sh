#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one in turn for a while on a copy
# of its seed corpus. Any crash, leak, undefined behaviour or broken property
# fails the run; the input that caused it is kept under the build folder.
#
#   scripts/fuzz.sh [SECONDS]    seconds per target (default 15, or
#                                VELMORA_FUZZ_SECONDS)
#
#   VELMORA_FUZZ_BUILD_DIR   build folder (default build-fuzz)
#   VELMORA_FUZZ_TARGETS     only these targets, e.g. "semver_fuzzer base64_fuzzer"
#   VELMORA_FUZZ_KEEP_CORPUS folder that receives each target's grown corpus
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-${VELMORA_FUZZ_SECONDS:-15}}
build=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}
targets=${VELMORA_FUZZ_TARGETS:-$(cd fuzz/corpus && ls -d *_fuzzer)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_BUILD_SHELL=OFF -DVELMORA_BUILD_TESTS=OFF
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

# The runs write only into a scratch copy: the committed seeds stay as they are.
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
mkdir -p "$findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
printf '%-30s %8s %12s %10s %8s  %s\n' target seconds executions exec/s corpus findings
for target in $targets; do
  corpus="$work/$target"
  cp -r "fuzz/corpus/$target" "$corpus"
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$target-")
  dict="fuzz/${target%_fuzzer}.dict"
  [[ -f "$dict" ]] && options+=(-dict="$dict")

  log="$work/$target.log"
  started=$SECONDS
  result="none"
  # Targets that write files do it under TMPDIR; the scratch folder takes
  # whatever a run that ends abruptly leaves there.
  mkdir -p "$work/tmp"
  if ! TMPDIR="$work/tmp" "$build/fuzz/$target" "${options[@]}" "$corpus" >"$log" 2>&1; then
    result="FAILED (see below; input kept in $findings)"
    status=1
  fi
  elapsed=$((SECONDS - started))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  printf '%-30s %8s %12s %10s %8s  %s\n' "$target" "$elapsed" "${runs:-?}" "${rate:-?}" "$size" \
    "$result"
  if [[ $result != none ]]; then
    grep -v -e '^#' -e '^INFO' -e 'NEW_FUNC' "$log" | tail -60
  fi
  if [[ -n "${VELMORA_FUZZ_KEEP_CORPUS:-}" ]]; then
    mkdir -p "$VELMORA_FUZZ_KEEP_CORPUS"
    rm -rf "${VELMORA_FUZZ_KEEP_CORPUS:?}/$target"
    cp -r "$corpus" "$VELMORA_FUZZ_KEEP_CORPUS/$target"
  fi
done
exit $status
