#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian's packages.
# Idempotent: when every package is already present it returns without
# touching the network.
#   scripts/install-deps.sh              the build and the tests
#   scripts/install-deps.sh --build-only the build only
#   scripts/install-deps.sh --bench      the tests and the benchmarks
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libzip-dev libbrotli-dev
  libdbusmenu-glib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  brotli imagemagick icnsutils
)
TEST_PACKAGES=(
  xvfb xauth xdotool x11-utils openbox wmctrl dbus dbus-x11 minisign openssl
  python3 python3-gi python3-pil python3-xlib gir1.2-gtk-3.0 gir1.2-webkit2-4.1 at-spi2-core gir1.2-atspi-2.0
  pulseaudio  # a silent capture device for microphone requests
  clang libclang-rt-14-dev util-linux iproute2 ca-certificates curl zip
  llvm  # llvm-symbolizer, for readable stacks in sanitizer and fuzzer reports
  fonts-dejavu-core
  # The dictionaries the web view checks spelling with; the program needs them
  # at run time too, so the Debian package depends on them.
  hunspell-pt-br hunspell-en-us
  xclip  # reads the desktop's clipboard back in the end-to-end tests
  # Packages and releases: the Debian package's checks, the Windows setup
  # program and its tests under wine (with a stand-in built by mingw-w64).
  dpkg-dev lintian desktop-file-utils appstream nsis wine wine64 g++-mingw-w64-x86-64-posix
)

# Only the benchmarks need these: a browser to compare against, the tools that
# make it trust the test authority, and the plotting library. CI never runs
# the benchmarks, so it never installs them.
BENCH_PACKAGES=(
  chromium libnss3-tools python3-matplotlib strace
)

want=("${BUILD_PACKAGES[@]}")
case "${1:-}" in
  --build-only) ;;
  --bench) want+=("${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}") ;;
  *) want+=("${TEST_PACKAGES[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
