#!/usr/bin/env bash
# Builds the Debian package the way Debian does (dpkg-buildpackage), checks
# it with lintian and the manual page with groff, installs it on this
# machine with apt, and runs the installed /usr/bin/webcrate on the example
# page. The package is built from a copy of the tree in a temporary folder,
# since dpkg-buildpackage writes into the tree and its parent folder; the
# clone is left as it was. Needs root or sudo (it installs the package).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

for tool in dpkg-buildpackage dh lintian groff man python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-package: $tool not found; run scripts/install-deps.sh --test" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/webcrate-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
took() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f} s')" "$1" "$(now)"; }
fail() { echo "test-package: FAILED: $*" >&2; exit 1; }
start=$(now)

# 1. The manual page: groff reports every warning it has; there must be none.
for man_page in webcrate.1 webcrate-batch.1; do
  warnings=$(groff -man -ww -z "$root/doc/$man_page" 2>&1) || fail "groff could not read doc/$man_page: $warnings"
  [ -z "$warnings" ] || fail "groff warns about doc/$man_page:"$'\n'"$warnings"
  echo "test-package: groff -man -ww -z doc/$man_page: no warnings"
done

# 2. Build from a copy of what git tracks (and new files it does not ignore),
# so no build folder or node_modules goes along and nothing lands in the clone.
src="$work/webcrate"
mkdir "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -c) | tar -x -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./obj-*' --exclude=node_modules -c . | tar -x -C "$src"
fi
t=$(now)
if ! (cd "$src" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  fail "dpkg-buildpackage -us -uc -b (log above)"
fi
version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb="$work/webcrate_${version}_${arch}.deb"
changes="$work/webcrate_${version}_${arch}.changes"
[ -f "$deb" ] || fail "dpkg-buildpackage made no $(basename "$deb")"
# The version is written in three places; they must agree.
cmake_version=$(sed -n 's/^project(webcrate VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
man_version=$(sed -n 's/^\.TH WEBCRATE 1 [^ ]* "webcrate \([0-9.]*\)".*/\1/p' "$root/doc/webcrate.1")
if [ "$version" != "$cmake_version" ] || [ "$version" != "$man_version" ]; then
  fail "versions differ: debian/changelog $version, CMakeLists.txt '$cmake_version', doc/webcrate.1 '$man_version'"
fi
echo "test-package: dpkg-buildpackage -us -uc -b: $(basename "$deb") in $(took "$t")"

# 3. lintian: errors fail the test; warnings and notes are printed for review.
t=$(now)
lintian_status=0
lintian --display-info --fail-on error "$changes" >"$work/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian.log"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
echo "test-package: lintian: no errors, $(grep -c '^W:' "$work/lintian.log" || true) warning(s), in $(took "$t")"

# 4. Install it as a user would.
t=$(now)
if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --reinstall "$deb" >"$work/install.log" 2>&1; then
  tail -n 20 "$work/install.log" >&2
  fail "apt-get install $(basename "$deb")"
fi
echo "test-package: apt-get install: $(dpkg-query -W -f='${Package} ${Version}' webcrate) in $(took "$t")"

# 5. The installed program is on the PATH, and it archives the example page.
[ "$(dpkg -S /usr/bin/webcrate 2>/dev/null)" = "webcrate: /usr/bin/webcrate" ] ||
  fail "the package did not install /usr/bin/webcrate"
on_path=$(command -v webcrate || true)
[ -n "$on_path" ] || fail "no webcrate on the PATH ($PATH)"
if [ "$on_path" != /usr/bin/webcrate ]; then
  echo "test-package: note: $on_path comes before /usr/bin/webcrate on the PATH (an earlier cmake --install?)"
fi
out="$work/out"
mkdir "$out"
page="file://$root/examples/example-page/index.html"
status=0
/usr/bin/webcrate "Example Page" "$page" "$out" >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "/usr/bin/webcrate exited with $status: $(cat "$work/run.log")"
[ ! -s "$work/run.log" ] || fail "/usr/bin/webcrate printed on success: $(cat "$work/run.log")"
archive="$out/Example Page.mht"
[ -s "$archive" ] || fail "no archive at $archive"
python3 - "$archive" "$page" <<'EOF' || fail "$archive is not the MHTML archive of the example page"
import email, sys
archive, page = sys.argv[1], sys.argv[2]
with open(archive, "rb") as f:
    msg = email.message_from_binary_file(f)
problems = []
if msg.get_content_type() != "multipart/related":
    problems.append(f"top-level type is {msg.get_content_type()}, not multipart/related")
if msg.get("MIME-Version", "").strip() != "1.0":
    problems.append("no MIME-Version: 1.0")
parts = {p.get("Content-Location", "").strip(): p for p in msg.walk() if not p.is_multipart()}
base = page.rsplit("/", 1)[0]
for name, kind in (("index.html", "text/html"), ("style.css", "text/css"), ("logo.png", "image/png")):
    part = parts.get(f"{base}/{name}")
    if part is None:
        problems.append(f"no part for {base}/{name}")
    elif part.get_content_type() != kind:
        problems.append(f"{name} is {part.get_content_type()}, not {kind}")
if parts.get(page) is not None and b"<html" not in parts[page].get_payload(decode=True).lower():
    problems.append("the page's part holds no HTML")
for p in problems:
    print(f"test-package: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "test-package: /usr/bin/webcrate wrote an MHTML archive of the example page ($(stat -c %s "$archive") bytes)"

# The list program beside it: installed, and it archives a list naming the
# example page as webcrate does.
[ "$(dpkg -S /usr/bin/webcrate-batch 2>/dev/null)" = "webcrate: /usr/bin/webcrate-batch" ] ||
  fail "the package did not install /usr/bin/webcrate-batch"
dpkg-deb -c "$deb" | grep -q "\./usr/share/man/man1/webcrate-batch\.1\.gz$" || fail "the package holds no webcrate-batch(1)"
printf 'Listed Page\t%s\n' "$page" >"$work/list.txt"
status=0
/usr/bin/webcrate-batch --report "$work/report.jsonl" "$work/list.txt" "$out" >"$work/batch.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "/usr/bin/webcrate-batch exited with $status: $(cat "$work/batch.log")"
cmp -s <(sed -e '/^Date: /d' -e 's/----=[^"]*//g' "$archive") \
       <(sed -e '/^Date: /d' -e 's/----=[^"]*//g' "$out/Listed Page.mht") ||
  fail "webcrate-batch archived the example page otherwise than webcrate"
echo "test-package: /usr/bin/webcrate-batch archived the example page as webcrate does ($(cat "$work/batch.log"))"

# 6. The manual page: man finds it and renders it. A minimal image may tell
# dpkg not to unpack manual pages (path-exclude in /etc/dpkg/dpkg.cfg.d/);
# then say so, and check the package at least carries the page.
manpage=/usr/share/man/man1/webcrate.1.gz
dpkg-deb -c "$deb" | grep -q "\./usr/share/man/man1/webcrate\.1\.gz$" || fail "the package holds no $manpage"
unchecked=""
excludes=$(grep -Hs '^[[:space:]]*path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* /etc/dpkg/dpkg.cfg || true)
if found=$(man -w webcrate 2>/dev/null); then
  [ "$found" = "$manpage" ] || fail "man -w webcrate finds $found, not $manpage"
  rendered=$(MANWIDTH=80 man webcrate 2>&1) || fail "man webcrate does not render"
  grep -q "DestinationFolder" <<<"$rendered" || fail "man webcrate shows no synopsis"
  echo "test-package: man -w webcrate: $found"
elif [ -n "$excludes" ] && [ ! -e "$manpage" ]; then
  echo "test-package: NOT CHECKED: man -w webcrate finds nothing because dpkg on this machine" \
    "excludes manual pages, so $manpage was not unpacked:"
  printf '  %s\n' "$excludes"
  echo "test-package: the package does carry $manpage (dpkg-deb -c); remove that path-exclude" \
    "and reinstall the package to get the manual page."
  unchecked=" (but man -w webcrate NOT CHECKED, see above)"
else
  fail "man -w webcrate finds no manual page (installed: $(dpkg -L webcrate | grep /man/ || echo none))"
fi

echo "test-package: all checks passed${unchecked} in $(took "$start")"
