#!/usr/bin/env bash
# Builds and runs the update client's benchmark against a finished build of
# the core library. Kept out of the test suite: it prints figures only.
#   bench/run.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
root=$(dirname "$here")
mkdir -p "$build/bench"
# shellcheck disable=SC2046
c++ -std=gnu++20 -O2 -DNDEBUG -I"$root" -I"$root/tests/unit" -I"$build/generated" \
  -DVELMORA_FIXTURES_DIR="\"$root/tests/fixtures\"" \
  "$here/update_bench.cpp" "$build/platform/posix/libvelmora_curl.a" \
  "$build/platform/posix/libvelmora_posix.a" "$build/libvelmora_core.a" \
  $(pkg-config --libs libsodium libzip libcurl libbrotlidec) -lpthread \
  -o "$build/bench/update_bench"
exec "$build/bench/update_bench"
