#!/usr/bin/env bash
# Makes the Windows setup program from a built velmora-ia.exe (and the
# WebView2Loader.dll beside it, when there is one).
#
#   scripts/package-windows.sh EXE [OUT_DIR] [--version VERSION]
#                              [--webview2-url URL]
#
# VERSION defaults to the project's; OUT_DIR to the current folder. Prints the
# setup program's path. --webview2-url replaces the address the setup program
# fetches the WebView2 bootstrapper from (the tests serve it on loopback).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

version="" webview2_url="" positional=()
while (($#)); do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --webview2-url) webview2_url=$2; shift 2 ;;
    -*) echo "package-windows.sh: unknown option $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} >= 1)) || { echo "usage: package-windows.sh EXE [OUT_DIR] [--version VERSION]" >&2; exit 2; }
exe=$(realpath "${positional[0]}")
out=$(realpath "${positional[1]:-.}")
[[ -f "$exe" ]] || { echo "package-windows.sh: no program at $exe" >&2; exit 1; }
command -v makensis >/dev/null || { echo "package-windows.sh: needs makensis (apt-get install nsis)" >&2; exit 1; }
if [[ -z "$version" ]]; then
  version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
fi
[[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+) ]] || { echo "package-windows.sh: bad version $version" >&2; exit 1; }
numeric="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.0"
app_id=$(sed -n 's/^set(VELMORA_APP_ID "\([^"]*\)".*/\1/p' "$root/cmake/BuildSettings.cmake")

mkdir -p "$out"
setup="$out/velmora-ia_${version}_x64-setup.exe"
defines=(-DVERSION="$version" -DVERSION_NUMERIC="$numeric" -DEXE="$exe" -DOUTFILE="$setup"
         -DAPP_ID="$app_id" -DICON="$root/icons/icon.ico")
# The web view's loader travels beside the program it was built with.
loader="$(dirname "$exe")/WebView2Loader.dll"
[[ -f "$loader" ]] && defines+=(-DLOADER="$loader")
[[ -n "$webview2_url" ]] && defines+=(-DWEBVIEW2_BOOTSTRAPPER_URL="$webview2_url")
makensis -V2 -WX -INPUTCHARSET UTF8 "${defines[@]}" "$root/packaging/windows/installer.nsi" >&2
echo "$setup"
