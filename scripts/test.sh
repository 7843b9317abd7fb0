#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [release|sanitize|tsan] [extra ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-release}
shift || true
"$root/scripts/build.sh" "$variant"
jobs=$(nproc)
cd "$root/build/$variant"
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
