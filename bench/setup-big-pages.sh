#!/usr/bin/env bash
# Fetches the Debian documentation packages whose pages bench/big_pages.py
# saves: nodejs-doc (api/all.html), rust-doc (the avx512f.rs.html source
# listing) and python3.11-doc (contents.html), with the packages they
# depend on (their pages link to scripts and fonts there). Each is
# downloaded with `apt-get download` and unpacked with `dpkg-deb -x` into a
# cache folder, about 700 MB, and not installed: nodejs-doc conflicts with
# the nodejs package that Playwright's node comes from, and the system
# stays as it was.
#
# usage: bench/setup-big-pages.sh [package ...]   (default: all three)
# The cache is $WEBCRATE_BIG_PAGES, else ~/.cache/webcrate-big-pages; the
# packages' files land in its root/ folder (root/usr/share/doc/...).
# Needs the package lists (`apt-get update`), not root.
set -euo pipefail
packages=("$@")
[[ ${#packages[@]} -gt 0 ]] || packages=(nodejs-doc rust-doc python3.11-doc)
cache=${WEBCRATE_BIG_PAGES:-${XDG_CACHE_HOME:-$HOME/.cache}/webcrate-big-pages}

for tool in apt-get apt-cache dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "setup-big-pages: $tool not found (a Debian system is needed)" >&2; exit 1; }
done
for p in "${packages[@]}"; do
  if ! apt-cache show "$p" >/dev/null 2>&1; then
    echo "setup-big-pages: apt knows no package $p; if the name is right, its list is missing: run \`apt-get update\` (as root)" >&2
    exit 1
  fi
done

# One level of Depends is enough: these are scripts and fonts, whose own
# dependencies the pages do not link to.
mapfile -t deps < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances --no-pre-depends "${packages[@]}" |
  sed -n 's/^ *Depends: \([^<].*\)$/\1/p' | sort -u)

mkdir -p "$cache/debs" "$cache/root"
cd "$cache/debs"
wanted=()
for p in "${packages[@]}" "${deps[@]}"; do
  # A package downloaded before is kept: the cache is for reruns.
  compgen -G "${p}_*.deb" >/dev/null || wanted+=("$p")
done
if [[ ${#wanted[@]} -gt 0 ]]; then
  echo "setup-big-pages: downloading ${wanted[*]} into $cache/debs"
  apt-get download -q "${wanted[@]}" 2> >(grep -v 'Download is performed unsandboxed' >&2)
fi
for p in "${packages[@]}" "${deps[@]}"; do
  for deb in "${p}"_*.deb; do dpkg-deb -x "$deb" "$cache/root"; done
done
echo "setup-big-pages: ${packages[*]} unpacked in $cache/root"
