#!/usr/bin/env bash
# Packaging tests: the Debian package of a build, the release command's
# refusals, and the Windows setup program under wine.
#   tests/packaging/run.sh BUILD_DIR [unittest arguments, e.g. -p 'test_x.py']
set -euo pipefail
export VELMORA_BUILD_DIR=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
cd "$here"
exec /usr/bin/python3 -m unittest discover -s "$here" -p 'test_*.py' "$@"
