#!/usr/bin/env bash
# Installs what the Windows edition's build needs and prints the prefix with
# its third-party libraries, built as static libraries for x86_64-w64-mingw32:
#
#   deps=$(scripts/install-windows-deps.sh)
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_WIN_DEPS="$deps"
#
# Debian ships zlib for mingw (libz-mingw-w64-dev) but not brotli, libsodium or
# libzip, so they are built here from Debian's source packages at pinned
# versions, together with GoogleTest/GoogleMock from /usr/src/googletest and
# the nlohmann-json headers. The prefix is cached outside the clone, keyed by
# the pins, the compiler and RECIPE; with the key already built this takes well
# under a second. Build logs go to stderr only on failure; stdout carries the
# prefix and nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/velmora-cache.sh
source "$root/scripts/velmora-cache.sh"

# Raise this whenever the way the libraries are built changes, so that every
# machine rebuilds them once.
RECIPE=1

# Source packages: name, exact Debian version, the suite that serves it.
# brotli's security update (1.0.9-2+deb12u1) is listed by bookworm-security
# but its source files are not served by the mirror we reach, so the release's
# own version is pinned until they are.
SOURCES=(
  "brotli 1.0.9-2 bookworm"
  "libsodium 1.0.18-1+deb12u1 bookworm"
  "libzip 1.7.3-1 bookworm"
)

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools libz-mingw-w64-dev wine wine64
  dpkg-dev cmake ninja-build make pkg-config autoconf automake libtool
  googletest nlohmann-json3-dev
  xvfb xauth zip
)

log() { printf 'install-windows-deps: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

install_packages() {
  local missing=() p installed
  # One query for all of them: this runs on every build.
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  for p in "${PACKAGES[@]}"; do
    grep -qx "$p install ok installed" <<<"$installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# apt-get source needs deb-src lines, which Debian's images leave out.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  log "adding deb-src lines for bookworm"
  $SUDO tee /etc/apt/sources.list.d/velmora-ia-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq >&2
}

served_versions() {
  local listing
  listing=$(apt-cache showsrc "$1" 2>/dev/null || true)
  sed -n 's/^Version: //p' <<<"$listing" | sort -u
}

# Fetches one pinned source package into the current folder and prints the
# folder it unpacked to. A pin that the mirrors no longer serve is an error
# with the versions they do serve, never a silent move to another version.
fetch_source() {
  local name=$1 version=$2 suite=$3
  if ! served_versions "$name" | grep -x "$version" >/dev/null; then
    $SUDO apt-get update -qq >&2
  fi
  if ! served_versions "$name" | grep -x "$version" >/dev/null; then
    die "the pinned source package $name $version is no longer served; served now: $(served_versions "$name" | tr '\n' ' ')
— pin one of those in scripts/install-windows-deps.sh"
  fi
  # "name=version" is not honoured by apt-get source when a binary package has
  # the same name, so the suite selects and the .dsc is checked afterwards.
  if ! apt-get source -q "$name/$suite" >source-"$name".log 2>&1; then
    cat source-"$name".log >&2
    die "apt-get source $name/$suite failed"
  fi
  local dsc
  dsc=$(ls "${name}"_*.dsc)
  local got
  got=$(sed -n 's/^Version: //p' "$dsc")
  [[ "$got" == "$version" ]] || die "$suite serves $name $got, not the pinned $version"
  printf '%s/%s\n' "$PWD" "$(ls -d "${name}"-*/ | head -n1 | tr -d /)"
}

# Runs a build step with its output in a log that is shown only on failure.
run_logged() {
  local logfile=$1
  shift
  if ! "$@" >>"$logfile" 2>&1; then
    tail -n 60 "$logfile" >&2
    die "failed: $* (full log: $logfile)"
  fi
}

cmake_build() {
  local name=$1 src=$2
  shift 2
  local b="$work/build-$name"
  run_logged "$work/$name.log" nice -n 10 cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run_logged "$work/$name.log" nice -n 10 cmake --build "$b" -j "$jobs"
  run_logged "$work/$name.log" env DESTDIR="$dest" cmake --install "$b"
}

build_brotli() {
  local src
  src=$(cd "$work/src" && fetch_source brotli "$(pin brotli)" "$(suite brotli)")
  log "building brotli"
  cmake_build brotli "$src" -DBROTLI_DISABLE_TESTS=ON
  # brotli always builds shared libraries too and names its static ones
  # *-static; keep the static ones under the names its .pc files link.
  local staged="$dest$prefix" lib
  rm -f "$staged"/bin/brotli.exe "$staged"/bin/libbrotli*.dll "$staged"/lib/libbrotli*.dll.a
  for lib in common dec enc; do
    mv "$staged/lib/libbrotli$lib-static.a" "$staged/lib/libbrotli$lib.a"
  done
}

build_libsodium() {
  local src
  src=$(cd "$work/src" && fetch_source libsodium "$(pin libsodium)" "$(suite libsodium)")
  log "building libsodium (a few minutes)"
  (
    cd "$src"
    # Debian's source of libsodium is the upstream repository without a
    # generated configure script; Debian's own build runs autoreconf too.
    run_logged "$work/libsodium.log" nice -n 10 autoreconf -fi
    run_logged "$work/libsodium.log" nice -n 10 ./configure --host=x86_64-w64-mingw32 \
      --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking \
      CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
      RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix CFLAGS="-O2"
    run_logged "$work/libsodium.log" nice -n 10 make -j "$jobs"
    run_logged "$work/libsodium.log" make install DESTDIR="$dest"
  )
}

build_libzip() {
  local src
  src=$(cd "$work/src" && fetch_source libzip "$(pin libzip)" "$(suite libzip)")
  log "building libzip"
  # Reading and writing plain and deflated archives is all we need: no
  # encryption back end, no bzip2 or xz, no tools or tests.
  cmake_build libzip "$src" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_googletest() {
  log "building GoogleTest"
  # Windows' own threads, as GoogleTest's headers assume in every program
  # that includes them; with pthreads detected the library and the tests
  # would disagree about the layout of its mutex.
  # The tests are C++20 and print char8_t strings; a library built in its
  # default C++14 lacks those printers.
  cmake_build googletest /usr/src/googletest -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON -DCMAKE_CXX_STANDARD=20
}

# nlohmann-json is header-only: Debian's headers and CMake package files,
# placed in the prefix so that the Windows build never searches /usr/include.
stage_nlohmann_json() {
  local staged="$dest$prefix"
  mkdir -p "$staged/include" "$staged/share/cmake" "$staged/share/pkgconfig"
  cp -r /usr/include/nlohmann "$staged/include/"
  cp -r /usr/share/cmake/nlohmann_json "$staged/share/cmake/"
  sed "s|^prefix=.*|prefix=$prefix|" /usr/share/pkgconfig/nlohmann_json.pc \
    >"$staged/share/pkgconfig/nlohmann_json.pc"
}

# The prefix holds static libraries only, so what a .pc file calls private is
# needed on every link line: plain `pkg-config --libs` must name it.
flatten_pkgconfig() {
  local pc
  for pc in "$dest$prefix"/lib/pkgconfig/*.pc; do
    python3 - "$pc" <<'PY'
import re, sys
path = sys.argv[1]
lines = open(path).read().splitlines()
fields = {}
for line in lines:
    m = re.match(r'^(Libs|Libs\.private|Requires|Requires\.private):\s*(.*)$', line)
    if m:
        fields[m.group(1)] = m.group(2).strip()
out = []
for line in lines:
    key = line.split(':', 1)[0]
    if key in ('Libs.private', 'Requires.private'):
        continue
    if key == 'Libs':
        line = ('Libs: ' + ' '.join(filter(None, [fields.get('Libs'), fields.get('Libs.private')])))
    if key == 'Requires':
        line = ('Requires: ' + ', '.join(filter(None, [fields.get('Requires'), fields.get('Requires.private')])))
    out.append(line)
if 'Requires' not in fields and fields.get('Requires.private'):
    out.append('Requires: ' + fields['Requires.private'])
open(path, 'w').write('\n'.join(out) + '\n')
PY
  done
  rm -f "$dest$prefix"/lib/*.la
}

source_field() {
  local entry fields
  for entry in "${SOURCES[@]}"; do
    read -r -a fields <<<"$entry"
    if [[ ${fields[0]} == "$1" ]]; then
      printf '%s\n' "${fields[$2]}"
      return 0
    fi
  done
  die "no pinned source package $1"
}
pin() { source_field "$1" 1; }
suite() { source_field "$1" 2; }

install_packages
ensure_deb_src

key_text="recipe $RECIPE"
for entry in "${SOURCES[@]}"; do key_text+="; $entry"; done
for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 googletest \
  nlohmann-json3-dev; do
  key_text+="; $p $(velmora_pkg_version "$p")"
done
cache=$(velmora_cache_dir)/win-deps
prefix="$cache/$(velmora_cache_key "$key_text")"

if [[ -f "$prefix/velmora-deps.key" ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two builds of the same key at once would race on the final rename; the
# second one waits and then finds the first one's result.
exec 9>"$cache/.lock"
flock 9
if [[ -f "$prefix/velmora-deps.key" ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi

jobs=${VELMORA_JOBS:-$(nproc)}
# Everything is built and installed inside a scratch folder next to the cache
# and renamed into place only when complete, so a failed or interrupted build
# leaves nothing that looks like a result.
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
dest="$work/dest"
mkdir -p "$work/src" "$dest"

started=$SECONDS
log "building the Windows libraries into $prefix"
build_brotli
build_libsodium
build_libzip
build_googletest
stage_nlohmann_json
flatten_pkgconfig
printf '%s\n' "$key_text" >"$dest$prefix/velmora-deps.key"

rm -rf "$prefix"
mv "$dest$prefix" "$prefix"
log "done in $((SECONDS - started)) s"
printf '%s\n' "$prefix"
