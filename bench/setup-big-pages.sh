#!/usr/bin/env bash
# Installs the Debian documentation packages whose pages bench/big_pages.py
# saves: nodejs-doc (api/all.html), rust-doc (the avx512f.rs.html source
# listing) and python3.11-doc (contents.html). About 600 MB, so the test
# suite's dependencies leave them out.
#
# usage: bench/setup-big-pages.sh [package ...]   (default: all three)
set -euo pipefail
packages=("$@")
[[ ${#packages[@]} -gt 0 ]] || packages=(nodejs-doc rust-doc python3.11-doc)
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
$SUDO apt-get update -q
# Waits for another apt-get to finish instead of failing on its lock.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${packages[@]}"
