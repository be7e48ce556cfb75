#!/usr/bin/env bash
# Runs the whole test suite: unit, integration and browser tests, in a normal
# build and again under AddressSanitizer + UndefinedBehaviorSanitizer, then a
# short fuzzing run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

scripts/build.sh build
(cd build && ctest --output-on-failure -j 8)

scripts/build.sh build-asan -DWEBCRATE_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j 8)

scripts/test-package.sh
scripts/test-windows.sh
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh "${FUZZ_SECONDS:-15}"; fi
echo "All tests passed."
