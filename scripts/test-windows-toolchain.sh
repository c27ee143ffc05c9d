#!/usr/bin/env bash
# Builds the Windows toolchain's proof project (tests/win/toolchain) with
# mingw-w64 against the cached Windows libraries and runs its tests under
# wine: the libraries' known answers, C++20 threads and Unicode paths, the
# WebView2 loader with no runtime installed, and the import check of the
# built programs. Installs what is missing first.
#
#   scripts/test-windows-toolchain.sh
#
# Build folder: $VELMORA_WIN_TOOLCHAIN_BUILD_DIR (default build-win-toolchain).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

deps=$(bash scripts/install-windows-deps.sh)
eval "$(bash scripts/restore-webview2.sh)"
build=${VELMORA_WIN_TOOLCHAIN_BUILD_DIR:-build-win-toolchain}
jobs=$(nproc)

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
velmora_wine_prepare
# The build already runs the test programs (to list their tests), so the
# server is up from here on; it is ended at the end only if this run started
# it, since another run may be using the same prefix.
started_server=0
velmora_wine_server_running || started_server=1
velmora_wine_start
end_server() { if ((started_server)); then velmora_wine_end; fi; }
trap end_server EXIT

cmake -S tests/win/toolchain -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORA_WIN_DEPS="$deps" -DVELMORA_WEBVIEW2_SDK="$WEBVIEW2_SDK_DIR" >/dev/null
nice -n 10 cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
