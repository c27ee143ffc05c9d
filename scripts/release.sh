#!/usr/bin/env bash
# Makes a release: builds the program with the release key's public key and
# the release's version, packages it, signs every package and writes the
# update manifest, then reads the result back as the update client will.
#
#   scripts/release.sh --key <minisign secret key file> --base-url <https URL>
#                      --out <folder> [--version <version>] [--notes <file>]
#
# --out must not exist or be empty; it gets the packages, their .minisig
# files and latest.json, all at once and only when every check passed. Upload
# the folder's files so that <base URL><file name> serves each of them.
# The build tree is build-release/ (VELMORA_RELEASE_BUILD_DIR overrides it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

key="" base_url="" out="" version="" notes=""
while (($#)); do
  case "$1" in
    --key | --base-url | --out | --version | --notes)
      (($# >= 2)) || fail "$1 needs a value"
      case "$1" in
        --key) key=$2 ;;
        --base-url) base_url=$2 ;;
        --out) out=$2 ;;
        --version) version=$2 ;;
        --notes) notes=$2 ;;
      esac
      shift 2
      ;;
    *) fail "unknown argument $1 (see the usage at the top of scripts/release.sh)" ;;
  esac
done
[[ -n "$key" && -n "$base_url" && -n "$out" ]] || fail "--key, --base-url and --out are required"
[[ -r "$key" ]] || fail "cannot read the secret key $key"
[[ "$base_url" =~ ^https://[^/?#]+(/[^?#]*)?$ ]] ||
  fail "the base URL must be an https URL without query or fragment: $base_url"
[[ "$base_url" == */ ]] || base_url="$base_url/"
if [[ -n "$notes" ]]; then
  [[ -r "$notes" ]] || fail "cannot read the notes $notes"
  iconv -f UTF-8 -t UTF-8 "$notes" >/dev/null 2>&1 || fail "the notes $notes are not UTF-8 text"
fi
if [[ -z "$version" ]]; then
  version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
fi
# Semantic Versioning 2.0.0, without leading letters: the manifest, the
# signatures' trusted comments and the program all carry it as written here.
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-((0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*))?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$'
[[ "$version" =~ $semver ]] || fail "the version is not a Semantic Versioning version: $version"
# Absolute paths: the build below runs in the project's root.
key=$(realpath "$key")
out=$(realpath -m "$out")
[[ -n "$notes" ]] && notes=$(realpath "$notes")
if [[ -e "$out" ]]; then
  [[ -d "$out" && -z "$(ls -A "$out")" ]] || fail "the output folder $out exists and is not empty"
fi

mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$(dirname "$out")/.release.XXXXXX")
trap 'rm -rf "$work"' EXIT
release="$work/release"
mkdir "$release"

# The public key, recreated from the secret key (minisign asks for the key's
# password when it has one).
minisign -R -s "$key" -p "$work/release.pub" >/dev/null ||
  fail "minisign cannot read the secret key $key"
key_line() { sed -n 2p "$1"; }
if [[ "$(key_line "$work/release.pub")" == "$(key_line "$root/tests/fixtures/update-dev-key/minisign.pub")" ]]; then
  fail "refusing the development key: its secret key is public in tests/fixtures/update-dev-key. Sign releases with the release key (README, \"The update key\")."
fi
pubkey=$(base64 -w0 "$work/release.pub")

build=$(realpath -m "${VELMORA_RELEASE_BUILD_DIR:-$root/build-release}")
echo "release.sh: building $version in $build" >&2
# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start), as packages built by dpkg get them.
# They are read in the project's root: they map its path away, and flags
# that change with the folder a release is started from would rebuild it all.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$root"
# The optimisation the tests run (-O2, debug information stripped when
# packaged); GCC 12 reports false -Wrestrict faults in std::string at -O3.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVELMORA_UPDATE_PUBKEY="$pubkey" -DVELMORA_VERSION_OVERRIDE="$version"
nice -n 10 cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "the build failed (in $build)"; }
# shellcheck source=/dev/null
source "$build/packaging/package.env"
[[ "$VELMORA_VERSION" == "$version" && "$VELMORA_DEVELOPMENT_BUILD" == 0 ]] ||
  fail "the build in $build did not take the release's version and key"

packages=()
packages+=("$("$root/scripts/package-deb.sh" "$build" "$release" ${notes:+--notes "$notes"})")

# The Windows package: the same release key and version, built as the
# Windows edition always is.
win_build="$build-windows"
VELMORA_WIN_BUILD_DIR="$win_build" bash "$root/scripts/build-windows.sh" -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_UPDATE_PUBKEY="$pubkey" -DVELMORA_VERSION_OVERRIDE="$version" \
  >"$work/build-windows.log" 2>&1 ||
  { tail -n 40 "$work/build-windows.log" >&2; fail "the Windows build failed (in $win_build)"; }
[[ -f "$win_build/velmora-ia.exe" ]] || fail "the Windows build made no velmora-ia.exe"
packages+=("$("$root/scripts/package-windows.sh" "$win_build/velmora-ia.exe" "$release" --version "$version")")

# One signature per package, prehashed, whose trusted comment binds it to
# this version: a manifest that announces another version is refused.
minisign -S -s "$key" -t "timestamp:$(date +%s)	version:$version" -m "${packages[@]}" >/dev/null ||
  fail "minisign could not sign the packages"

VERSION="$version" BASE_URL="$base_url" NOTES_FILE="$notes" python3 - "$release" "${packages[@]}" <<'EOF'
import base64, datetime, json, os, sys
release, packages = sys.argv[1], sys.argv[2:]
notes = None
if os.environ["NOTES_FILE"]:
    with open(os.environ["NOTES_FILE"], encoding="utf-8") as f:
        notes = f.read().rstrip("\n")
platforms = {}
for package in packages:
    name = os.path.basename(package)
    key = "windows-x86_64" if name.endswith(".exe") else "linux-x86_64"
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode("ascii")
    platforms[key] = {"url": os.environ["BASE_URL"] + name, "signature": signature}
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
manifest = {"version": os.environ["VERSION"], "notes": notes,
            "pub_date": now.strftime("%Y-%m-%dT%H:%M:%SZ"), "platforms": platforms}
with open(os.path.join(release, "latest.json"), "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
EOF

# Read back as the program reads it, and by minisign itself.
"$build/packaging/velmora_release_check" "$release" "$base_url" "$pubkey" >&2 ||
  fail "the release does not pass the update client's checks"
for package in "${packages[@]}"; do
  minisign -V -H -q -p "$work/release.pub" -m "$package" ||
    fail "minisign does not verify $(basename "$package")"
done

[[ -d "$out" ]] && rmdir "$out"
mv "$release" "$out"
echo "release.sh: released $version in $out:" >&2
ls -1 "$out" >&2
