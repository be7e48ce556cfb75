#!/usr/bin/env bash
# Cross-builds the Windows program and its test programs, then runs them
# under Wine in a fresh prefix of their own (on a virtual display, for the
# message boxes). Needs g++-mingw-w64-x86-64, wine64 and xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh build-win
# Wine would otherwise ask to install Mono and Gecko, and speak on every call.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WEBCRATE_WIN_BUILD="$PWD/build-win" timeout 900 \
  xvfb-run -a python3 tests/windows/test_windows.py -v
