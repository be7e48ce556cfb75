#!/usr/bin/env bash
# Cross-builds the Windows program, build-win/Webcrate.exe (or in the folder
# given), with MinGW-w64, warnings as errors. Its Wine tests are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-win}"
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_CXX_FLAGS=-Werror "$@" >/dev/null
ninja -C "$dir"
