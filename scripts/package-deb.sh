#!/usr/bin/env bash
# Makes the Debian package from a built tree: every file comes from the
# build's install() rules, the dependencies from the binaries themselves.
#
#   scripts/package-deb.sh [BUILD_DIR [OUT_DIR]]     (defaults: build, build/packages)
#   scripts/package-deb.sh build out --notes notes.txt
#
# Prints the package's path. A build with the development update key gets a
# version ending in "~dev", which every release of the same version replaces.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=build
out=""
notes=""
positional=()
while (($#)); do
  case "$1" in
    --notes) notes=$2; shift 2 ;;
    -*) echo "package-deb.sh: unknown option $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} > 0)) && build=${positional[0]}
((${#positional[@]} > 1)) && out=${positional[1]}
build=$(realpath "$build")
out=${out:-$build/packages}
mkdir -p "$out"
out=$(realpath "$out")

facts="$build/packaging/package.env"
[[ -f "$facts" ]] || { echo "package-deb.sh: $build is not a configured build tree" >&2; exit 1; }
# shellcheck source=/dev/null
source "$facts"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
package=velmora-ia
doc="$tree/usr/share/doc/$package"

DESTDIR="$tree" cmake --install "$build" --prefix /usr --strip >/dev/null
[[ -x "$tree/usr/bin/velmora-ia" ]] || { echo "package-deb.sh: the build installs no program" >&2; exit 1; }
# Debian keeps manual pages compressed.
find "$tree/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} + 2>/dev/null || true

install -d "$doc"
install -m 0644 "$root/packaging/linux/copyright" "$doc/copyright"
# A native package (its version has no Debian revision) keeps its changelog
# as changelog.gz, in Debian's format.
maintainer="Solvaren <suporte@velmora-ia.com.br>"
date=$(date -R -u ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
{
  echo "$package ($VELMORA_DEBIAN_VERSION) stable; urgency=medium"
  echo
  if [[ -n "$notes" ]]; then
    while IFS= read -r line || [[ -n "$line" ]]; do
      [[ -n "${line// /}" ]] && echo "  * $line"
    done <"$notes"
  else
    echo "  * VELMORA IA $VELMORA_VERSION."
  fi
  echo
  echo " -- $maintainer  $date"
} | gzip -9n >"$doc/changelog.gz"

# Ownership comes from dpkg-deb; modes are set here, whatever the umask was.
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +
find "$tree/usr/bin" -type f -exec chmod 0755 {} +

# The libraries' packages, read off every executable and shared object.
mapfile -t objects < <(find "$tree" -type f -exec sh -c 'head -c4 "$1" | grep -q "ELF"' _ {} \; -print)
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${objects[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n "$depends" ]] || { echo "package-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

install -d "$tree/DEBIAN"
(cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
chmod 0644 "$tree/DEBIAN/md5sums"
size=$(du -k -s --exclude=DEBIAN "$tree" | cut -f1)
cat >"$tree/DEBIAN/control" <<EOF
Package: $package
Version: $VELMORA_DEBIAN_VERSION
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: web
Priority: optional
Homepage: https://$VELMORA_WORKSPACE_HOST/
Description: VELMORA IA — VELMORA Workspace desktop
 The desktop edition of the VELMORA Workspace: one window that shows the
 hosted Workspace, keeps its sign-in flows in the window and hands every
 other address to the browser. It lives in the notification area, remembers
 its window, never runs twice and updates itself with signed packages.
EOF

deb="$out/${package}_${VELMORA_DEBIAN_VERSION}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
echo "$deb"
