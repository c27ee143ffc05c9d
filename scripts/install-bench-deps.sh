#!/usr/bin/env bash
# Installs what the benchmarks need on top of what the tests need.
exec "$(dirname "$(realpath "$0")")/install-deps.sh" --bench
