#!/usr/bin/env bash
# Runs the script tests in a real WebKitGTK on a private X display of its own.
# Usage: run.sh BUILD_DIR [unittest arguments...]
# Exits non-zero when any test fails or the display cannot be started.
set -euo pipefail

build_dir=${1:?usage: run.sh BUILD_DIR [unittest arguments...]}
shift
[[ -d $build_dir ]] || { echo "run.sh: no build folder $build_dir" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter: PyGObject and the engine's bindings are installed for it.
python=${VELMORA_PYTHON:-/usr/bin/python3}

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-engine.XXXXXX")
xvfb_pid=""
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  # The engine's helper processes end shortly after the test process; the
  # folder is gone once none of them writes to it any more.
  for _ in {1..50}; do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.1
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 20 display <"$work/display"; then
  echo "run.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 2
fi

mkdir -m 0700 "$work/runtime"
mkdir -p "$work/home/.cache" "$work/home/.config" "$work/home/.local/share"
status=0
env PYTHONDONTWRITEBYTECODE=1 DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 MESA_SHADER_CACHE_DISABLE=true \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" \
  VELMORA_SOURCE_DIR="${VELMORA_SOURCE_DIR:-$(cd "$here/../.." && pwd)}" \
  "$python" -m unittest discover -s "$here" -p 'test_*.py' -t "$here" "$@" || status=$?
exit "$status"
