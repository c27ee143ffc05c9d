#!/usr/bin/env bash
# End-to-end tests of the built program, as a user runs it, on a private
# Xvfb screen and a private session bus.
#   tests/e2e/run.sh BUILD_DIR [unittest arguments...]
set -euo pipefail
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
cd "$here"
VELMORA_E2E_XVFB=1 exec "$here/with-fixture-namespace.sh" "$build" \
  dbus-run-session -- /usr/bin/python3 -m unittest discover -s "$here" -p 'test_*.py' "$@"
