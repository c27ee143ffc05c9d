# Sourced by everything that runs the Windows edition under wine:
#
#   source scripts/wine-env.sh
#   velmora_wine_prepare           the private prefix, booted once and reused
#   velmora_wine_start             a persistent wineserver for a series of runs
#   "$VELMORA_WINE" program.exe    run (console programs need no DISPLAY)
#   velmora_wine_end               end the wineserver and every program in it
#
# The prefix is private to this project and lives outside the clone, keyed by
# wine's version (a new wine boots a new one). VELMORA_WINEPREFIX overrides it,
# for a caller that wants a prefix of its own.

_velmora_wine_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/velmora-cache.sh
source "$_velmora_wine_dir/velmora-cache.sh"

# Raise this when the way the prefix is prepared changes.
VELMORA_WINE_RECIPE=1

# Debian's /usr/bin/wine looks for a 32-bit wine first and complains when it
# is missing; the programs we build are 64-bit only.
VELMORA_WINE=/usr/lib/wine/wine64
export WINELOADER=$VELMORA_WINE
export WINESERVER=/usr/lib/wine/wineserver
export WINEARCH=win64
export WINEDEBUG=${VELMORA_WINEDEBUG:--all}
# No menu entries, file associations or icons in the user's desktop; no
# prompts to fetch wine's .NET and HTML engine replacements, which nothing of
# ours uses and which could not be downloaded anyway.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# The program must take its missing-runtime path: nothing may point the
# WebView2 loader at a browser build.
unset WEBVIEW2_BROWSER_EXECUTABLE_FOLDER WEBVIEW2_USER_DATA_FOLDER \
  WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS WEBVIEW2_RELEASE_CHANNEL_PREFERENCE

_velmora_wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || "$VELMORA_WINE" --version)
_velmora_wine_key="wine-${_velmora_wine_version//[^A-Za-z0-9.+-]/_}-r$VELMORA_WINE_RECIPE"
export WINEPREFIX=${VELMORA_WINEPREFIX:-$(velmora_cache_dir)/wine/$_velmora_wine_key}

_velmora_wine_log() { printf 'wine-env: %s\n' "$*" >&2; }

# Boots the prefix once. A first boot takes about ten seconds; two callers
# arriving at once must not boot into the same folder, so the boot happens in
# a scratch folder under a lock and is renamed into place when complete.
velmora_wine_prepare() {
  [[ -f "$WINEPREFIX/.velmora-ready" ]] && return 0
  local parent
  parent=$(dirname "$WINEPREFIX")
  mkdir -p "$parent"
  (
    exec 8>"$WINEPREFIX.lock"
    flock 8
    [[ -f "$WINEPREFIX/.velmora-ready" ]] && exit 0
    local scratch
    scratch=$(mktemp -d "$parent/.boot.XXXXXX")
    trap 'WINEPREFIX="$scratch" "$WINESERVER" -k 2>/dev/null; rm -rf "$scratch"' EXIT
    _velmora_wine_log "booting a new wine prefix at $WINEPREFIX"
    # wineboot wants to own the folder it fills.
    rmdir "$scratch"
    if ! WINEPREFIX="$scratch" DISPLAY="" "$VELMORA_WINE" wineboot -i >"$parent/.boot.log" 2>&1; then
      cat "$parent/.boot.log" >&2
      _velmora_wine_log "wineboot failed"
      exit 1
    fi
    WINEPREFIX="$scratch" "$WINESERVER" -w
    _velmora_wine_detach_user_folders "$scratch"
    if ! _velmora_wine_no_webview2 "$scratch"; then
      _velmora_wine_log "the new prefix has a WebView2 runtime; refusing it"
      exit 1
    fi
    printf '%s\n' "$_velmora_wine_key" >"$scratch/.velmora-ready"
    rm -rf "$WINEPREFIX"
    mv "$scratch" "$WINEPREFIX"
    trap - EXIT
  )
}

# wine links Documents, Desktop and the like to the user's real folders; a
# program under test must not write there.
_velmora_wine_detach_user_folders() {
  local link
  for link in "$1"/drive_c/users/*/*; do
    if [[ -L "$link" ]]; then
      rm "$link"
      mkdir -p "$link"
    fi
  done
}

# True when neither the WebView2 runtime's folders nor its registration under
# EdgeUpdate exist in the prefix.
_velmora_wine_no_webview2() {
  local prefix=$1
  if compgen -G "$prefix/drive_c/Program Files*/Microsoft/EdgeWebView" >/dev/null; then
    return 1
  fi
  ! grep -qi 'F3017226-FE2A-4295-8BDF-00C3A9A7E4C5' "$prefix"/*.reg
}

# A wineserver that stays up between programs, so that each start after the
# first is warm (about 0.2 s instead of seconds). It lingers for
# VELMORA_WINE_LINGER seconds after the last program ends (default 60) and then
# ends by itself; velmora_wine_end ends it at once.
velmora_wine_start() {
  velmora_wine_prepare || return 1
  velmora_wine_server_running && return 0
  # Its output goes nowhere: a server that kept the caller's output open would
  # hold a test runner waiting for the end of it until the server exits.
  "$WINESERVER" -p"${VELMORA_WINE_LINGER:-60}" >/dev/null 2>&1 </dev/null || true
  # The first program also starts wine's own background services, which live
  # as long as the server: start them here, with no output to hold either.
  "$VELMORA_WINE" cmd.exe /c exit 0 >/dev/null 2>&1 </dev/null || true
}

# Ends the prefix's wineserver and every Windows program still running in it.
# Only call it when the run that started the server is over: the prefix is
# shared by every caller on the machine that uses the same wine.
velmora_wine_end() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
}

# True when a wineserver is serving the prefix now. The server's socket lives
# in a folder named after the prefix's device and inode: under /tmp/.wine-<uid>
# upstream, under a private /tmp/wine-XXXXXX in Debian's build.
velmora_wine_server_running() {
  local dev ino name dir
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  name=$(printf 'server-%x-%x' "$dev" "$ino")
  for dir in "${TMPDIR:-/tmp}/.wine-$(id -u)" /tmp/.wine-"$(id -u)" /tmp/wine-*; do
    [[ -S "$dir/$name/socket" && -O "$dir/$name/socket" ]] && return 0
  done
  return 1
}
