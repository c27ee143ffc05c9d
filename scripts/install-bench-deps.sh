#!/usr/bin/env bash
# Installs what the benchmarks need on top of scripts/install-deps.sh: a
# browser to compare against, the tools that make it trust the test
# authority, and the plotting library. CI never runs the benchmarks, so it
# never needs these.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
"$here/install-deps.sh"

BENCH_PACKAGES=(
  chromium libnss3-tools python3-matplotlib strace
)

missing=()
for p in "${BENCH_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
