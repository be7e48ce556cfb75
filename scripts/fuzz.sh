#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# the given number of seconds (default 20), all at once. Fails if any target
# finds a crash; the input is saved under fuzz/crashes/.
#   scripts/fuzz.sh [seconds-per-target] [target...]
set -euo pipefail

seconds=${1:-20}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
crashes=$root/fuzz/crashes
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# Inputs larger than a target's real inputs only slow it down.
declare -A max_len=([params]=256 [url]=512 [srcset]=1024 [css]=4096 [html]=8192 [tokenizer]=4096 [mhtml]=8192 [encoding]=4096 [list]=8192)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(params url srcset css html tokenizer mhtml encoding list)

CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWEBCRATE_FUZZ=ON -DWEBCRATE_TESTS=OFF -DWEBCRATE_WERROR=ON -DCMAKE_CXX_FLAGS="$sanitizers" >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"

mkdir -p "$crashes"
pids=()
for t in "${targets[@]}"; do
  # New inputs go to the build's own corpus; the checked-in seeds stay as they are.
  mkdir -p "$build/corpus/$t"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/$t-" \
    "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$t.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz_$t: ok, $runs runs in ${seconds} s"
  else
    failed=1
    echo "fuzz_$t: FAILED, see $build/fuzz-$t.log; input saved as:" >&2
    grep -o "Test unit written to .*" "$build/fuzz-$t.log" >&2 || true
  fi
done
exit $failed
