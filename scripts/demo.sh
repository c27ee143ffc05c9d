#!/usr/bin/env bash
# Watches the whole flow without the real Workspace: builds the program and
# runs it against the fixture Workspace server of the end-to-end tests (as
# root, in a private mount namespace). With a DISPLAY the window shows there
# and stays until Ctrl+C; without one it runs under Xvfb and saves screenshots.
#   scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target velmora-ia
[[ -n "${DISPLAY:-}" ]] && export VELMORA_DEMO_WAIT=1
cd tests/e2e
exec ./with-fixture-namespace.sh "$root/build" dbus-run-session -- /usr/bin/python3 demo.py
