#!/usr/bin/env bash
# Cross-compiles the Windows edition: build-win/velmora-ia.exe, its tests and
# their helpers, with the toolchain and libraries of install-windows-deps.sh.
#
#   scripts/build-windows.sh [CMAKE_OPTION...]
#
# Options are added to the configure step (the release command gives the
# release's key and version). VELMORA_WIN_BUILD_DIR names the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

deps=$(bash scripts/install-windows-deps.sh)
eval "$(bash scripts/restore-webview2.sh)"
build=${VELMORA_WIN_BUILD_DIR:-build-win}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVELMORA_WIN_DEPS="$deps" \
  -DVELMORA_WEBVIEW2_SDK="$WEBVIEW2_SDK_DIR" "$@" >&2
nice -n 10 cmake --build "$build" -j "$(nproc)"
echo "$build/velmora-ia.exe"
