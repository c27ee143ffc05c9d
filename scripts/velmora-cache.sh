# Sourced by the Windows build scripts: where caches that outlive a clone live.
# CI works in a fresh clone each time, so third-party builds, the wine prefix
# and restored packages are kept outside it, each under a key made of what
# went into it.

velmora_cache_dir() {
  local dir=${VELMORA_CACHE_DIR:-/var/cache/velmora-ia}
  if ! mkdir -p "$dir" 2>/dev/null || [[ ! -w "$dir" ]]; then
    # Not root and nobody made the system folder ours: the user's cache.
    dir=${XDG_CACHE_HOME:-$HOME/.cache}/velmora-ia
    mkdir -p "$dir"
  fi
  printf '%s\n' "$dir"
}

# A short, path-safe digest of a key text; the full text is kept beside the
# cached result so that a human can see what it was built from.
velmora_cache_key() {
  printf '%s' "$1" | sha256sum | cut -c1-16
}

velmora_pkg_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null
}
