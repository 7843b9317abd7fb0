#!/usr/bin/env bash
# Builds the release tree and runs every benchmark (or those whose name matches $1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
filter=${1:-}
for bench in "$root"/build/release/bench/bench-*; do
  [ -x "$bench" ] || continue
  [ -z "$filter" ] || [[ "$(basename "$bench")" == *"$filter"* ]] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
