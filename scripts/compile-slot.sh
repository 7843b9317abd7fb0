#!/usr/bin/env bash
# Compiler launcher: runs the compile (through ccache when present) once one of the machine's
# compile slots is free, so several build trees on one machine cannot exhaust its memory.
# MURV_COMPILE_SLOTS overrides the slot count (default: processor count).
slots=${MURV_COMPILE_SLOTS:-$(nproc)}
dir="${TMPDIR:-/tmp}/murv-compile-slots"
mkdir -p "$dir" 2>/dev/null
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(ccache)
exec flock "$dir/slot-$((RANDOM % slots))" "${launcher[@]}" "$@"
