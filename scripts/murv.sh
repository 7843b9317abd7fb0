#!/usr/bin/env bash
# Installs what is missing, builds and runs the murv command line with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release murv >/dev/null
exec "$root/build/release/murv-client/murv" "$@"
