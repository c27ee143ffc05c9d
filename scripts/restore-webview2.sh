#!/usr/bin/env bash
# Restores Microsoft's WebView2 SDK (NuGet package Microsoft.Web.WebView2) at
# the pinned version and prints where its native parts are, as shell
# assignments that the caller can eval:
#
#   eval "$(scripts/restore-webview2.sh)"
#   WEBVIEW2_SDK_DIR        the package folder (build/native/...)
#   WEBVIEW2_INCLUDE_DIR    WebView2.h and WebView2EnvironmentOptions.h
#   WEBVIEW2_LOADER_DLL     x64 WebView2Loader.dll, shipped beside the program
#   WEBVIEW2_LOADER_STATIC  x64 WebView2LoaderStatic.lib (built for Microsoft's linker)
#
# The packages live outside the clone, keyed by the version; with that
# version already restored, nothing is asked of the network. Nothing of the
# SDK enters the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/velmora-cache.sh
source "$root/scripts/velmora-cache.sh"

WEBVIEW2_VERSION=1.0.4314.35

packages="$(velmora_cache_dir)/nuget/webview2-$WEBVIEW2_VERSION"
sdk="$packages/microsoft.web.webview2/$WEBVIEW2_VERSION"
header="$sdk/build/native/include/WebView2.h"

if [[ ! -f "$header" ]]; then
  command -v dotnet >/dev/null || {
    echo "restore-webview2: the dotnet SDK is needed to restore the WebView2 SDK" >&2
    exit 1
  }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # dotnet writes its obj/ beside the project; the repository stays clean.
  cp "$root/cmake/webview2-sdk/restore.csproj" "$work/"
  mkdir -p "$(dirname "$packages")"
  staging=$(mktemp -d "$packages.XXXXXX")
  if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/restore.csproj" --packages "$staging" \
    -p:WebView2Version="$WEBVIEW2_VERSION" >"$work/restore.log" 2>&1; then
    cat "$work/restore.log" >&2
    rm -rf "$staging"
    echo "restore-webview2: dotnet restore of Microsoft.Web.WebView2 $WEBVIEW2_VERSION failed" >&2
    exit 1
  fi
  # Another restore of the same version may have finished meanwhile; either
  # result is the same package.
  if [[ -f "$header" ]]; then
    rm -rf "$staging"
  else
    rm -rf "$packages"
    mv "$staging" "$packages"
  fi
fi

for f in "$header" "$sdk/build/native/include/WebView2EnvironmentOptions.h" \
  "$sdk/build/native/x64/WebView2Loader.dll" "$sdk/build/native/x64/WebView2LoaderStatic.lib"; do
  [[ -f "$f" ]] || { echo "restore-webview2: $f is missing from the package" >&2; exit 1; }
done

printf 'WEBVIEW2_VERSION=%q\n' "$WEBVIEW2_VERSION"
printf 'WEBVIEW2_SDK_DIR=%q\n' "$sdk"
printf 'WEBVIEW2_INCLUDE_DIR=%q\n' "$sdk/build/native/include"
printf 'WEBVIEW2_LOADER_DLL=%q\n' "$sdk/build/native/x64/WebView2Loader.dll"
printf 'WEBVIEW2_LOADER_STATIC=%q\n' "$sdk/build/native/x64/WebView2LoaderStatic.lib"
