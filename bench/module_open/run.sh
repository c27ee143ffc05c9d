#!/usr/bin/env bash
# How long opening the window shell's module takes, binding every symbol at
# once (as the launcher does) against binding functions on first call.
#   bench/module_open/run.sh BUILD_DIR [OPENINGS]
# Alternates the two, starting with each in turn, and prints every opening
# in milliseconds and the medians.
set -euo pipefail
build=$(realpath "$1")
openings=${2:-12}
here=$(dirname "$(realpath "$0")")
tool=$(mktemp -d)/module_open
trap 'rm -rf "$(dirname "$tool")"' EXIT
cc -O2 -Wall -Wextra -Werror -o "$tool" "$here/module_open.c" -ldl
module="$build/velmora-ia-shell.so"
declare -A times=([now]="" [lazy]="")
for ((i = 0; i < openings; i++)); do
  if ((i % 2)); then order=(lazy now); else order=(now lazy); fi
  for binding in "${order[@]}"; do
    times[$binding]+=" $("$tool" "$module" "$binding")"
  done
done
for binding in now lazy; do
  median=$(tr ' ' '\n' <<<"${times[$binding]}" | sed '/^$/d' | sort -n |
    awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}')
  echo "$binding:${times[$binding]} (median $median ms)"
done
