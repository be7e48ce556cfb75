#!/usr/bin/env bash
# Speed benchmark: prints figures beside the bound each is measured against,
# and leaves nothing running. Not a test: CTest does not run it.
#
# usage: bench/run.sh [path-to-webcrate] [bench.py options: --runs N --delays 0,20,100 --skip-encoding]
# Without a path it builds build-release/webcrate (Release) first.
# BENCH_KEEP=1 keeps the work folder for a look afterwards.
#
# webcrate-batch beside GNU parallel (1 000 pages on 20 hosts, browser mode,
# memory over 10 000 pages) is a benchmark of its own, not run from here:
# it takes minutes. With `parallel` installed (apt-get install parallel) and
# build/ built: python3 bench/batch_bench.py; a short run:
# python3 bench/batch_bench.py --pages 100 --browser-pages 16 --memory-pages 400
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

for tool in python3 nginx openssl wget base64 /usr/bin/time pkg-config; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool not found (Debian packages: nginx-light, openssl, wget, coreutils, time, pkg-config)" >&2
    exit 1
  fi
done

if [[ $# -ge 1 && $1 != --* ]]; then
  exe=$(realpath "$1")
  shift
else
  build="$repo/build-release"
  # Keep whatever generator an existing build folder was made with.
  if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  else
    gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    cmake -S "$repo" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target webcrate >/dev/null
  exe="$build/webcrate"
fi
[[ -x $exe ]] || { echo "bench: $exe is not an executable" >&2; exit 1; }

work=$(mktemp -d /tmp/webcrate-bench.XXXXXX)
bench_pid=
cleanup() {
  if [[ -n $bench_pid ]] && kill -0 "$bench_pid" 2>/dev/null; then
    kill "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
  fi
  # bench.py notes every server it starts here, so an interrupted run
  # leaves none behind.
  if [[ -f $work/pids ]]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$work/pids"
  fi
  if [[ ${BENCH_KEEP:-} == 1 ]]; then
    echo "bench: work folder kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# In the background so that a signal reaches the trap at once, not when
# bench.py is done.
python3 "$here/bench.py" --webcrate "$exe" --work "$work" "$@" &
bench_pid=$!
wait "$bench_pid"
# Big documentation pages (bench/big_pages.py --help); BENCH_BIG_PAGES=0 leaves them out.
[[ ${BENCH_BIG_PAGES:-1} == 0 ]] || { python3 "$here/big_pages.py" --webcrate "$exe" --work "$work" & bench_pid=$!; wait "$bench_pid"; }
