#!/usr/bin/env bash
# Configures and builds into build/<variant>: release by default, "sanitize" with
# ASan+UBSan, "tsan" with ThreadSanitizer.
# Usage: scripts/build.sh [release|sanitize|tsan] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-release}
shift || true
"$root/scripts/install-deps.sh"
case "$variant" in
  release)  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DMURV_SANITIZE=ON -DMURV_BUILD_BENCH=OFF) ;;
  tsan)     flags=(-DCMAKE_BUILD_TYPE=Debug -DMURV_SANITIZE=thread -DMURV_BUILD_BENCH=OFF) ;;
  *) echo "unknown build variant: $variant" >&2; exit 2 ;;
esac
build="$root/build/$variant"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$build" -- "$@"
