#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (also
# under AddressSanitizer and UndefinedBehaviorSanitizer), the scripts in a real
# web engine, and the built program end to end.
#
#   scripts/test.sh            everything
#   scripts/test.sh unit       only the unit tests (plain and sanitized)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)
build=${VELMORA_BUILD_DIR:-build}
asan_build=${VELMORA_ASAN_BUILD_DIR:-build-asan}
# CI sets VELMORA_WARNINGS_AS_ERRORS=ON; a user's build only shows warnings.
werror=-DVELMORA_WARNINGS_AS_ERRORS=${VELMORA_WARNINGS_AS_ERRORS:-OFF}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
cmake --build "$build" -j "$jobs"

# The core's unit tests once more with the sanitizers; the window shell is left
# out there, since its tests run the real engine, which is not built for them.
cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
  -DVELMORA_BUILD_SHELL=OFF "$werror"
cmake --build "$asan_build" -j "$jobs"

status=0

# The Windows edition, cross-compiled before any test runs: the release round
# trip among the Linux tests drives its update client under wine.
win_build=${VELMORA_WIN_BUILD_DIR:-build-win}
win_built=0
if VELMORA_WIN_BUILD_DIR=$win_build bash scripts/build-windows.sh "$werror" >/dev/null; then
  win_built=1
else
  status=1
fi
export VELMORA_WIN_BUILD_DIR=$win_build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$asan_build" -L unit --output-on-failure -j "$jobs" || status=1
if [[ "${1:-all}" == "unit" ]]; then
  ctest --test-dir "$build" -L unit --output-on-failure -j "$jobs" || status=1
else
  ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1
fi
[[ "${1:-all}" == "unit" ]] || bash scripts/fuzz.sh 8 || status=1

# The Windows edition under wine: the core's unit tests, the Win32
# facilities (under one Xvfb, since they show windows), the missing-runtime
# run of the program, and the imports of the program.
if ((win_built)); then
  xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$win_build" --output-on-failure -j 2 -E '^win_e2e$' || status=1
  ctest --test-dir "$win_build" --output-on-failure -R '^win_e2e$' || status=1
  bash scripts/check-pe-imports.sh "$win_build/velmora-ia.exe" || status=1
  (source scripts/wine-env.sh && velmora_wine_end)
fi
exit $status
