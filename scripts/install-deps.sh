#!/usr/bin/env bash
# Installs what webcrate needs to build and test, from Debian's packages and
# (for the browser tests only) the npm registry.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libgumbo-dev libgmime-3.0-dev libidn2-dev libpsl-dev publicsuffix nlohmann-json3-dev libgtest-dev
  python3 ca-certificates openssl
)
if [ "${1:-}" = "--test" ]; then
  # The test suite also drives a real browser, benchmarks against nginx, and
  # fuzzes with clang's libFuzzer.
  packages+=(chromium fonts-dejavu-core clang libclang-rt-14-dev nginx-light wget time)
  # Building, checking and installing the Debian package (scripts/test-package.sh).
  packages+=(debhelper dpkg-dev lintian man-db groff-base)
  # The local-network tests make a private network namespace (unshare, ip).
  packages+=(util-linux iproute2)
  # The durability test reads the system calls of a run.
  packages+=(strace)
  # The job-array test starts a one-node Slurm cluster (tests/cluster/).
  packages+=(slurm-wlm munge)
  # The font fallback pages' woff2 and woff copies (tests/browser/make-font-formats.mjs).
  packages+=(woff2 sfnt2woff-zopfli)
  # The Windows program: cross-built with MinGW-w64, tested under Wine.
  packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 xvfb xauth)
  command -v node >/dev/null || packages+=(nodejs npm)
fi

$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"

if [ "${1:-}" = "--test" ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
