#!/usr/bin/env bash
# Configures and builds one tree. Usage: build.sh <build dir> [cmake options...] [-- targets...]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift

options=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
    options+=("$1"); shift
done

# ccache sees paths inside the checkout relative to the build folder, so another clone of the project, or
# a tree of another name, finds what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

jobs="$(nproc)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}"
if [ ${#targets[@]} -eq 0 ]; then
    cmake --build "$dir" -j "$jobs"
else
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
fi
