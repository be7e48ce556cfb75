#!/usr/bin/env bash
# From a fresh Debian 12 machine to a first archive: installs what is needed,
# builds, and archives the bundled example page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
out="${1:-$PWD/out}"
mkdir -p "$out"
build/webcrate "Example Page" "file://$PWD/examples/example-page/index.html" "$out"
echo "Wrote $out/Example Page.mht"
echo "The program is $PWD/build/webcrate. To run it as plain \`webcrate\` (and read \`man webcrate\`):"
echo "  sudo cmake --install build     # into /usr/local (bin, share/man, share/doc)"
echo "or build and install the Debian package, as the README's \"Installing\" section shows."
