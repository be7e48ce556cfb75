#!/usr/bin/env bash
# Builds webcrate into build/ (or the folder given), warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBCRATE_WERROR=ON "$@" >/dev/null
ninja -C "$dir"
